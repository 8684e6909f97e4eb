#!/usr/bin/env bash
# The three jobs through the real program and the drop-in simulator, clicked like a person:
# Flash with verification, EEPROM and the start of the application reach the simulated
# ATmega32U4 (its memory files and transfer log in the state directory); an empty path gives
# the message box and no USB traffic. A second run with a pause per transfer shows the progress
# bar moving while a long write goes on.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin jobs
e2e_start_xvfb

# A copy of the program in a directory of its own, so the settings file beside it is this
# test's alone.
bin=$E2E_SCRATCH/bin
mkdir "$bin"
cp "$E2E_TARVIK" "$bin/tarvik"
E2E_TARVIK=$bin/tarvik
dropin=$E2E_BUILD_DIR/dropin

state=$E2E_SCRATCH/state
flash=$state/1-ATmega32U4-flash.bin
eeprom=$state/1-ATmega32U4-eeprom.bin
transfers=$state/transfers.log

closes() { grep -c -E '^(lib)?usb_close$' "$transfers" || true; }
closed_more_than() { [ "$(closes)" -gt "$1" ]; }

# Clicks a job button and waits until the job has closed the device again.
run_job() {
    local before
    before=$(closes)
    e2e_click_control "$1"
    e2e_until closed_more_than "$before" || e2e_fail "the $1 job never closed the device"
}

# Whether FILE holds the bytes of IMAGE from its start, and only FF after them.
holds_image() {
    local size
    size=$(stat -c %s "$2")
    cmp -s -n "$size" "$2" "$1" &&
        [ "$(tail -c +$((size + 1)) "$1" | tr -d '\377' | wc -c)" -eq 0 ]
}

# The message boxes share the main window's title.
windows_titled_tarvik() {
    [ "$(xdotool search --onlyvisible --name '^Tarvik 1\.0$' 2>/dev/null | wc -l)" -eq "$1" ]
}

head -c 5000 /dev/urandom >"$E2E_SCRATCH/image.bin"
head -c 700 /dev/urandom >"$E2E_SCRATCH/data.epp"

e2e_start_tarvik LD_LIBRARY_PATH="$dropin" TARVIK_SIM_CHIPS=ATmega32U4 TARVIK_SIM_STATE_DIR="$state"
e2e_wait_window "Tarvik 1.0"
e2e_until test -s "$transfers" || e2e_fail "the drop-in library kept no transfer log"

# 1. Flash with verification ("Auto" and "Проверка" are the defaults of a first start).
e2e_type_path "$E2E_SCRATCH/image.bin"
run_job WriteFlashButton
holds_image "$flash" "$E2E_SCRATCH/image.bin" || e2e_fail "the chip's Flash is not the image"
grep -qF ' [04 00 FF]' "$transfers" || e2e_fail "no chip erase was sent"
grep -qF ' [03 00 10 00 13 87]' "$transfers" || e2e_fail "the last block was not read back"
shot=$(e2e_screenshot after-flash window)
e2e_has_text "$shot" 8 300 200 14 || e2e_fail "the log shows no last line (after-flash.png)"
[ "$(e2e_bar_percent "$shot")" -ge 95 ] || e2e_fail "the bar is not full after the job (after-flash.png)"

# 2. EEPROM: written, and the Flash not erased again.
e2e_type_path "$E2E_SCRATCH/data.epp"
erases=$(grep -cF ' [04 00 FF]' "$transfers")
run_job WriteEepromButton
cmp -s -n 700 "$eeprom" "$E2E_SCRATCH/data.epp" || e2e_fail "the chip's EEPROM is not the image"
[ "$(grep -cF ' [04 00 FF]' "$transfers")" -eq "$erases" ] || e2e_fail "the EEPROM job erased"
holds_image "$flash" "$E2E_SCRATCH/image.bin" || e2e_fail "the EEPROM job changed the Flash"
e2e_screenshot after-eeprom window >/dev/null

# 3. An empty path: the message box, and nothing on the bus.
e2e_type_path ""
lines=$(wc -l <"$transfers")
e2e_click_control WriteFlashButton
e2e_until windows_titled_tarvik 2 || e2e_fail "no message box for the empty path"
e2e_screenshot message-box >/dev/null
xdotool key Return
e2e_until windows_titled_tarvik 1 || e2e_fail "the message box did not close"
[ "$(wc -l <"$transfers")" -eq "$lines" ] || e2e_fail "the empty path caused USB traffic"

# 4. The start of the application: the 04 03 00 command and its empty download, then the
# bootloader is gone.
run_job StartButton
grep -A1 -F ' [04 03 00]' "$transfers" | tail -n1 | grep -qxE 'ctrl 21 01 [0-9A-F]{4} 0000 \[\]' ||
    e2e_fail "no start command followed by an empty download in the transfer log"
e2e_screenshot after-start window >/dev/null

e2e_close_window
e2e_expect_exit 0
! grep -E 'CRITICAL|WARNING' "$E2E_ARTIFACTS/tarvik.out" || e2e_fail "GTK complained (tarvik.out)"
cp "$transfers" "$E2E_ARTIFACTS/transfers.log"

# 5. A long write: a pause before every transfer, and pictures of the bar while it goes on,
# until the read-back begins. The bar must show at least two different fillings between empty
# and full.
slow=$E2E_SCRATCH/slow
transfers=$slow/transfers.log
head -c 32768 /dev/urandom >"$E2E_SCRATCH/full.bin"
e2e_start_tarvik LD_LIBRARY_PATH="$dropin" TARVIK_SIM_CHIPS=ATmega32U4 \
    TARVIK_SIM_STATE_DIR="$slow" TARVIK_SIM_DELAY_MS=60
e2e_wait_window "Tarvik 1.0"
e2e_type_path "$E2E_SCRATCH/full.bin"
e2e_click_control WriteFlashButton
e2e_until grep -qF ' [04 00 FF]' "$transfers" || e2e_fail "the slow job never erased"
seen=()
n=0
until grep -qF ' [03 00 ' "$transfers" || [ "$(closes)" -gt 0 ]; do
    n=$((n + 1))
    shot=$(e2e_screenshot "writing-$n" window)
    seen+=("$(e2e_bar_percent "$shot")")
done
moving=$(printf '%s\n' "${seen[@]}" | awk '$1 > 0 && $1 < 100' | sort -un | wc -l)
echo "bar during the write: ${seen[*]}"
[ "$moving" -ge 2 ] || e2e_fail "the bar did not move during the write: ${seen[*]} (writing-*.png)"
e2e_until closed_more_than 0 || e2e_fail "the slow job never ended"
holds_image "$slow/1-ATmega32U4-flash.bin" "$E2E_SCRATCH/full.bin" ||
    e2e_fail "the slow job did not write the image"
e2e_close_window
e2e_expect_exit 0
