# shellcheck shell=bash
# The simulator's transfer log as both drop-in DLLs write it (CR LF), sourced by the end-to-end
# scripts under Wine.

# The lines of a transfer log.
log_lines() { tr -d '\r' <"$1"; }

# The calls of a transfer log on the board, as libusb-0.1 names them, without the start-up and
# the scans: what reached the device, in order, whichever library made them.
log_requests() {
    log_lines "$1" | sed -e '/^usb_init$/d' -e '/^usb_find_busses/d' -e '/^usb_find_devices/d' \
        -e '/^usb_get_busses/d' -e '/^libusb_init$/d' -e '/^libusb_get_device_list/d' \
        -e 's/^libusb_reset_device/usb_reset/' -e 's/^libusb_/usb_/'
}
