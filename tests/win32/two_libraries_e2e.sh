#!/usr/bin/env bash
# tarvik-cli_x64.exe under Wine with libusb0.dll, libusb-1.0.dll or both beside it:
#   1. only the simulated libusb-1.0.dll, then only the simulated libusb0.dll: the same Flash job
#      with verification succeeds on an ATmega32U4, and both runs send the same requests in the
#      same order (the two transfer logs, each call named as libusb-0.1 names it, scans left out);
#   2. both simulated DLLs, two boards, one that only libusb0.dll may open, one that only
#      libusb-1.0.dll may: list shows each once, --verbose names the library of each, --device
#      reaches each, also for two boards of one chip;
#   3. boards that cannot be opened: list tells what each library that saw them gives;
#   4. the delivery's libusb-1.0.dll alone: it loads, finds no bootloader, and the job ends "not
#      found" with status 4, not with the message of a missing driver.
#   two_libraries_e2e.sh PROGRAM LIBUSB0_DROPIN LIBUSB1_DROPIN REAL_LIBUSB1 WINE_RUN WORK
set -euo pipefail
export LC_ALL=C.UTF-8 # the Cyrillic lines, in the program's default texts
unset LANGUAGE

# shellcheck source=transfer_log.sh
source "$(dirname "$0")/transfer_log.sh"

program=$1 libusb0=$2 libusb1=$3 real_libusb1=$4 wine_run=$5 work=$6
rm -rf "$work"
mkdir -p "$work"
cd "$work"
prefix=$work/wine-prefix
name=$(basename "$program")
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# A folder with the program and the DLLs given.
#   folder NAME DLL...
folder() {
    local dir=$1
    shift
    mkdir -p "$dir"
    cp "$program" "$@" "$dir/"
}
# run FOLDER STATE EXPECTED-STATUS ARGUMENTS...: the program in FOLDER with the chips of
# $chips, the memories and transfer log in STATE; its output in out and err.
run() {
    local dir=$1 state=$2 expected=$3 status=0
    shift 3
    TARVIK_SIM_CHIPS=$chips TARVIK_SIM_STATE_DIR="Z:$(realpath -m "$state" | sed 's|/|\\|g')" \
        "$wine_run" "$prefix" "$dir/$name" "$@" </dev/null >out 2>err || status=$?
    [ "$status" = "$expected" ] || fail "$dir: tarvik-cli $*: status $status, not $expected; err: $(cat err)"
}
same() {
    [ "$(cat "$1")" = "$2" ] || {
        diff <(echo "$2") "$1" >&2 || true
        fail "$1 of the last command differs"
    }
}
head -c 12288 /dev/urandom >image.bin
flashed="Связь с загрузчиком установлена

Микроконтроллер - ATmega32U4
Версия загрузчика - 1.00
Boot ID - DC FB
Сигнатура - 58 1E 95 87

Память успешно очищена
Начало прошивки Flash
Прошивка успешно завершна
Начало проверки
Успешная проверка данных"

echo "== the same Flash job through either simulated DLL"
chips=ATmega32U4
folder only-libusb-1.0 "$libusb1"
folder only-libusb0 "$libusb0"
for library in libusb-1.0 libusb0; do
    run "only-$library" "state-$library" 0 flash --chip atmega32u4 image.bin
    same out "$flashed"
    cmp -s -n 12288 image.bin "state-$library/1-ATmega32U4-flash.bin" ||
        fail "through $library: the Flash does not hold the image"
done
log_lines state-libusb-1.0/transfers.log | grep -q '^libusb_control_transfer\|^ctrl' ||
    fail "no request in libusb-1.0.dll's log"
log_lines state-libusb-1.0/transfers.log | grep -q '^libusb_open' || fail "libusb-1.0.dll did not open the board"
log_lines state-libusb-1.0/transfers.log | grep -q '^usb_' && fail "libusb0.dll was called in the libusb-1.0.dll run"
log_requests state-libusb0/transfers.log >requests-libusb0.txt
log_requests state-libusb-1.0/transfers.log >requests-libusb-1.0.txt
if cmp -s requests-libusb0.txt requests-libusb-1.0.txt; then
    echo "both runs: $(wc -l <requests-libusb0.txt) calls on the board, $(grep -c '^ctrl' requests-libusb0.txt) of them requests, the same in the same order"
else
    diff requests-libusb0.txt requests-libusb-1.0.txt | head -20 >&2
    fail "the two runs sent different requests"
fi

echo "== both simulated DLLs, a board for each"
folder both "$libusb0" "$libusb1"
chips="ATmega32U4:library=libusb-0.1,AT90USB1287:library=libusb-1.0"
run both state-both 0 list
same out "001:001  2FF4  ATmega32U4
001:002  2FFB  AT90USB1286"
cp out list-both.txt
run both state-both 0 list --verbose
same out "001:001  2FF4  ATmega32U4  through libusb-0.1
001:002  2FFB  AT90USB1286  through libusb-1.0"
cp out list-both-verbose.txt
# Each job in a state of its own, so that its log shows which library opened the board.
run both state-1 0 --device 1:1 flash image.bin
same out "$flashed"
cmp -s -n 12288 image.bin state-1/1-ATmega32U4-flash.bin || fail "1:1 does not hold the image"
log_lines state-1/transfers.log | grep -q '^usb_open$' || fail "libusb0.dll did not open 1:1"
log_lines state-1/transfers.log | grep -q '^libusb_open$' && fail "libusb-1.0.dll was asked to open 1:1"
run both state-2 0 --device 1:2 --chip at90usb1287 flash image.bin
cmp -s -n 12288 image.bin state-2/2-AT90USB1287-flash.bin || fail "1:2 does not hold the image"
log_lines state-2/transfers.log | grep -q '^libusb_open$' || fail "libusb-1.0.dll did not open 1:2"
log_lines state-2/transfers.log | grep -q '^usb_open$' && fail "libusb0.dll was asked to open 1:2"

echo "== both simulated DLLs, two boards of one chip"
chips="ATmega32U4:library=libusb-0.1,ATmega32U4:library=libusb-1.0"
run both state-two 0 list --verbose
same out "001:001  2FF4  ATmega32U4  through libusb-0.1
001:002  2FF4  ATmega32U4  through libusb-1.0"
run both state-two 0 --device 1:2 info
run both state-two 0 --all info
[ "$(grep -c '^001:00[12]  Связь с загрузчиком установлена' out)" = 2 ] || fail "--all did not reach both: $(cat out)"

echo "== boards that cannot be opened, and which libraries saw them"
# Bound to libusb0.sys, with only libusb-1.0.dll there.
chips="ATmega32U4:library=libusb-0.1"
run only-libusb-1.0 state-refused 0 list
same out "001:001  2FF4  ATmega32U4  cannot be opened: not supported (simulated)"
# Refused by both libraries.
chips="ATmega32U4:no-access"
run both state-refused 0 list --verbose
same out "001:001  2FF4  ATmega32U4  through libusb-0.1  cannot be opened: libusb-0.1: no reason given; libusb-1.0: no access"
cp out list-refused.txt
# Access refused to the one library that saw it: on Windows, another program holds the board.
chips="ATmega32U4:no-access:library=libusb-1.0"
run both state-refused 0 list
same out "001:001  2FF4  ATmega32U4  no access: another program may have it open; close it, plug the board in again"

echo "== the delivery's libusb-1.0.dll alone"
folder real "$real_libusb1"
chips=""
run real state-real 4 flash --chip atmega32u4 image.bin
same out ""
same err "ОШИБКА - Не найден выбранный микроконтроллер."
run real state-real 4 list
grep -q 'Ошибка инициализации' err && fail "the driver's message with the delivery's libusb-1.0.dll"

[ "$failed" = 0 ] && echo "tarvik-cli works through libusb0.dll, libusb-1.0.dll and both"
exit "$failed"
