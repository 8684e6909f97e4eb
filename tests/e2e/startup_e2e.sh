#!/usr/bin/env bash
# tarvik under a bare X server: its window, its decorations, and the close box ending it with
# the settings written.
source "$(dirname "$0")/lib.sh"
e2e_begin startup
e2e_start_xvfb
e2e_start_tarvik
e2e_wait_window "Tarvik 1.0"

read -r x y width height < <(e2e_geometry)
[ "$width x $height" = "342 x 330" ] || e2e_fail "client area $width x $height, not 342 x 330"
# Centred on the 1024 x 768 screen of e2e_start_xvfb.
[ "$x,$y" = "$(((1024 - 342) / 2)),$(((768 - 330) / 2))" ] || e2e_fail "window at $x,$y, not centred"

# Not resizable: its smallest and largest size are the same.
hints=$(xprop -id "$E2E_WINDOW" WM_NORMAL_HINTS)
grep -q 'minimum size: 342 by 330' <<<"$hints" || e2e_fail "minimum size not 342 x 330: $hints"
grep -q 'maximum size: 342 by 330' <<<"$hints" || e2e_fail "maximum size not 342 x 330: $hints"

# What a window manager is asked to offer: move, minimise and close, but neither maximise nor
# resize; a title with its menu and a minimise box, no maximise box.
motif=$(xprop -id "$E2E_WINDOW" _MOTIF_WM_HINTS | sed -n 's/.*= //p' | tr -d ' ')
IFS=, read -r flags functions decorations _ <<<"$motif"
[ $((flags & 3)) -eq 3 ] || e2e_fail "no functions and decorations in _MOTIF_WM_HINTS: $motif"
[ $((functions & 0x1)) -eq 0 ] || e2e_fail "_MOTIF_WM_HINTS offers every function: $motif"
[ $((functions & 0x2c)) -eq $((0x2c)) ] || e2e_fail "move, minimise or close missing: $motif"
[ $((functions & 0x12)) -eq 0 ] || e2e_fail "resize or maximise offered: $motif"
[ $((decorations & 0x1)) -eq 0 ] || e2e_fail "_MOTIF_WM_HINTS asks for every decoration: $motif"
[ $((decorations & 0x3a)) -eq $((0x3a)) ] || e2e_fail "border, title, menu or minimise box missing: $motif"
[ $((decorations & 0x44)) -eq 0 ] || e2e_fail "resize handles or maximise box asked for: $motif"

# Kept for a person to look at: no text of the main controls may be cut.
e2e_screenshot startup >/dev/null

e2e_close_window
e2e_expect_exit 0
[ -s "$E2E_APP_DIR/DFU_Setting.ini" ] || e2e_fail "no settings file beside tarvik after the close"
! grep -E 'CRITICAL|WARNING' "$E2E_ARTIFACTS/tarvik.out" || e2e_fail "GTK complained (tarvik.out)"
