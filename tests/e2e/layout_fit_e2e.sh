#!/usr/bin/env bash
# Every control of the main window sits where the layout puts it, and no text of a label,
# button, check box or chip list entry is cut at those fixed sizes: in the default language
# (Russian) and in English. Then the program itself in each language, after a Flash job,
# pictured with its log: window-ru.png and window-en.png.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin layout_fit
e2e_start_xvfb

# language: its name in the pictures, and the setting that asks for it (none for the default).
languages=("ru" "en LANG=en_US.UTF-8")

for entry in "${languages[@]}"; do
    read -r name setting <<<"$entry"
    status=0
    env ${setting:+"$setting"} NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory "$E2E_GUI_PROBE" fit \
        >"$E2E_ARTIFACTS/probe-$name.out" 2>&1 || status=$?
    echo "$name: $(cat "$E2E_ARTIFACTS/probe-$name.out")"
    [ "$status" -eq 0 ] || e2e_fail "$name: the layout does not fit (exit status $status)"
done

dropin=$E2E_BUILD_DIR/dropin
head -c 5000 /dev/urandom >"$E2E_SCRATCH/image.bin"
for entry in "${languages[@]}"; do
    read -r name setting <<<"$entry"
    state=$E2E_SCRATCH/state-$name
    transfers=$state/transfers.log
    e2e_start_tarvik ${setting:+"$setting"} LD_LIBRARY_PATH="$dropin" \
        TARVIK_SIM_CHIPS=ATmega32U4 TARVIK_SIM_STATE_DIR="$state"
    e2e_wait_window "Tarvik 1.0"
    e2e_type_path "$E2E_SCRATCH/image.bin"
    e2e_click_control WriteFlashButton
    e2e_until grep -q -E '^(lib)?usb_close$' "$transfers" || e2e_fail "$name: the Flash job never ended"
    cmp -s -n 5000 "$state/1-ATmega32U4-flash.bin" "$E2E_SCRATCH/image.bin" ||
        e2e_fail "$name: the chip's Flash is not the image"
    # The log's last line: the read-back's verdict.
    e2e_until e2e_has_text "$(e2e_screenshot "window-$name" window)" 8 300 200 14 ||
        e2e_fail "$name: the log shows no last line (window-$name.png)"
    e2e_close_window
    e2e_expect_exit 0
done
