// The platform binding as the test binaries link it: the simulated bus can pretend that the
// USB library is missing. Kept out of the drop-in library, whose host program has its own.
#include "sim_bus.h"
#include "usb_library.h"

bool UsbLibraryLoad() {
    return !sim::LibraryMissing();
}
