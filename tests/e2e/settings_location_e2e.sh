#!/usr/bin/env bash
# Where the settings file lives, for a normal user: beside the program when the user can write
# its directory (a copy unpacked into a folder of the user's own), else in tarvik/ of the user's
# configuration directory (a system-wide install). Run as root, the test takes a throwaway
# user id, since root can write anywhere; run as a normal user, it makes the program's folder
# read-only instead.
source "$(dirname "$0")/lib.sh"
e2e_begin settings_location
# A normal user cannot remove what sits in a read-only folder.
trap 'chmod -R u+w "$E2E_SCRATCH" 2>/dev/null; e2e_cleanup' EXIT

e2e_as_normal_user 48271 # a user id for this test only
chmod 755 "$E2E_SCRATCH"
e2e_start_xvfb

defaults=$E2E_SCRATCH/defaults
printf '\xef\xbb\xbf\nChipSel = 0\nVerification = 1\n[PathHistory]\nCount = 0\n' >"$defaults"
by_hand=$E2E_SCRATCH/by-hand
printf 'ChipSel = 5\nVerification = 0\n[PathHistory]\nCount = 1\nPath_1 = /fw/a.bin\n' >"$by_hand"
saved_by_hand=$E2E_SCRATCH/saved-by-hand
printf '\xef\xbb\xbf\nChipSel = 5\nVerification = 0\n[PathHistory]\nCount = 1\nPath_1 = /fw/a.bin\n' >"$saved_by_hand"

# A copy of the program in DIR: the system's (the user cannot write DIR) or the user's own.
install_copy() {
    mkdir -p "$1"
    cp "$E2E_TARVIK" "$1/tarvik"
    if [ "$2" = own ]; then
        e2e_own "$1"
    else
        chmod 555 "$1" # the owner of a system folder is root; as a normal user, read-only does it
    fi
}

# Runs the program DIR/tarvik as the user with the environment given, and closes it.
run_as_user() {
    local dir=$1
    shift
    e2e_spawn tarvik "${E2E_USER[@]}" env -u XDG_CONFIG_HOME "$@" "$dir/tarvik"
    e2e_wait_window "Tarvik 1.0"
    e2e_close_window
    e2e_expect_exit 0
}

same() {
    cmp -s "$1" "$2" || e2e_fail "$3: $1 is not as expected"
}

home=$E2E_SCRATCH/home
xdg=$E2E_SCRATCH/xdg
mkdir -p "$home" "$xdg"
e2e_own "$home" "$xdg"

# 1. A system-wide install, no configuration directory yet: ~/.config/tarvik/ is made, owner only.
system=$E2E_SCRATCH/usr/bin
install_copy "$system" system
run_as_user "$system" HOME="$home"
same "$home/.config/tarvik/DFU_Setting.ini" "$defaults" "system install, first run"
for made in "$home/.config" "$home/.config/tarvik"; do
    [ "$(stat -c %a "$made")" = 700 ] || e2e_fail "$made was made with mode $(stat -c %a "$made"), not 700"
done
[ "$(ls -A "$system")" = tarvik ] || e2e_fail "something was written beside the system's program: $(ls -A "$system")"

# 2. The same install reads the file there: what it read comes back at exit.
cp "$by_hand" "$home/.config/tarvik/DFU_Setting.ini"
e2e_own "$home"
run_as_user "$system" HOME="$home"
same "$home/.config/tarvik/DFU_Setting.ini" "$saved_by_hand" "system install, second run"

# 3. XDG_CONFIG_HOME names the configuration directory.
run_as_user "$system" HOME="$home" XDG_CONFIG_HOME="$xdg"
same "$xdg/tarvik/DFU_Setting.ini" "$defaults" "system install with XDG_CONFIG_HOME"
same "$home/.config/tarvik/DFU_Setting.ini" "$saved_by_hand" "the other configuration directory"

# 4. A copy in a folder of the user's own keeps its file beside it and touches no other.
mine=$home/tarvik-1.0
install_copy "$mine" own
cp "$by_hand" "$mine/DFU_Setting.ini"
e2e_own "$mine"
run_as_user "$mine" HOME="$home" XDG_CONFIG_HOME="$xdg"
same "$mine/DFU_Setting.ini" "$saved_by_hand" "the user's own copy"
same "$xdg/tarvik/DFU_Setting.ini" "$defaults" "the configuration directory beside the user's copy"
same "$home/.config/tarvik/DFU_Setting.ini" "$saved_by_hand" "the home configuration beside the user's copy"
