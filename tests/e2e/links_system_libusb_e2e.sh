#!/usr/bin/env bash
# The delivered program uses the system's libusb-0.1 unless a library path says otherwise.
source "$(dirname "$0")/lib.sh"
e2e_begin links_system_libusb

readelf -d "$E2E_TARVIK" | grep -q 'NEEDED.*\[libusb-0\.1\.so\.4\]' ||
    e2e_fail "tarvik does not need libusb-0.1.so.4"

# The library cache lists what the dynamic loader finds on its own; read it whole (an early exit
# of awk would break the pipe).
system=$(/sbin/ldconfig -p | awk '$1 == "libusb-0.1.so.4" && /x86-64/ && !found { found = $NF }
                                  END { print found }')
[ -n "$system" ] || e2e_fail "the system has no libusb-0.1.so.4"

resolved=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD ldd "$E2E_TARVIK" |
    awk '$1 == "libusb-0.1.so.4" { print $3 }')
[ -n "$resolved" ] && [ "$resolved" != "not" ] || e2e_fail "ldd does not resolve libusb-0.1.so.4"
[ "$(readlink -f "$resolved")" = "$(readlink -f "$system")" ] ||
    e2e_fail "libusb-0.1.so.4 resolves to $resolved, not the system's $system"
