// The Windows entry: the command line arrives in UTF-16 and goes on in UTF-8, like every text.
#include "language_choice.h"
#include "startup.h"
#include "texts.h"
#include "win32_text.h"

#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    UseLanguage(LanguageOfEnvironment());
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(Utf8(argv[i]));
    }
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    return RunProgram(argc, pointers.data());
}
