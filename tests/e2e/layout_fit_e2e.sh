#!/usr/bin/env bash
# Every control of the main window sits where the layout puts it, and no text of a label,
# button, check box or chip list entry is cut at those fixed sizes.
source "$(dirname "$0")/lib.sh"
e2e_begin layout_fit
e2e_start_xvfb
status=0
NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory "$E2E_GUI_PROBE" fit >"$E2E_ARTIFACTS/probe.out" 2>&1 || status=$?
cat "$E2E_ARTIFACTS/probe.out"
[ "$status" -eq 0 ] || e2e_fail "the layout does not fit (exit status $status)"
