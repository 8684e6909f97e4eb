#!/bin/sh
# A drop-in library carries the soname of the USB library it stands in for and exports exactly
# that library's interface as the program uses it: nothing of the simulator's own, which could
# clash with the program's.
#   dropin_exports_test.sh LIBRARY SONAME "SYMBOL ..."   (the symbols in sorted order)
set -eu
library=$1
if [ ! -f "$library" ]; then
    echo "no such library: $library"
    exit 1
fi
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
if [ "$soname" != "$2" ]; then
    echo "soname: '$soname', not '$2'"
    exit 1
fi
exported=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort | tr '\n' ' ')
expected="$3 "
if [ "$exported" != "$expected" ]; then
    echo "exported: $exported"
    echo "expected: $expected"
    exit 1
fi
