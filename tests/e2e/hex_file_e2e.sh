#!/usr/bin/env bash
# An Intel HEX file picked like a person picks it: "..." opens the file dialog in the folder of
# the file in the path field, the first filter ("Прошивки") hides the text file that sorts
# first, so Home and Return choose the .hex; "Записать Flash" then writes only its two ranges
# into the simulated ATmega32U4 and verifies them.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin hex_file
e2e_start_xvfb

dropin=$E2E_BUILD_DIR/dropin
state=$E2E_SCRATCH/state
flash=$state/1-ATmega32U4-flash.bin
transfers=$state/transfers.log
fw=$E2E_SCRATCH/firmware
mkdir "$fw"

# One record with its checksum: TYPE ADDRESS BYTES..., all in hex.
record() {
    local type=$1 address=$2
    shift 2
    local line sum byte
    line=$(printf '%02X%04X%s' $# $((16#$address)) "$type")
    sum=$(($# + (16#$address >> 8) + (16#$address & 255) + 16#$type))
    for byte in "$@"; do
        line+=$byte
        sum=$((sum + 16#$byte))
    done
    printf ':%s%02X\r\n' "$line" $(((256 - sum % 256) % 256))
}
{
    record 00 0000 0C 94 34 00 0C 94 46 00 0C 94 46 00 0C 94 46 00
    record 00 0010 0C 94 46 00 0C 94 46 00
    record 00 2000 11 24 1F BE CF EF D0 E1 DE BF CD BF
    record 01 0000
} >"$fw/blink.hex"
echo "notes" >"$fw/aaa.txt"
head -c 300 /dev/urandom >"$fw/old.bin"

e2e_start_tarvik LD_LIBRARY_PATH="$dropin" TARVIK_SIM_CHIPS=ATmega32U4 TARVIK_SIM_STATE_DIR="$state"
e2e_wait_window "Tarvik 1.0"
main=$E2E_WINDOW

# The dialog: the program's second window on the screen.
tarvik_windows() { xdotool search --onlyvisible --pid "$E2E_PID" 2>/dev/null | wc -l; }
more_windows() { [ "$(tarvik_windows)" -gt 1 ]; }
one_window() { [ "$(tarvik_windows)" -eq 1 ]; }

e2e_type_path "$fw/old.bin"
e2e_click_control BrowseButton
e2e_until more_windows || e2e_fail "no file dialog after a click on \"...\""
sleep 1 # the dialog reads the folder and selects old.bin
e2e_screenshot dialog >/dev/null
xdotool key Home
sleep 0.3
xdotool key Return
e2e_until one_window || e2e_fail "the file dialog did not close (dialog.png)"

E2E_WINDOW=$main
closes() { grep -c -E '^(lib)?usb_close$' "$transfers" || true; }
before=$(closes)
e2e_click_control WriteFlashButton
job_ended() { [ "$(closes)" -gt "$before" ]; }
e2e_until job_ended || e2e_fail "the Flash job never closed the device"
e2e_screenshot after-flash window >/dev/null

# The chip holds the two ranges, FF elsewhere; only two write blocks were sent.
expected=$E2E_SCRATCH/expected.bin
head -c 32768 /dev/zero | tr '\0' '\377' >"$expected"
printf '\x0C\x94\x34\x00\x0C\x94\x46\x00\x0C\x94\x46\x00\x0C\x94\x46\x00\x0C\x94\x46\x00\x0C\x94\x46\x00' |
    dd of="$expected" bs=1 seek=0 conv=notrunc status=none
printf '\x11\x24\x1F\xBE\xCF\xEF\xD0\xE1\xDE\xBF\xCD\xBF' |
    dd of="$expected" bs=1 seek=$((0x2000)) conv=notrunc status=none
cmp "$flash" "$expected" || e2e_fail "the chip's Flash is not the file's two ranges (after-flash.png)"
blocks=$(grep -cE '^ctrl 21 01 [0-9A-F]{4} 0000 \[01 00 ' "$transfers" || true)
[ "$blocks" -eq 2 ] || e2e_fail "$blocks write blocks instead of one per range"
grep -qF ' [03 00 20 00 20 0B]' "$transfers" || e2e_fail "the second range was not read back"

e2e_close_window
e2e_expect_exit 0
! grep -E 'CRITICAL|WARNING' "$E2E_ARTIFACTS/tarvik.out" || e2e_fail "GTK complained (tarvik.out)"
cp "$transfers" "$E2E_ARTIFACTS/transfers.log"
