#!/usr/bin/env bash
# Installs the build with `cmake --install` into a scratch root, builds the Debian package
# with CPack, unpacks it with `dpkg -x`, and checks both trees, the package's control
# fields and what its postinst does with and without a running udev.
# Usage: package_test.sh BUILD_DIR PACKAGING_DIR RUNTIME_PACKAGE...
# The package is left in BUILD_DIR/packages.
set -euo pipefail
build=$1
packaging=$2
shift 2
runtime_packages=("$@")
export LC_ALL=C
source "$(dirname "$0")/lib.sh"

# Every file an install creates, relative to its prefix, with its mode.
expected_files="755 bin/tarvik
755 bin/tarvik-cli
644 lib/udev/rules.d/70-tarvik.rules
644 share/applications/tarvik.desktop
644 share/bash-completion/completions/tarvik-cli
644 share/doc/tarvik/copyright
644 share/icons/hicolor/scalable/apps/tarvik.svg
644 share/man/man1/tarvik-cli.1.gz
644 share/man/man1/tarvik.1.gz"

# check_tree ROOT PREFIX WHAT: ROOT/PREFIX holds exactly the expected files, each one
# what the source tree has (the man pages as the build makes them).
check_tree() {
    local root=$1 prefix=$2 what=$3 actual
    actual=$(cd "$root" && find . -type f -printf '%m %P\n' | sort -k2)
    local wanted
    wanted=$(awk -v prefix="${prefix#/}" '{ print $1, prefix "/" $2 }' <<<"$expected_files")
    if [ "$actual" != "$wanted" ]; then
        diff <(echo "$wanted") <(echo "$actual") | sed -n 's/^</missing:/p; s/^>/unexpected:/p' >&2 || true
        fail "$what does not hold the expected files"
        return
    fi
    local base=$root/${prefix#/}
    cmp -s "$base/lib/udev/rules.d/70-tarvik.rules" "$packaging/70-tarvik.rules" || fail "$what: rules differ"
    cmp -s "$base/share/applications/tarvik.desktop" "$packaging/tarvik.desktop" || fail "$what: entry differs"
    cmp -s "$base/share/icons/hicolor/scalable/apps/tarvik.svg" "$packaging/tarvik.svg" || fail "$what: icon differs"
    cmp -s "$base/share/bash-completion/completions/tarvik-cli" "$packaging/tarvik-cli.bash-completion" ||
        fail "$what: bash completion differs"
    cmp -s "$base/share/doc/tarvik/copyright" "$packaging/copyright" || fail "$what: copyright differs"
    for program in tarvik tarvik-cli; do
        gzip -dc "$base/share/man/man1/$program.1.gz" | cmp -s - "$build/packaging/$program.1" ||
            fail "$what: man page of $program differs"
        file_type=$(od -An -c -N4 "$base/bin/$program" | tr -d ' ')
        [ "$file_type" = '177ELF' ] || fail "$what: bin/$program is not an ELF program"
    done
}

echo "== cmake --install, the default prefix /usr/local"
DESTDIR=$scratch/install cmake --install "$build" --prefix /usr/local >/dev/null
check_tree "$scratch/install" /usr/local "cmake --install"

echo "== cpack -G DEB"
mkdir -p "$build/packages"
rm -f "$build/packages"/*.deb
(cd "$build" && cpack -G DEB -B "$build/packages" >"$scratch/cpack.log" 2>&1) || {
    cat "$scratch/cpack.log" >&2
    fail "cpack failed"
    exit 1
}
debs=("$build/packages"/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "tarvik_$(dpkg-deb -f "$deb" Version)_$arch.deb" ] ||
    fail "package file $(basename "$deb") is not named as Debian names it"

echo "== dpkg -x"
dpkg -x "$deb" "$scratch/root"
check_tree "$scratch/root" /usr "the package"

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tarvik ] || fail "Package is $(field Package)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer \"$(field Maintainer)\" is no name <address>"
echo "== the licence"
# The copyright file in Debian's machine-readable format: every file under GPL-2+, whose
# paragraph names the full text that LICENSE holds.
copyright=$scratch/root/usr/share/doc/tarvik/copyright
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file is not in the machine-readable format"
awk -v RS= '/^Files: \*\n/ && /\nLicense: GPL-2\+$/ { files = 1 }
            /^License: GPL-2\+\n/ && /or \(at your option\) any later/ && /common-licenses\/GPL-2"/ { text = 1 }
            END { exit !(files && text) }' "$copyright" ||
    fail "the copyright file does not put every file under GPL-2+ with its notice"
licence=$packaging/../LICENSE
if [ -f /usr/share/common-licenses/GPL-2 ]; then
    gpl_lines=$(wc -l </usr/share/common-licenses/GPL-2)
    tail -n "$gpl_lines" "$licence" | cmp -s - /usr/share/common-licenses/GPL-2 ||
        fail "LICENSE does not end with the whole GPL-2"
fi
grep -q "either version 2 of the$" "$licence" && grep -q "^License, or (at your option) any later version.$" "$licence" ||
    fail "LICENSE lacks the notice of version 2 or any later version"

# The pages show the package's version, which both take from the project's.
for program in tarvik tarvik-cli; do
    title=$(gzip -dc "$scratch/root/usr/share/man/man1/$program.1.gz" | head -n 1)
    [[ "$title" == *" \"Tarvik $(field Version)\" "* ]] ||
        fail "the man page of $program is headed $title, not version $(field Version)"
done
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 2 ] || fail "the Description has no long text"
dpkg-deb -I "$deb"
# The package names of Depends, one a line, alternatives included.
depends=$(field Depends | sed 's/[,|]/\n/g' | sed 's/^ *//; s/[ (].*//' | sort -u)
depends_on() { grep -Fxq "$1" <<<"$depends"; }
# Each library the programs load directly must come from a package it depends on.
for program in tarvik tarvik-cli; do
    while read -r library; do
        # The dynamic loader (needed for thread-local storage) is listed by its path alone.
        path=$(ldd "$scratch/root/usr/bin/$program" |
            awk -v l="$library" '$1 == l { print $3 } $2 != "=>" && $1 ~ ("/" l "$") { print $1 }')
        [ -n "$path" ] || {
            fail "$library is not on this machine"
            continue
        }
        owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null || true)
        owner=${owner%%:*}
        [ -n "$owner" ] || {
            fail "no package owns $path"
            continue
        }
        depends_on "$owner" || fail "$library comes from $owner, which Depends lacks"
    done < <(readelf -d "$scratch/root/usr/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done
for runtime in "${runtime_packages[@]}"; do
    depends_on "$runtime" || fail "Depends lacks $runtime"
done
apt-get install --simulate --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 || {
    cat "$scratch/apt.log" >&2
    fail "apt cannot install the package here"
}

echo "== postinst"
dpkg-deb -e "$deb" "$scratch/control"
postinst=$scratch/control/postinst
[ -x "$postinst" ] || fail "the package has no executable postinst"
cmp -s "$postinst" "$packaging/postinst" || fail "the postinst is not packaging/postinst"
vendor=$(sed -n 's/.*ATTR{idVendor}=="\([0-9a-f]*\)".*/\1/p' "$packaging/70-tarvik.rules" | sort -u)
# A stand-in udevadm that logs its arguments and answers control and trigger with the
# given exit codes. Cases: argument, control's code, trigger's code, the calls expected.
mkdir -p "$scratch/bin" "$scratch/nobin"
while IFS='|' read -r argument control trigger calls; do
    cat >"$scratch/bin/udevadm" <<EOF
#!/bin/sh
echo "\$*" >>"$scratch/calls"
case "\$1" in control) exit $control ;; trigger) exit $trigger ;; esac
EOF
    chmod +x "$scratch/bin/udevadm"
    : >"$scratch/calls"
    bin=$scratch/bin
    [ "$control" = none ] && bin=$scratch/nobin
    PATH=$bin "$postinst" "$argument" >/dev/null 2>&1 || fail "postinst $argument fails (udevadm control $control, trigger $trigger)"
    actual=$(tr '\n' ';' <"$scratch/calls")
    [ "$actual" = "$calls" ] || fail "postinst $argument with control $control, trigger $trigger ran [$actual], not [$calls]"
done <<EOF
configure|0|0|control --reload-rules;trigger --action=change --subsystem-match=usb --attr-match=idVendor=$vendor;
configure|0|1|control --reload-rules;trigger --action=change --subsystem-match=usb --attr-match=idVendor=$vendor;
configure|1|0|control --reload-rules;
configure|none|0|
abort-upgrade|0|0|
EOF

[ "$failed" -eq 0 ] && echo "install tree, package, control fields and postinst pass"
exit "$failed"
