#!/usr/bin/env bash
# Checks the files a desktop shows: the menu entry, its icon and the man pages.
# Usage: desktop_files_test.sh PACKAGING_DIR MAN_DIR PROGRAM_NAME (MAN_DIR: the pages as the
# build makes them)
set -euo pipefail
dir=$1
man_dir=$2
program=$3
export LC_ALL=C.UTF-8
source "$(dirname "$0")/lib.sh"

# The menu entry: desktop-file-validate quiet (no error, warning or hint), and the
# program and icon it names are the ones that get installed.
entry=$dir/tarvik.desktop
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects the entry"
[ -z "$report" ] || fail "desktop-file-validate: $report"
exec_line=$(grep -m1 '^Exec=' "$entry" | cut -d= -f2-)
[ "$exec_line" = "$program" ] || fail "Exec=$exec_line does not start $program"
icon=$(grep -m1 '^Icon=' "$entry" | cut -d= -f2-)
[ -f "$dir/$icon.svg" ] || fail "Icon=$icon has no $icon.svg beside the entry"

# The icon: a square SVG that librsvg, the renderer of GTK desktops, can draw.
svg=$dir/tarvik.svg
if xmllint --noout "$svg"; then
    view_box=$(xmllint --xpath 'string(/*[local-name()="svg"]/@viewBox)' "$svg")
    read -r _ _ width height <<<"$view_box"
    if [ -z "${height:-}" ] || [ "$width" != "$height" ]; then
        fail "the icon's viewBox \"$view_box\" is not square"
    fi
    rsvg-convert --width 48 --height 48 "$svg" --output "$scratch/icon.png" || fail "librsvg cannot draw the icon"
else
    fail "the icon is not well-formed XML"
fi

# check_page PAGE PROGRAM: groff and man-db read the page without a warning, and its NAME
# section, what whatis and apropos list, names the program.
check_page() {
    local page=$1 program=$2 warnings whatis
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || fail "man cannot format $page"
    [ -z "$warnings" ] || fail "man warns about $page: $warnings"
    whatis=$(lexgrog "$page") || fail "lexgrog finds no NAME section in $page"
    [[ "$whatis" == *"\"$program - "* ]] || fail "the NAME section of $page does not name $program: $whatis"
}
check_page "$man_dir/tarvik.1" "$program"
check_page "$man_dir/tarvik-cli.1" tarvik-cli

[ "$failed" -eq 0 ] && echo "menu entry, icon and man pages pass"
exit "$failed"
