// The POSIX entry: the start name is kept for finding the program where /proc does not name it.
#include "files_posix.h"
#include "language_choice.h"
#include "startup.h"
#include "texts.h"

int main(int argc, char** argv) {
    RememberStartName(argc > 0 ? argv[0] : nullptr);
    UseLanguage(LanguageOfEnvironment());
    return RunProgram(argc, argv);
}
