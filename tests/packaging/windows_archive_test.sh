#!/usr/bin/env bash
# Builds the Windows archive with `cpack -G ZIP`, lists it and checks what it holds: exactly
# the two programs, libusb-1.0.dll, the texts and libusb's source package, in one folder; the
# programs and the DLL 64-bit, stripped, needing no DLL a bare Windows lacks; the texts with
# Windows line ends; the source package whole, as its .dsc lists it.
# Usage: windows_archive_test.sh BUILD_DIR CPACK OBJDUMP SOURCE_DIR DLL_DIR
# DLL_DIR is where the build made libusb-1.0.dll.
set -euo pipefail
build=$1 cpack=$2 objdump=$3 source_dir=$4 dll_dir=$5
export LC_ALL=C
source "$(dirname "$0")/lib.sh"

folder=tarvik-1.0-win64
archive=$scratch/out/$folder.zip
(cd "$build" && "$cpack" -G ZIP -B "$scratch/out" >"$scratch/cpack.log") ||
    { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack -G ZIP" >&2; exit 1; }
[ -f "$archive" ] || { echo "FAIL: no $folder.zip" >&2; exit 1; }
unzip -tq "$archive" >/dev/null || fail "the archive does not test whole"

echo "== the archive"
listing=$(zipinfo -1 "$archive" | grep -v '/$' | sort)
echo "$listing"

# "SHA256  NAME" of each file a .dsc lists
dsc_files() {
    awk '/^Checksums-Sha256:/ { inside = 1; next } /^[^ ]/ { inside = 0 }
         inside { print $1 "  " $3 }' "$1"
}

# The build's source package: its .dsc and the files the .dsc lists.
dsc_path=$(ls "$dll_dir"/libusb-source/*.dsc)
dsc=$(basename "$dsc_path")
source_files=$(dsc_files "$dsc_path" | awk '{ print $2 }')
expected=$( {
    printf '%s\n' tarvik_x64.exe tarvik-cli_x64.exe libusb-1.0.dll README.txt \
        LICENSE.txt COPYING-libusb.txt SOURCE-libusb.txt "libusb-source/$dsc"
    for file in $source_files; do echo "libusb-source/$file"; done
} | sed "s|^|$folder/|" | sort)
if [ "$listing" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$listing") | sed -n 's/^</missing:/p; s/^>/unexpected:/p' >&2 || true
    fail "the archive does not hold the expected files"
fi

unzip -q "$archive" -d "$scratch/tree"
tree=$scratch/tree/$folder

for binary in tarvik_x64.exe tarvik-cli_x64.exe libusb-1.0.dll; do
    [ -f "$tree/$binary" ] || continue
    # (grep reads the whole text: a grep -q that ends the pipe early would fail it)
    grep -q 'file format pei-x86-64' <<<"$("$objdump" -f "$tree/$binary")" ||
        fail "$binary is not a 64-bit Windows program"
    # Windows' own DLLs only: mingw's runtime (libgcc_s_seh-1.dll, libstdc++-6.dll,
    # libwinpthread-1.dll) is not on a bare Windows.
    imports=$("$objdump" -p "$tree/$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
    foreign=$(grep -i '^lib' <<<"$imports" | tr '\n' ' ' || true)
    [ -z "$foreign" ] || fail "$binary needs $foreign"
    ! grep -q '\.debug' <<<"$("$objdump" -h "$tree/$binary")" || fail "$binary is not stripped"
done
# The window is a GUI program, tarvik-cli a console one.
for pair in 'tarvik_x64.exe Windows GUI' 'tarvik-cli_x64.exe Windows CUI'; do
    read -r binary subsystem <<<"$pair"
    [ -f "$tree/$binary" ] || continue
    grep -q "^Subsystem.*($subsystem)" <<<"$("$objdump" -p "$tree/$binary")" ||
        fail "$binary is not a $subsystem program"
done
cmp -s "$tree/libusb-1.0.dll" "$dll_dir/libusb-1.0.dll" ||
    fail "libusb-1.0.dll is not the one the build made"

for text in README.txt COPYING-libusb.txt SOURCE-libusb.txt LICENSE.txt; do
    [ -f "$tree/$text" ] || continue
    if grep -q $'[^\r]$\|^$' "$tree/$text"; then
        fail "$text has a line without a Windows line end"
    fi
done

# The README names what the archive holds, the drivers and where the settings are.
for phrase in tarvik_x64.exe tarvik-cli_x64.exe libusb-1.0.dll libusb0.dll WinUSB \
    libusb-win32 libusbK Zadig DFU_Setting.ini '%APPDATA%\Tarvik\DFU_Setting.ini' \
    'Tarvik 1.0 for 64-bit Windows' LICENSE.txt COPYING-libusb.txt SOURCE-libusb.txt; do
    grep -qF -- "$phrase" "$tree/README.txt" || fail "README.txt does not name $phrase"
done
! grep -q '@' "$tree/README.txt" || fail "README.txt keeps a placeholder"
tr -d '\r' <"$tree/LICENSE.txt" | cmp -s - "$source_dir/LICENSE" ||
    fail "LICENSE.txt is not the project's LICENSE"

# libusb's licence, and its source: the package the .dsc describes, every file whole.
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$tree/COPYING-libusb.txt" &&
    grep -q 'Version 2.1, February 1999' "$tree/COPYING-libusb.txt" ||
    fail "COPYING-libusb.txt is not the LGPL-2.1"
version=$(sed -n 's/^Version: //p' "$tree/libusb-source/$dsc")
[ "$(sed -n 's/^Source: //p' "$tree/libusb-source/$dsc")" = libusb-1.0 ] ||
    fail "$dsc is not of the source package libusb-1.0"
grep -qF "Debian's source package libusb-1.0, version $version." \
    <<<"$(tr -d '\r' <"$tree/SOURCE-libusb.txt" | tr '\n' ' ')" ||
    fail "SOURCE-libusb.txt does not name the source package libusb-1.0 $version"
grep -qF "dpkg-source -x $dsc" "$tree/SOURCE-libusb.txt" ||
    fail "SOURCE-libusb.txt does not say how to unpack $dsc"
(cd "$tree/libusb-source" && dsc_files "$dsc" | sha256sum --quiet -c -) ||
    fail "the source package's files do not match its .dsc"

[ "$failed" -eq 0 ] && echo "the Windows archive holds what it should"
exit "$failed"
