#include "language_choice.h"
#include "tarvik_cli.h"
#include "texts.h"

#ifdef _WIN32
#include "win32_text.h"

// The command line arrives in UTF-16 and goes on in UTF-8, like every text.
int wmain(int argc, wchar_t** argv) {
    UseLanguage(LanguageOfEnvironment());
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(Utf8(argv[i]));
    }
    return RunCli(arguments);
}
#else
#include "console.h"

int main(int argc, char** argv) {
    OpenClosedStandardDescriptors();
    UseLanguage(LanguageOfEnvironment());
    return RunCli(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
