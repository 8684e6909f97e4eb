#include "language_choice.h"
#include "startup.h"
#include "texts.h"

int main(int argc, char** argv) {
    UseLanguage(LanguageOfEnvironment());
    return RunProgram(argc, argv);
}
