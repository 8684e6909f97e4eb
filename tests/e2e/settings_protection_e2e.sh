#!/usr/bin/env bash
# What a save at exit must leave alone, tried as a normal user on a copy of the program in a
# folder of the user's own: a settings file that user may not read, one the user may not write
# (the user's own or another user's), one too large to be a settings file; and a settings file
# that is a symbolic link has its target rewritten, the link and the target's mode kept. Run as
# root, the test takes a throwaway user id, since root may read and write anything; run as a
# normal user, the cases with a file of another user are left out.
source "$(dirname "$0")/lib.sh"
e2e_begin settings_protection

e2e_as_normal_user 48272 # a user id for this test only
if [ -n "$E2E_THROWAWAY_UID" ]; then
    other() { chown root:root "$@"; }
else
    other() { return 1; }
fi
chmod 755 "$E2E_SCRATCH"
e2e_start_xvfb

bin=$E2E_SCRATCH/bin
home=$E2E_SCRATCH/home
mkdir -p "$bin" "$home"
cp "$E2E_TARVIK" "$bin/tarvik"
e2e_own "$bin" "$home"
settings=$bin/DFU_Setting.ini
good=$E2E_SCRATCH/good
printf '\xef\xbb\xbf\nChipSel = 5\nVerification = 0\n[PathHistory]\nCount = 1\nPath_1 = /fw/a.bin\n' >"$good"

run_as_user() {
    e2e_spawn tarvik "${E2E_USER[@]}" env -u XDG_CONFIG_HOME HOME="$home" "$bin/tarvik"
    e2e_wait_window "Tarvik 1.0"
    e2e_close_window
    e2e_expect_exit 0
}

# What a file is: its type, owner, mode, size and a checksum of its bytes.
what() {
    stat -c '%F %u %a %s' "$1"
    [ -L "$1" ] || [ ! -r "$1" ] || sha256sum <"$1"
}

# CASE NAME OWNER(own|other) MODE: the file as the start finds it, unchanged at exit.
unchanged() {
    local name=$1 owner=$2 mode=$3 before
    if [ "$owner" = other ] && ! other "$settings" 2>/dev/null; then
        echo "left out: $name (no other user to own the file)"
        rm -f "$settings"
        return
    fi
    chmod "$mode" "$settings"
    before=$(what "$settings")
    run_as_user
    [ "$(what "$settings")" = "$before" ] ||
        e2e_fail "$name: the file changed from \"$before\" to \"$(what "$settings")\""
    [ "$(ls -A "$bin")" = "$(printf 'DFU_Setting.ini\ntarvik')" ] ||
        e2e_fail "$name: other files beside the program: $(ls -A "$bin")"
    echo "unchanged: $name"
    rm -f "$settings"
}

cp "$good" "$settings" && e2e_own "$settings"
unchanged "another user's file, mode 000" other 000
cp "$good" "$settings" && e2e_own "$settings"
unchanged "the user's own file, mode 444" own 444
cp "$good" "$settings" && e2e_own "$settings"
unchanged "another user's file, mode 444" other 444
cp "$good" "$settings" && truncate -s $((16 * 1024 * 1024 + 1)) "$settings" && e2e_own "$settings"
unchanged "a valid file above 16 MiB" own 644

# A link to the file in a folder of its own: the target gets what the start read, in the
# program's format, and keeps its mode; the link stays.
shared=$E2E_SCRATCH/shared
mkdir -p "$shared"
printf 'ChipSel = 5\nVerification = 0\n[PathHistory]\nCount = 1\nPath_1 = /fw/a.bin\n' >"$shared/settings.ini"
chmod 640 "$shared/settings.ini"
ln -s ../shared/settings.ini "$settings"
e2e_own "$shared" "$settings"
chown -h "${E2E_THROWAWAY_UID:-$(id -u)}" "$settings" 2>/dev/null || true
run_as_user
[ "$(readlink "$settings")" = ../shared/settings.ini ] || e2e_fail "the link is gone: $(stat -c %F "$settings")"
cmp "$shared/settings.ini" "$good" || e2e_fail "the link's target was not rewritten"
[ "$(stat -c %a "$shared/settings.ini")" = 640 ] || e2e_fail "the target's mode is now $(stat -c %a "$shared/settings.ini")"
[ "$(ls -A "$shared")" = settings.ini ] || e2e_fail "other files beside the target: $(ls -A "$shared")"
echo "rewritten through the link"
