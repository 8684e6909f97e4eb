#include "language_choice.h"

// Outside Windows the locale settings are all there is.
std::string SystemLanguageName() {
    return "";
}
