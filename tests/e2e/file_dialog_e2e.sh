#!/usr/bin/env bash
# The open-file dialog of the GTK layer: the firmware filter as the person sees it (".bin",
# ".epp", ".hex" and ".eep" in any letter case, then every file), the first filter chosen, the
# initial file selected (a relative one from the current directory), and what confirming or
# cancelling returns, a Cyrillic file name included.
source "$(dirname "$0")/lib.sh"
e2e_begin file_dialog
e2e_start_xvfb
mkdir "$E2E_SCRATCH/fw"
for name in a.bin B.BIN c.epp d.txt noext x.bin.bak e.hex F.EEP g.ihx image.Bin h.hex.txt прошивка.bin; do
    echo firmware >"$E2E_SCRATCH/fw/$name"
done
dir=$(cd "$E2E_SCRATCH" && pwd -P)
home=$dir/home # where GTK notes the files recently opened
mkdir -p "$home/.local/share"
status=0
(cd "$dir" && NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory HOME="$home" "$E2E_GUI_PROBE" dialog) \
    >"$E2E_ARTIFACTS/probe.out" 2>"$E2E_ARTIFACTS/probe.err" || status=$?
[ "$status" -eq 0 ] || e2e_fail "the probe ended with status $status (probe.err)"

firmware="Прошивки: a.bin B.BIN c.epp e.hex F.EEP image.Bin прошивка.bin"
every="Все файлы: a.bin B.BIN c.epp d.txt noext x.bin.bak e.hex F.EEP g.ihx image.Bin h.hex.txt прошивка.bin"
cat >"$E2E_SCRATCH/expected" <<END
dialog "fw/c.epp" filter 0 open
selected $dir/fw/c.epp
folder $dir/fw
* $firmware
  $every
returned "$dir/fw/c.epp"
dialog "fw/прошивка.bin" filter 0 open
selected $dir/fw/прошивка.bin
folder $dir/fw
* $firmware
  $every
returned "$dir/fw/прошивка.bin"
dialog "fw/a.bin" filter 0 cancel
selected $dir/fw/a.bin
folder $dir/fw
* $firmware
  $every
returned ""
dialog "" filter 1 cancel
folder $dir
  $firmware
* $every
returned ""
END
diff -u "$E2E_SCRATCH/expected" "$E2E_ARTIFACTS/probe.out" || e2e_fail "the dialogs did not offer or return what they should"
! grep -E 'CRITICAL|WARNING' "$E2E_ARTIFACTS/probe.err" || e2e_fail "GTK complained (probe.err)"
