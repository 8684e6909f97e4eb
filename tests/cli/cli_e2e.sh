#!/usr/bin/env bash
# tarvik-cli end to end: the real program on the drop-in simulator, with a simulated ATmega32U4
# and ATxmega128A1U, on Linux or under Wine. Each command with its exit status, its exact lines
# on the standard output and error, and what reached the simulated chips (their memory files).
#   cli_e2e.sh linux PROGRAM DROPIN_DIR USB_SONAME WORK   (USB_SONAME: the program's USB library)
#   cli_e2e.sh wine PROGRAM DROPIN_DLL WINE_RUN WORK
set -euo pipefail
# UTF-8 for the Cyrillic lines, and no language named (LANGUAGE would win over LC_ALL): the
# program's default texts. The English run below names its language itself.
export LC_ALL=C.UTF-8
unset LANGUAGE
mode=$1
program=$2
if [ "$mode" = linux ]; then
    dropin=$3 usb_soname=$4 work=$5
else
    dropin=$3 wine_run=$4 work=$5
fi
rm -rf "$work"
mkdir -p "$work/bin"
cd "$work"
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

state=$work/state
name=$(basename "$program")
if [ "$mode" = linux ]; then
    cp "$program" bin/
    cli() { LD_LIBRARY_PATH=$dropin "bin/$name" "$@"; }
    export TARVIK_SIM_STATE_DIR=$state
else
    cp "$program" "$dropin" bin/
    prefix=$work/wine-prefix
    cli() { "$wine_run" "$prefix" "bin/$name" "$@"; }
fi
# The state directory as the program sees it: on Wine a Windows path.
state_dir() {
    if [ "$mode" = linux ]; then
        echo "$1"
    else
        echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"
    fi
}
TARVIK_SIM_STATE_DIR=$(state_dir "$state")
export TARVIK_SIM_STATE_DIR
export TARVIK_SIM_CHIPS=ATmega32U4,ATxmega128A1U
flash32u4=$state/1-ATmega32U4-flash.bin
flashxmega=$state/2-ATxmega128A1U-flash.bin

# run EXPECTED-STATUS ARGUMENTS...: the program's status, its output in out and err.
run() {
    local expected=$1 status=0
    shift
    cli "$@" </dev/null >out 2>err || status=$?
    [ "$status" = "$expected" ] || fail "tarvik-cli $*: status $status, not $expected; err: $(cat err)"
}
# same FILE TEXT: the file holds exactly the lines of TEXT.
same() {
    [ "$(cat "$1")" = "$2" ] || {
        diff <(echo "$2") "$1" >&2 || true
        fail "$1 of the last command differs"
    }
}

# The identification lines; the empty line after them is lost in $(...), so the callers write it.
connected() {
    printf '%s\n' "Связь с загрузчиком установлена" "" "Микроконтроллер - $1" \
        "Версия загрузчика - 1.$2" "Boot ID - $3" "Сигнатура - $4" ""
}
atmega32u4=$(connected ATmega32U4 00 "DC FB" "58 1E 95 87")
xmega=$(connected ATxmega128A1U 02 "00 00" "1E 97 4C 00")

head -c 12288 <(yes 'Tarvik sample firmware image for the simulated ATmega32U4. ') >image.bin
head -c 40000 /dev/urandom >big.bin

echo "== list"
run 0 list
same out "001:001  2FF4  ATmega32U4
001:002  2FED  ATxmega128A1U"
same err ""

echo "== info, with the chip and by place"
run 0 info --chip atxmega128a1u
same out "$xmega"
run 0 --device 1:1 info
same out "$atmega32u4"

echo "== flash --chip atmega32u4 image.bin"
run 0 flash --chip atmega32u4 image.bin
same out "$atmega32u4

Память успешно очищена
Начало прошивки Flash
Прошивка успешно завершна
Начало проверки
Успешная проверка данных"
same err "" # no progress bar: the standard error is no terminal
cmp -s -n 12288 image.bin "$flash32u4" || fail "the ATmega32U4's Flash does not begin with the image"
[ "$(tail -c +12289 "$flash32u4" | tr -d '\377' | wc -c)" = 0 ] || fail "the rest of the Flash is not erased"

echo "== read flash out.bin: the Flash below the bootloader's 4 KB"
run 0 --chip atmega32u4 read flash out.bin
same out "$atmega32u4

Начало чтения Flash
Чтение успешно завершено"
[ "$(wc -c <out.bin)" = 28672 ] || fail "out.bin is not 28 KB"
cmp -s -n 28672 out.bin "$flash32u4" || fail "out.bin is not the chip's application Flash"

echo "== read flash out.hex, and flash it into the XMEGA"
run 0 --chip atmega32u4 read flash out.hex
[ "$(head -c 9 out.hex)" = ":10000000" ] || fail "out.hex does not begin with a data record"
[ "$(tail -n 1 out.hex)" = ":00000001FF" ] || fail "out.hex does not end with the end record"
run 0 flash --device 1:2 out.hex
cmp -s -n 28672 out.bin "$flashxmega" || fail "the XMEGA's Flash does not begin with out.hex"

echo "== an image larger than the memory, refused before the erase"
run 3 flash --chip atmega32u4 big.bin
same err "Прошивка не помещается в память Flash: 40000 байт при 32768 байт в микроконтроллере"
cmp -s -n 28672 out.bin "$flash32u4" || fail "the ATmega32U4 was changed"

echo "== verify, and read --all into one file for each board"
run 0 --chip atmega32u4 verify flash image.bin
same out "$atmega32u4

Начало проверки
Успешная проверка данных"
run 2 --all read flash backup.bin
same err "tarvik-cli: read with --all needs %p in the FILE name, which each board's place replaces (backup-%p.bin gives backup-001-004.bin)
Try 'tarvik-cli --help'."
[ ! -e backup.bin ] || fail "read --all wrote backup.bin"
run 0 --all read flash backup-%p.bin
cmp -s out.bin backup-001-001.bin || fail "backup-001-001.bin is not the ATmega32U4's Flash"

echo "== erase and start"
run 0 erase --device 1:2
same out "$xmega

Память успешно очищена"
[ "$(tr -d '\377' <"$flashxmega" | wc -c)" = 0 ] || fail "the XMEGA's Flash is not erased"
run 0 start --chip atmega32u4
same out "$atmega32u4

Программа успешно запущена"

echo "== in English: LANGUAGE=en"
LANGUAGE=en run 0 flash --chip atmega32u4 image.bin
same out "Connected to the bootloader

Microcontroller - ATmega32U4
Bootloader version - 1.00
Boot ID - DC FB
Signature - 58 1E 95 87

Chip erased
Writing Flash
Writing complete
Verifying
Verification successful"
same err ""
LANGUAGE=en run 4 info --chip atmega16u2
same err "ERROR - The selected microcontroller was not found."

echo "== failures"
run 4 info --chip atmega16u2
same out ""
same err "ОШИБКА - Не найден выбранный микроконтроллер."
run 3 flash missing.bin
same err "Файл не выбран!"
run 2 program image.bin
same err "tarvik-cli: unknown command: program
Try 'tarvik-cli --help'."
run 4 --wait=1 --chip atmega16u2 info
same err "Waiting for a bootloader of ATmega16U2 for up to 1 s (Ctrl-C to stop)
ОШИБКА - Не найден выбранный микроконтроллер."
run 0 --version
same out "tarvik-cli 1.0"

echo "== --all: three boards at once, each line with its board's place"
boards=$work/boards
TARVIK_SIM_STATE_DIR=$(state_dir "$boards") TARVIK_SIM_CHIPS=ATmega32U4,ATmega32U4,ATmega32U4 \
    run 0 --all flash image.bin
for place in 1 2 3; do
    sed -n "s/^001:00$place  //p" out >"board$place"
    same "board$place" "$atmega32u4

Память успешно очищена
Начало прошивки Flash
Прошивка успешно завершна
Начало проверки
Успешная проверка данных
ATmega32U4  ok"
    cmp -s -n 12288 image.bin "$boards/$place-ATmega32U4-flash.bin" || fail "board $place was not written"
done
[ "$(grep -vc '^001:00[123]  ' out)" = 1 ] || fail "lines without a board's place besides the empty one"

if [ "$mode" = linux ]; then
    echo "== write errors on the standard output fail the run"
    cli list >/dev/full 2>err && fail "list >/dev/full succeeded"
    same err "tarvik-cli: a write to the standard output failed"
    status=0
    cli info >/dev/full 2>err || status=$?
    [ "$status" = 1 ] || fail "info >/dev/full: status $status, not 1"

    echo "== a closed standard output: the program's own files do not take its place"
    status=0
    cli flash --chip atmega32u4 image.bin >&- 2>err || status=$?
    [ "$status" = 0 ] || fail "flash with the standard output closed: status $status; err: $(cat err)"
    grep -q "Связь с загрузчиком" "$state/transfers.log" && fail "log lines in the transfer log"
    cmp -s -n 12288 image.bin "$flash32u4" || fail "the ATmega32U4 was not written"

    echo "== stop requests against a job at work"
    # A pause per transfer gives the job time to be caught at a write, a read-back or between
    # two boards, as the transfer log shows the moment.
    stopped=$work/stopped
    log=$stopped/transfers.log
    logged() { grep -c -E -- "$1" "$log" 2>/dev/null || true; } # lines of the pattern
    until_logged() { # PATTERN COUNT: while the job started last runs
        while kill -0 "$pid" 2>/dev/null; do
            [ "$(logged "$1")" -ge "$2" ] 2>/dev/null && return 0
            sleep 0.01
        done
        fail "the job ended before the transfer log had $2 lines of $1"
    }
    write_block='^ctrl 21 01 .* \[01 '
    # start_job CHIPS ARGUMENTS...: the program in the background, its pid in $pid.
    start_job() {
        rm -rf "$stopped"
        TARVIK_SIM_CHIPS=$1 TARVIK_SIM_STATE_DIR=$stopped TARVIK_SIM_DELAY_MS=20 \
            LD_LIBRARY_PATH=$dropin "bin/$name" "${@:2}" >out 2>err </dev/null &
        pid=$!
    }
    # The last calls release and close the device, through either USB library.
    closed() { tail -n 2 "$log" | tr '\n' ' ' | grep -Eqx '(lib)?usb_release_interface 0 (lib)?usb_close '; }
    partly="Остановлено: Flash очищена и записана не полностью, запишите прошивку снова"
    for signal in INT TERM HUP; do
        expected=$((128 + $(kill -l "$signal")))
        for moment in write read-back between; do
            echo "-- SIG$signal at a $moment"
            if [ "$moment" = between ]; then
                start_job ATmega32U4,ATmega32U4 --all --jobs 1 flash image.bin
                until_logged '^(lib)?usb_close$' 1
            else
                start_job ATmega32U4 flash image.bin
                if [ "$moment" = write ]; then
                    until_logged "$write_block" 3
                else
                    until_logged ' len 1024 ' 2
                fi
            fi
            kill -"$signal" "$pid" 2>/dev/null || true # unless it has ended already
            status=0
            wait "$pid" || status=$?
            [ "$status" = "$expected" ] || fail "SIG$signal at a $moment: status $status, not $expected"
            closed || fail "SIG$signal at a $moment: the device was not closed"
            flash=$stopped/1-ATmega32U4-flash.bin
            case $moment in
            write)
                tail -n 1 err >last
                same last "$partly"
                blocks=$(logged "$write_block")
                [ "$blocks" -lt 12 ] || fail "SIG$signal at a write: all 12 blocks written"
                cmp -s -n $((blocks * 1024)) image.bin "$flash" || fail "the written blocks differ"
                [ "$(tail -c +$((blocks * 1024 + 1)) "$flash" | tr -d '\377' | wc -c)" = 0 ] ||
                    fail "SIG$signal at a write: more than the blocks sent reached the chip"
                ;;
            read-back)
                tail -n 1 err >last
                same last "Остановлено: прошивка записана, но не проверена"
                cmp -s -n 12288 image.bin "$flash" || fail "SIG$signal at a read-back: not written"
                ;;
            between)
                grep -qxF "001:001  ATmega32U4  ok" out || fail "SIG$signal between boards: the first not ok"
                second=$(grep '^001:002  ATmega32U4  ' out | tail -n 1 || true)
                [ "$second" = "001:002  ATmega32U4  skipped" ] ||
                    [ "$second" = "001:002  ATmega32U4  stopped: Остановлено: микроконтроллер не изменён" ] ||
                    fail "SIG$signal between boards: the second board $second"
                [ "$(tr -d '\377' <"$stopped/2-ATmega32U4-flash.bin" | wc -c)" = 0 ] ||
                    fail "SIG$signal between boards: the second board was written"
                ;;
            esac
        done
    done

    echo "-- a second signal ends the program at once"
    start_job ATmega32U4 flash image.bin
    until_logged "$write_block" 3
    kill -HUP "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    [ "$status" = 143 ] || fail "a second signal: status $status, not 143 (killed by SIGTERM)"
    grep -q "Остановлено" err && fail "a second signal: the job stopped in its own time"

    echo "-- a pipe that closes early stops no job"
    rm -rf "$stopped"
    status=$(
        TARVIK_SIM_CHIPS=ATmega32U4,ATmega32U4 TARVIK_SIM_STATE_DIR=$stopped TARVIK_SIM_DELAY_MS=5 \
            LD_LIBRARY_PATH=$dropin "bin/$name" flash image.bin 2>err </dev/null | head -n 9 >/dev/null
        echo "${PIPESTATUS[0]}"
    )
    [ "$status" = 1 ] || fail "flash | head -n 9: status $status, not 1"
    closed || fail "flash | head -n 9: the device was not closed"
    [ "$(logged ' len 1024 ')" = 12 ] || fail "flash | head -n 9: not read back"
    same err "tarvik-cli: a write to the standard output failed"
    rm -rf "$stopped"
    status=$(
        TARVIK_SIM_CHIPS=ATmega32U4,ATmega32U4 TARVIK_SIM_STATE_DIR=$stopped TARVIK_SIM_DELAY_MS=5 \
            LD_LIBRARY_PATH=$dropin "bin/$name" --all flash image.bin 2>err </dev/null | head -n 1 >/dev/null
        echo "${PIPESTATUS[0]}"
    )
    [ "$status" = 1 ] || fail "flash --all | head -n 1: status $status, not 1"
    [ "$(logged ' len 1024 ')" = 24 ] || fail "flash --all | head -n 1: not both boards read back"
    [ "$(logged '^(lib)?usb_close$')" = 2 ] || fail "flash --all | head -n 1: not both boards closed"

    echo "== the progress bar on a terminal"
    LD_LIBRARY_PATH=$dropin script -qec "bin/$name flash --no-verify --chip atmega32u4 image.bin" \
        /dev/null >terminal </dev/null || fail "flash on a terminal failed"
    grep -aqF "] 100%" terminal || fail "no progress bar on a terminal"
    grep -aqF "Прошивка успешно завершна" terminal || fail "no log on a terminal"

    echo "== Ctrl-C while waiting"
    rm -f err
    LD_LIBRARY_PATH=$dropin "bin/$name" --wait --chip atmega16u2 info >out 2>err &
    pid=$!
    # Its first line comes once it catches Ctrl-C; before, a background job ignores it.
    until [ -s err ] || ! kill -0 "$pid" 2>/dev/null; do
        sleep 0.1
    done
    kill -INT "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" = 130 ] || fail "Ctrl-C while waiting: status $status, not 130"
    same err "Waiting for a bootloader of ATmega16U2 (Ctrl-C to stop)
Stopped while waiting"

    echo "== linked against the system's $usb_soname"
    ldd "bin/$name" | grep -qF "$usb_soname => /" || fail "not linked against $usb_soname"
else
    echo "== a console program that needs no DLL of its own"
    objdump=x86_64-w64-mingw32-objdump
    if command -v "$objdump" >/dev/null; then
        headers=$("$objdump" -p "$program")
        grep -q 'Subsystem.*(Windows CUI)' <<<"$headers" || fail "not a console program"
        dlls=$(sed -n 's/.*DLL Name: //p' <<<"$headers" | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
        [ "$dlls" = "KERNEL32.DLL MSVCRT.DLL " ] || fail "imports $dlls"
    fi

    echo "== without libusb0.dll"
    rm "bin/$(basename "$dropin")"
    run 1 list
    same err "Ошибка инициализации USB библиотекиВозможно не установлен драйвер"
    LANGUAGE=en run 1 list
    same err "The USB library could not be initialized. The USB driver may not be installed."
fi

[ "$failed" = 0 ] && echo "tarvik-cli works end to end ($mode)"
exit "$failed"
