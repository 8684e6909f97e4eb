#include "no_access_text.h"

// Windows has no device nodes to fix: a refused access means that another program holds it.
TextId NoAccessText() {
    return TextId::CliListedNoAccessWindows;
}
