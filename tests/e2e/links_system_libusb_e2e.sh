#!/usr/bin/env bash
# The delivered program uses the system's USB library (E2E_USB_SONAME: libusb-0.1's, or
# libusb-1.0's in that build) unless a library path says otherwise.
source "$(dirname "$0")/lib.sh"
e2e_begin links_system_libusb
soname=$E2E_USB_SONAME

readelf -d "$E2E_TARVIK" | grep NEEDED | grep -qF "[$soname]" ||
    e2e_fail "tarvik does not need $soname"

# The library cache lists what the dynamic loader finds on its own; read it whole (an early exit
# of awk would break the pipe).
system=$(/sbin/ldconfig -p | awk -v soname="$soname" '$1 == soname && /x86-64/ && !found { found = $NF }
                                                     END { print found }')
[ -n "$system" ] || e2e_fail "the system has no $soname"

resolved=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD ldd "$E2E_TARVIK" |
    awk -v soname="$soname" '$1 == soname { print $3 }')
[ -n "$resolved" ] && [ "$resolved" != "not" ] || e2e_fail "ldd does not resolve $soname"
[ "$(readlink -f "$resolved")" = "$(readlink -f "$system")" ] ||
    e2e_fail "$soname resolves to $resolved, not the system's $system"
