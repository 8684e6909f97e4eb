#!/usr/bin/env bash
# The wall time of `tarvik-cli --all flash` on 1, 2, 4 and 8 simulated ATmega32U4 boards with the
# same 28 KB image (the Flash below the bootloader), each transfer paused as a real board's takes
# time, against one board's.
# Boards written at once take about as long as one: the goal is 8 boards in at most 1.2 times.
#   all_boards_benchmark.sh PROGRAM DROPIN_DIR [DELAY_MS]
set -euo pipefail
export LC_ALL=C.UTF-8
program=$1
dropin=$2
delay=${3:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 28672 /dev/urandom >"$work/image.bin"

milliseconds() { echo $(($(date +%s%N) / 1000000)); }

echo "boards  wall ms  against one board (TARVIK_SIM_DELAY_MS=$delay)"
for boards in 1 2 4 8; do
    chips=ATmega32U4
    for _ in $(seq 2 "$boards"); do
        chips+=,ATmega32U4
    done
    start=$(milliseconds)
    TARVIK_SIM_CHIPS=$chips TARVIK_SIM_DELAY_MS=$delay LD_LIBRARY_PATH=$dropin \
        "$program" --all -q flash "$work/image.bin"
    wall=$(($(milliseconds) - start))
    one=${one:-$wall}
    awk -v b="$boards" -v w="$wall" -v o="$one" 'BEGIN { printf "%6d  %7d  %.2f\n", b, w, w / o }'
done
