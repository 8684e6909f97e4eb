#include "no_access_text.h"

// The device node is not writable: the udev rules are missing or not yet applied.
TextId NoAccessText() {
    return TextId::CliListedNoAccess;
}
