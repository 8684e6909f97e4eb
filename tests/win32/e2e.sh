#!/usr/bin/env bash
# tarvik_x64.exe end to end under Wine and a private Xvfb, driven like a person with xdotool;
# e2e_probe.exe tells where things are on the screen and what the controls show.
#   1. Without libusb0.dll and libusb-1.0.dll: the start-up message box, and status 0 after its OK.
#   2. With the simulated libusb0.dll and an ATmega32U4: the window "Tarvik 1.0  x64" with
#      its eleven controls in place and every text whole; "..." and the open-file dialog pick
#      the firmware; a Flash job with verification, during which a click on the close box
#      changes nothing, writes the image into the chip; closing the window ends the program
#      with status 0 and leaves DFU_Setting.ini with CR LF line ends beside the program.
#   3. The window once more with Liberation Sans Narrow as the message font: the same layout,
#      every text whole; and once more with DejaVu Sans as the only font, taller and wider:
#      the same places of the controls.
#   4. The program in a folder that cannot be written: it reads a preset beside itself and
#      keeps its settings in %APPDATA%\Tarvik\DFU_Setting.ini, which it reads from then on.
# All run from directories with Cyrillic names. Screenshots stay in WORK.
#
#   5. With only the simulated libusb-1.0.dll beside it: the same Flash job with verification
#      writes the image, and the chip gets the same requests in the same order as through
#      libusb0.dll.
#   6. With the delivery's libusb-1.0.dll alone: the window opens, and a job ends with "not found",
#      not with the message of a missing driver.
#
#   e2e.sh PROGRAM DROPIN_DLL PROBE WINE_RUN WORK LIBUSB1_DROPIN_DLL REAL_LIBUSB1_DLL
set -euo pipefail
# shellcheck source=transfer_log.sh
source "$(dirname "$0")/transfer_log.sh"

# Wine turns arguments and environment into UTF-16 by the locale's character set: Cyrillic
# needs a UTF-8 one. No language is named (LANGUAGE would win over LC_ALL): the program's
# default texts, unless a run names English itself.
export LC_ALL=C.UTF-8
unset LANGUAGE

program=$1 dropin=$2 probe=$3 wine_run=$4 work=$5 libusb1_dropin=$6 real_libusb1=$7
prefix=$work/wine-prefix
run=$work/run
wait_seconds=60

fail() {
    echo "FAIL: $*" >&2
    [ -n "${DISPLAY:-}" ] && import -window root "$work/failure.png" 2>/dev/null
    exit 1
}

pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

windows_path() {
    local path
    path=$(realpath -m "$1")
    echo "Z:${path//\//\\}"
}

wine() { "$wine_run" "$prefix" "$@"; }
probe() { wine "$probe" "$@"; }

screenshot() {
    import -window root "$work/$1.png"
    echo "screenshot: $work/$1.png"
}

click() {
    xdotool mousemove "$1" "$2" click 1
}

# How much of the progress bar's middle row is filled (the highlight colour, much bluer than
# red), in percent, in a screenshot.
bar_fill() {
    convert "$1" -crop "330x1+$((left + 7))+$((top + 116))" -depth 8 txt:- |
        sed -n 's/^[^(]*(\([0-9]*\),[0-9]*,\([0-9]*\).*/\1 \2/p' |
        awk '{ total++; if ($2 > $1 + 80) filled++ } END { print (total ? int(100 * filled / total) : -1) }'
}

# Waits for the status file a background start writes when the program has ended.
expect_status() {
    local file=$1 expected=$2
    for _ in $(seq $((wait_seconds * 10))); do
        if [ -s "$file" ]; then
            [ "$(cat "$file")" = "$expected" ] || fail "exit status $(cat "$file"), not $expected"
            return
        fi
        sleep 0.1
    done
    fail "the program did not end"
}

rm -rf "$run" "$work"/*.png
mkdir -p "$run"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$run/display" 2>"$run/xvfb.log" &
pids+=("$!")
for _ in $(seq 100); do
    [ -s "$run/display" ] && break
    sleep 0.1
done
[ -s "$run/display" ] || fail "Xvfb did not start"
DISPLAY=:$(cat "$run/display")
export DISPLAY

# A virtual desktop: Wine draws the frames and title bars itself, as Windows does, and its
# screen coordinates are those of the X screen. Each prefix gets one on first use.
use_prefix() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    prefix=$1
    if [ ! -f "$prefix/.virtual-desktop" ]; then
        wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
        wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null
        touch "$prefix/.virtual-desktop"
    fi
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -w
}
use_prefix "$prefix"

echo "== without libusb0.dll and libusb-1.0.dll"
bare="$run/без драйвера"
mkdir -p "$bare"
cp "$program" "$bare/"
(cd "$bare" && { wine ./tarvik_x64.exe >"$run/bare.out" 2>&1; echo $? >"$run/bare.status"; }) &
probe window "Tarvik 1.0" "$wait_seconds" >/dev/null || fail "no message box"
probe texts "Tarvik 1.0" | grep -qxF "Ошибка инициализации USB библиотекиВозможно не установлен драйвер" ||
    fail "the message box says: $(probe texts "Tarvik 1.0")"
screenshot no-driver
read -r ok_x ok_y < <(probe child "Tarvik 1.0" OK) || fail "no OK button"
click "$ok_x" "$ok_y"
expect_status "$run/bare.status" 0
[ ! -e "$bare/DFU_Setting.ini" ] || fail "a settings file was written without a window"

echo "== with the simulated bootloader"
app="$run/Тарвик"
chip="$run/chip"
mkdir -p "$app"
cp "$program" "$dropin" "$app/"
head -c 20000 /dev/urandom >"$app/firmware.bin"
title="Tarvik 1.0  x64"
# Starts the program in $app with the simulated chip and waits for its window; its exit
# status goes into $run/app.status.
start_program() {
    rm -f "$run/app.status"
    (
        cd "$app"
        export TARVIK_SIM_CHIPS=ATmega32U4 TARVIK_SIM_STATE_DIR
        TARVIK_SIM_STATE_DIR=$(windows_path "$chip")
        # every control request takes a while, so that the job can be watched and disturbed
        export TARVIK_SIM_DELAY_MS=100
        wine ./tarvik_x64.exe >"$run/app.out" 2>&1
        echo $? >"$run/app.status"
    ) &
    { read -r left top && read -r close_x close_y; } < <(probe window "$title" "$wait_seconds") ||
        fail "no window titled \"$title\""
}

# The eleven controls where the layout puts them, both combo boxes 20 pixels high, and, unless
# TEXTS is "any", every text whole in the font that the fonts of this setup give; a screenshot
# window-SETUP.png.
#   check_layout SETUP [TEXTS]
check_layout() {
    local setup=$1 texts=${2:-whole} class x y width height shown
    while read -r class x y width height; do
        shown=$(probe control "$title" $((x + 2)) $((y + 2)) | tr '\n' ' ')
        [ "$shown" = "$class $x $y $width $height " ] ||
            fail "$setup: at $x,$y: \"$shown\", not \"$class $x $y $width $height\""
    done <<'EOF'
Static 4 8 292 16
ComboBox 4 24 296 20
Button 308 24 32 20
Static 4 52 108 16
ComboBox 112 48 116 20
Button 236 52 100 16
Button 4 76 100 24
Button 112 76 124 24
Button 244 76 96 24
msctls_progress32 4 108 336 16
ListBox 4 128 336 200
EOF
    if probe fit "$title" >"$run/fit-$setup.txt"; then
        echo "$setup: $(head -n1 "$run/fit-$setup.txt"); every control in place, every text whole"
    elif [ "$texts" = whole ]; then
        fail "$setup: texts that do not fit: $(tail -n +2 "$run/fit-$setup.txt")"
    else
        echo "$setup: $(head -n1 "$run/fit-$setup.txt"); every control in place; cut: $(tail -n +2 "$run/fit-$setup.txt" | wc -l) texts"
    fi
    screenshot "window-$setup"
}

# Picks $app/firmware.bin with "..." and runs a Flash job with verification on the chip in
# $chip; a click on the close box during the job changes nothing. Leaves the window open.
#   flash_job SCREENSHOT
flash_job() {
    click $((left + 324)) $((top + 34)) # "..."
    probe window "Open" "$wait_seconds" >/dev/null || fail "no open-file dialog"
    for _ in $(seq 50); do
        probe child "Open" "Прошивки" >/dev/null && break
        sleep 0.2
    done
    probe child "Open" "Прошивки" >/dev/null || fail "the dialog does not offer the filter Прошивки"
    screenshot file-dialog
    xdotool type --delay 50 firmware.bin
    xdotool key Return
    probe gone "Open" "$wait_seconds" || fail "the dialog stayed open"
    firmware=$(windows_path "$app/firmware.bin")
    [ "$(probe text "$title" 10 30)" = "$firmware" ] ||
        fail "the path field shows \"$(probe text "$title" 10 30)\""

    click $((left + 54)) $((top + 88)) # "Записать Flash"
    probe watch "$title" 10 140 10 112 "Успешная проверка данных" 120 >"$run/watch.txt" &
    watch=$!
    pids+=("$watch")
    # While the job runs: a click on the close box changes nothing, and the bar is seen to move.
    until grep -qx started "$run/watch.txt"; do
        kill -0 "$watch" 2>/dev/null || fail "the job did not start"
        sleep 0.05
    done
    click "$close_x" "$close_y"
    kill -0 "$watch" 2>/dev/null || fail "the job was over before the close box was clicked"
    moved=""
    while [ -z "$moved" ] && kill -0 "$watch" 2>/dev/null; do
        import -window root "$run/bar.png"
        fill=$(bar_fill "$run/bar.png")
        if [ "$fill" -gt 0 ] && [ "$fill" -lt 100 ]; then
            moved=$fill
            cp "$run/bar.png" "$work/job-running.png"
        fi
    done
    wait "$watch" || fail "the job did not end with \"Успешная проверка данных\""
    [ -n "$moved" ] || fail "the bar was never seen between empty and full during the job"
    echo "the bar was seen at $moved %"
    probe window "$title" 1 >/dev/null || fail "the close box ended the program during the job"
    screenshot "$1"

    grep -qx "bar 100" "$run/watch.txt" || fail "the bar ends at: $(grep '^bar' "$run/watch.txt")"
    log=$(sed -n 's/^line //p' "$run/watch.txt")
    expected_log=$(
        cat <<'EOF'
Связь с загрузчиком установлена

Микроконтроллер - ATmega32U4
Версия загрузчика - 1\.[0-9]{2}
Boot ID - [0-9A-F]{2} [0-9A-F]{2}
Сигнатура - [0-9A-F]{2} [0-9A-F]{2} [0-9A-F]{2} [0-9A-F]{2}

Память успешно очищена
Начало прошивки Flash
Прошивка успешно завершна
Начало проверки
Успешная проверка данных
EOF
    )
    [ "$(echo "$log" | wc -l)" = "$(echo "$expected_log" | wc -l)" ] || fail "log: $log"
    paste -d '\n' <(echo "$expected_log") <(echo "$log") | while read -r pattern && read -r line; do
        [[ $line =~ ^${pattern}$ ]] || fail "log line \"$line\" does not match \"$pattern\""
    done

    cmp -n 20000 "$app/firmware.bin" "$chip/1-ATmega32U4-flash.bin" ||
        fail "the chip's Flash does not hold the image"
}

start_program
check_layout liberation
[ "$(probe text "$title" 120 50)" = "Auto" ] || fail "the chip list does not show Auto"
flash_job flash-written

click "$close_x" "$close_y"
expect_status "$run/app.status" 0

# The file a Linux build writes for the same run, with CR LF on every line.
printf '\xEF\xBB\xBF\nChipSel = 0\nVerification = 1\n[PathHistory]\nCount = 1\nPath_1 = %s\n' \
    "$firmware" >"$run/settings-lf.ini"
sed 's/$/\r/' "$run/settings-lf.ini" >"$run/settings-crlf.ini"
cmp "$run/settings-crlf.ini" "$app/DFU_Setting.ini" || fail "DFU_Setting.ini: $(od -c "$app/DFU_Setting.ini")"

echo "== with only the simulated libusb-1.0.dll"
# The same folder (the open-file dialog starts where it was left), libusb-1.0.dll in place of
# libusb0.dll, a fresh chip.
libusb0_chip=$chip
chip="$run/chip libusb-1.0"
rm "$app/$(basename "$dropin")"
cp "$libusb1_dropin" "$app/"
start_program
flash_job flash-written-libusb-1.0
click "$close_x" "$close_y"
expect_status "$run/app.status" 0
log_lines "$chip/transfers.log" | grep -q '^usb_' && fail "libusb0.dll calls in the libusb-1.0.dll run"
log_requests "$libusb0_chip/transfers.log" >"$run/requests-libusb0.txt"
log_requests "$chip/transfers.log" >"$run/requests-libusb-1.0.txt"
cmp -s "$run/requests-libusb0.txt" "$run/requests-libusb-1.0.txt" || {
    diff "$run/requests-libusb0.txt" "$run/requests-libusb-1.0.txt" | head -20 >&2
    fail "the chip got other requests through libusb-1.0.dll than through libusb0.dll"
}
echo "through either DLL: the same $(grep -c '^ctrl' "$run/requests-libusb0.txt") requests in the same order"
rm "$app/$(basename "$libusb1_dropin")"
cp "$dropin" "$app/"
chip=$libusb0_chip

echo "== with the delivery's libusb-1.0.dll alone"
real="$run/Тарвик с libusb-1.0"
mkdir -p "$real"
cp "$program" "$real_libusb1" "$real/"
saved_app=$app
app=$real
start_program
click $((left + 292)) $((top + 88)) # "Запуск кода"
probe watch "$title" 10 140 10 112 "ОШИБКА - Не найден выбранный микроконтроллер." "$wait_seconds" \
    >"$run/watch-real.txt" || fail "the job did not end with \"not found\": $(cat "$run/watch-real.txt")"
screenshot real-libusb-1.0
click "$close_x" "$close_y"
expect_status "$run/app.status" 0
app=$saved_app

echo "== a folder that cannot be written: the settings in %APPDATA%\\Tarvik"
# A folder under C:\Program Files is read-only to its users. As root (whom no mode stops) the
# program and its Wine server run in a mount namespace of their own where the folder is a
# read-only bind mount; a normal user gets a folder without write permission.
locked="$run/Program Files/Tarvik"
mkdir -p "$locked"
cp "$program" "$dropin" "$locked/"
printf '\xEF\xBB\xBF\r\nChipSel = 8\r\nVerification = 0\r\n' >"$locked/DFU_Setting.ini" # a preset
cp "$locked/DFU_Setting.ini" "$run/preset.ini"
appdata=$(wine cmd /c echo %APPDATA% | tr -d '\r')
appdata_unix=$(wine winepath -u "$appdata" | tr -d '\r')
[ -d "$appdata_unix" ] || fail "no folder for %APPDATA% ($appdata, $appdata_unix)"
rm -rf "$appdata_unix/Tarvik"
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
WINEPREFIX=$prefix wineserver -w
if [ "$(id -u)" -eq 0 ]; then
    unshare -m true 2>/dev/null || fail "root, but no mount namespace for a read-only folder"
    # shellcheck disable=SC2016 # expanded by the inner shell
    locked_run=(unshare -m sh -c 'mount --make-rprivate / && mount --bind "$0" "$0" &&
        mount -o remount,bind,ro "$0" && cd "$0" && exec "$@"' "$locked")
else
    chmod 555 "$locked"
    locked_run=(env -C "$locked")
fi
# Whichever Wine process comes first starts the server, which opens the files for all: the
# probe runs in such a namespace too.
probe_locked() { "${locked_run[@]}" "$wine_run" "$prefix" "$probe" "$@"; }
# Starts the locked copy, checks the chip it shows and closes it.
run_locked() {
    (
        export TARVIK_SIM_CHIPS=ATmega32U4
        "${locked_run[@]}" "$wine_run" "$prefix" ./tarvik_x64.exe >"$run/locked.out" 2>&1
        echo $? >"$run/locked.status"
    ) &
    { read -r _ _ && read -r close_x close_y; } < <(probe_locked window "$title" "$wait_seconds") ||
        fail "no window from the read-only folder"
    [ "$(probe_locked text "$title" 120 50)" = "$1" ] ||
        fail "the chip list shows \"$(probe_locked text "$title" 120 50)\", not \"$1\" ($2)"
    rm -f "$run/locked.status"
    click "$close_x" "$close_y"
    expect_status "$run/locked.status" 0
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -w
}
# 1. No file in %APPDATA% yet: the preset is read, the settings are saved there.
run_locked ATmega32U4 "the preset"
cmp "$run/preset.ini" "$locked/DFU_Setting.ini" || fail "the preset was changed"
[ "$(ls -A "$locked" | wc -l)" = 3 ] || fail "something was written into the folder: $(ls -A "$locked")"
printf '\xEF\xBB\xBF\nChipSel = 8\nVerification = 0\n[PathHistory]\nCount = 0\n' | sed 's/$/\r/' >"$run/saved.ini"
cmp "$run/saved.ini" "$appdata_unix/Tarvik/DFU_Setting.ini" ||
    fail "%APPDATA%\\Tarvik\\DFU_Setting.ini: $(od -c "$appdata_unix/Tarvik/DFU_Setting.ini" 2>&1 | head)"
# 2. From now on that file is read, not the preset.
printf 'ChipSel = 3\r\n' >"$appdata_unix/Tarvik/DFU_Setting.ini"
run_locked AT90USB646 "the file in %APPDATA%"
[ "$(head -c 17 "$appdata_unix/Tarvik/DFU_Setting.ini" | tail -c 12)" = "ChipSel = 3"$'\r' ] ||
    fail "the file in %APPDATA% was not read back: $(od -c "$appdata_unix/Tarvik/DFU_Setting.ini" | head -3)"
chmod -R u+w "$run"
# Two more font setups, each in a prefix of its own (a prefix remembers the fonts it has once
# seen), each shown the window once more and closed.
layout_in_prefix() {
    local setup=$1 texts=$2
    use_prefix "$work/wine-prefix-$setup"
    [ -z "$substitute" ] || wine reg add "$substitutes" /v "MS Shell Dlg" /d "$substitute" /f >/dev/null
    start_program
    check_layout "$setup" "$texts"
    grep -q "^font ${substitute:-DejaVu Sans} " "$run/fit-$setup.txt" ||
        fail "$setup: the layout font is $(head -n1 "$run/fit-$setup.txt")"
    click "$close_x" "$close_y"
    expect_status "$run/app.status" 0
}
substitutes='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'

echo "== with Liberation Sans Narrow as the message font"
# Narrower than Liberation Sans, the same height.
substitute="Liberation Sans Narrow"
layout_in_prefix narrow whole

echo "== with DejaVu Sans alone"
# Taller than Liberation Sans, so the combo boxes by themselves are too; this wide face cuts
# some texts at the layout's sizes, so only the places of the controls are checked.
# Wine reads the font folders that fontconfig names, all of each: here one that holds DejaVu
# Sans alone, with the system's rules for the rest.
mkdir -p "$run/fonts"
for style in regular bold; do
    ln -sf "$(fc-match -f '%{file}' "DejaVu Sans:$style")" "$run/fonts/"
done
cat >"$run/dejavu.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$run/fonts</dir>
  <cachedir>$run/fontconfig-cache</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
EOF
export FONTCONFIG_FILE=$run/dejavu.conf
substitute=""
layout_in_prefix dejavu any

echo "PASS"
