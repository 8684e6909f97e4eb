#!/usr/bin/env bash
# The settings file through the real program: the first run without a file writes the
# defaults beside the program; a run with a file written by hand shows its chip, check box and
# history, and gives them back at exit in the program's own format.
source "$(dirname "$0")/lib.sh"
e2e_begin settings
e2e_start_xvfb

# A copy of the program in a directory of its own, so the file beside it is this test's alone.
bin=$E2E_SCRATCH/bin
mkdir "$bin"
cp "$E2E_TARVIK" "$bin/tarvik"
E2E_TARVIK=$bin/tarvik
settings=$bin/DFU_Setting.ini

# Takes the picture NAME of the window and tells whether the path label is painted on it.
painted() {
    e2e_has_text "$(e2e_screenshot "$1" window)" 8 8 200 14
}

# Starts the program, keeps a picture of its window and closes it as a person would.
# shellcheck disable=SC2119 # the program needs no extra environment here
run_once() {
    e2e_start_tarvik
    e2e_wait_window "Tarvik 1.0"
    e2e_until painted "$1" || e2e_fail "the window was never painted ($1.png)"
    cp "$E2E_ARTIFACTS/tarvik.out" "$E2E_ARTIFACTS/tarvik-$1.out"
    e2e_close_window
    e2e_expect_exit 0
    ! grep -E 'CRITICAL|WARNING' "$E2E_ARTIFACTS/tarvik.out" ||
        e2e_fail "GTK complained in the $1 run (tarvik.out)"
}

# Whether the same rectangle differs between two window pictures.
differs() {
    local area="${3}x${4}+${1}+${2}" a=$E2E_SCRATCH/a.png b=$E2E_SCRATCH/b.png
    convert "$E2E_ARTIFACTS/first.png" -crop "$area" +repage "$a"
    convert "$E2E_ARTIFACTS/second.png" -crop "$area" +repage "$b"
    [ "$(compare -metric AE "$a" "$b" null: 2>&1 || true)" != 0 ]
}

# 1. No file: "Auto", ticked, no history; the defaults are written at exit.
run_once first
printf '\xef\xbb\xbf\nChipSel = 0\nVerification = 1\n[PathHistory]\nCount = 0\n' >"$E2E_SCRATCH/defaults"
cmp "$settings" "$E2E_SCRATCH/defaults" || e2e_fail "the first file is not the defaults (see $settings)"
cp "$settings" "$E2E_ARTIFACTS/first.ini"
! e2e_has_text "$E2E_ARTIFACTS/first.png" 8 28 250 12 || e2e_fail "the path field shows text without a history"

# 2. A file written by hand: CR LF, a comment, an unknown key, an empty entry and a Cyrillic path.
printf '\xef\xbb\xbf; by hand\r\nChipSel = 8\r\nVerification = 0\r\nTheme = dark\r\n[PathHistory]\r\nCount = 3\r\nPath_1 = /home/user/Прошивки/blink.bin  \r\nPath_3 = /tmp/old.epp\r\n' >"$settings"
run_once second
e2e_has_text "$E2E_ARTIFACTS/second.png" 8 28 250 12 || e2e_fail "the path field shows no path (second.png)"
differs 116 52 90 20 || e2e_fail "the chip list shows the same as with \"Auto\" (second.png)"
differs 238 54 14 14 || e2e_fail "the check box looks the same as when ticked (second.png)"

printf '\xef\xbb\xbf\nChipSel = 8\nVerification = 0\n[PathHistory]\nCount = 2\nPath_1 = /home/user/Прошивки/blink.bin\nPath_2 = /tmp/old.epp\n' >"$E2E_SCRATCH/expected"
cp "$settings" "$E2E_ARTIFACTS/second.ini"
cmp "$settings" "$E2E_SCRATCH/expected" ||
    e2e_fail "the chip, check box and history read were not given back (see second.ini)"
[ "$(ls -A "$bin")" = "$(printf 'DFU_Setting.ini\ntarvik')" ] || e2e_fail "other files beside the program: $(ls -A "$bin")"
