# shellcheck shell=bash
# Helpers shared by the end-to-end tests. A test is a bash script tests/e2e/NAME_e2e.sh, named
# in the list of tests/e2e/CMakeLists.txt, that ctest runs with these variables set:
#   E2E_BUILD_DIR      the build tree
#   E2E_TARVIK         the tarvik program
#   E2E_CLOSE_REQUEST  the tool that asks a window to close like its close box
#   E2E_GUI_PROBE      a small program on the GTK GUI layer (see gui_probe.cpp)
#
# A test begins with
#   source "$(dirname "$0")/lib.sh"
#   e2e_begin NAME
# and everything it started is stopped and its scratch directory removed on every way out.
#
#   e2e_begin NAME               artifacts go to $E2E_ARTIFACTS (E2E_BUILD_DIR/e2e-artifacts/
#                                NAME, emptied first); $E2E_SCRATCH is a private scratch directory;
#                                $E2E_APP_DIR is where the test's own copy of tarvik will run from,
#                                so its DFU_Setting.ini is the test's alone (place one there before
#                                the start, read it after the end); $E2E_HOME is HOME for tarvik
#   e2e_fail MESSAGE             reports and ends the test with status 1
#   e2e_start_xvfb               a private X server on a free display number; sets DISPLAY
#   e2e_as_normal_user UID       for a test that needs a normal user's rights: run as root, it
#                                makes E2E_USER (an array) the command prefix that runs a command
#                                as the throwaway user id UID, or ends the test with SKIP where
#                                root cannot become another user; run as a normal user, E2E_USER
#                                stays empty. E2E_THROWAWAY_UID is UID, or empty then
#   e2e_own PATH...              gives the paths to the user E2E_USER runs as
#   e2e_spawn NAME CMD [ARG...]  starts a command in the background, output to
#                                $E2E_ARTIFACTS/NAME.out; sets E2E_PID; stopped at the end
#   e2e_start_tarvik [VAR=VALUE...]  starts $E2E_APP_DIR/tarvik (copied there the first time),
#                                or $E2E_TARVIK if the test has pointed that at a copy of its own,
#                                with that extra environment (for instance LD_LIBRARY_PATH=... and
#                                the simulator's variables) and HOME=$E2E_HOME; sets E2E_PID; its
#                                output goes to $E2E_ARTIFACTS/tarvik.out
#   e2e_wait_window [TITLE]      waits until a window of that exact title ("Tarvik 1.0" if none
#                                is given) is on the screen and painted; sets E2E_WINDOW
#   e2e_window_shown REGEX       whether a window whose title matches is on the screen
#   e2e_wait_line FILE TEXT      waits until FILE has a line that is exactly TEXT
#   e2e_click X Y                clicks at a position in the client area of E2E_WINDOW
#   e2e_click_control NAME       clicks a control of the main window at its fixed place: PathCombo,
#                                BrowseButton, ChipCombo, VerifyCheckBox, WriteFlashButton,
#                                WriteEepromButton, StartButton, ProgressBar, LogList
#   e2e_type_path TEXT           replaces the text of the path field with TEXT
#   e2e_geometry                 prints "X Y WIDTH HEIGHT" of E2E_WINDOW's client area
#   e2e_screenshot NAME [window] the whole screen, or with "window" only E2E_WINDOW's client
#                                area, into $E2E_ARTIFACTS/NAME.png; prints the file's path
#   e2e_bar_percent IMAGE        how much of the progress bar is filled, in percent, in a
#                                window screenshot of the main window
#   e2e_has_text IMAGE X Y W H   whether that rectangle of a window screenshot has dark pixels
#                                (text) on it
#   e2e_close_window             the close request of E2E_WINDOW, as its close box sends it
#   e2e_expect_exit STATUS       waits until the process E2E_PID has ended and checks its status
#
# Waits give up after E2E_WAIT seconds (30 unless set); they wait for something to happen and
# never judge how long it took.

set -euo pipefail

# The program's texts follow the locale: the tests see its default ones, so no setting names a
# language, whatever the machine has set; C.UTF-8 keeps UTF-8 for the Cyrillic file names. A
# test of another language names it for the program alone.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

: "${E2E_BUILD_DIR:?run the end-to-end tests through ctest}"
: "${E2E_TARVIK:?run the end-to-end tests through ctest}"
E2E_WAIT=${E2E_WAIT:-30}
E2E_BUILT_TARVIK=$E2E_TARVIK
E2E_PIDS=()

e2e_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

e2e_cleanup() {
    local pid
    for pid in "${E2E_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${E2E_PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    [ -n "${E2E_XVFB_PID:-}" ] && { kill "$E2E_XVFB_PID" 2>/dev/null || true; }
    [ -n "${E2E_XVFB_PID:-}" ] && { wait "$E2E_XVFB_PID" 2>/dev/null || true; }
    [ -n "${E2E_SCRATCH:-}" ] && rm -rf "$E2E_SCRATCH"
    return 0
}

e2e_begin() {
    E2E_NAME=$1
    E2E_ARTIFACTS=$E2E_BUILD_DIR/e2e-artifacts/$E2E_NAME
    rm -rf "$E2E_ARTIFACTS"
    mkdir -p "$E2E_ARTIFACTS"
    E2E_SCRATCH=$(mktemp -d)
    E2E_APP_DIR=$E2E_SCRATCH/tarvik-app
    E2E_HOME=$E2E_SCRATCH/tarvik-home
    trap e2e_cleanup EXIT
    trap 'exit 1' INT TERM HUP
    # A command that fails outside a check ends the test too; say which one.
    set -E
    trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
}

# Repeats a command until it succeeds or E2E_WAIT seconds have gone by.
e2e_until() {
    local deadline=$((SECONDS + E2E_WAIT))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

e2e_start_xvfb() {
    local number_file=$E2E_SCRATCH/display
    # The server picks a free display number itself and writes it to fd 3, so tests can run
    # side by side.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$number_file" >"$E2E_ARTIFACTS/xvfb.out" 2>&1 &
    E2E_XVFB_PID=$!
    e2e_until test -s "$number_file" || e2e_fail "Xvfb did not start (see xvfb.out)"
    DISPLAY=:$(head -n1 "$number_file")
    export DISPLAY
    unset XAUTHORITY
    e2e_until xdpyinfo >/dev/null 2>&1 || e2e_fail "display $DISPLAY does not answer"
}

e2e_spawn() {
    local name=$1
    shift
    # A bare X server has no session bus, for accessibility or for the settings GTK 3's file
    # dialog keeps: GTK would only complain about them.
    NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory "$@" >"$E2E_ARTIFACTS/$name.out" 2>&1 &
    E2E_PID=$!
    E2E_PIDS+=("$E2E_PID")
}

e2e_as_normal_user() {
    E2E_USER=()
    E2E_THROWAWAY_UID=""
    [ "$(id -u)" -eq 0 ] || return 0
    command -v setpriv >/dev/null || { echo "SKIP: root, and no setpriv to become a normal user"; exit 0; }
    # All the throwaway user may write is what the test gives it in the scratch directory.
    E2E_THROWAWAY_UID=$1
    E2E_USER=(setpriv --reuid="$1" --regid="$1" --clear-groups --)
    "${E2E_USER[@]}" true 2>/dev/null || { echo "SKIP: setpriv cannot change the user id here"; exit 0; }
}

e2e_own() {
    [ -z "$E2E_THROWAWAY_UID" ] || chown -R "$E2E_THROWAWAY_UID:$E2E_THROWAWAY_UID" "$@"
}

# tarvik keeps its settings beside itself, so every test runs a copy of its own (unless it
# points E2E_TARVIK at one it made); and a home of its own, so that nothing of the person
# running the tests is read or changed. It has the folders a person's home has: GTK's file
# dialog records its recently used files in ~/.local/share and warns when that is missing.
e2e_start_tarvik() {
    local program=$E2E_TARVIK
    if [ "$program" = "$E2E_BUILT_TARVIK" ]; then
        program=$E2E_APP_DIR/tarvik
        [ -x "$program" ] || { mkdir -p "$E2E_APP_DIR" && cp "$E2E_BUILT_TARVIK" "$program"; }
    fi
    mkdir -p "$E2E_HOME/.local/share"
    e2e_spawn tarvik env HOME="$E2E_HOME" XDG_CONFIG_HOME="$E2E_HOME/.config" "$@" "$program"
}

# Whether a window whose title matches the regular expression is on the screen.
e2e_window_shown() {
    [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)" ]
}

e2e_wait_window() {
    local title=${1:-Tarvik 1.0}
    local pattern
    pattern="^$(printf '%s' "$title" | sed 's/[][\.*^$()+?{}|]/\\&/g')\$"
    local deadline=$((SECONDS + E2E_WAIT))
    E2E_WINDOW=
    until [ -n "$E2E_WINDOW" ]; do
        if [ -n "${E2E_PID:-}" ] && ! kill -0 "$E2E_PID" 2>/dev/null; then
            e2e_fail "the program ended before its window \"$title\" appeared"
        fi
        [ $SECONDS -lt $deadline ] || e2e_fail "no window titled \"$title\""
        sleep 0.1
        E2E_WINDOW=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n1 || true)
    done
    e2e_until e2e_window_painted || e2e_fail "the window \"$title\" was never painted"
}

# Whether E2E_WINDOW has been painted: until then it is one flat colour (black under GTK 3).
e2e_window_painted() {
    local colours
    colours=$(import -window "$E2E_WINDOW" png:- 2>/dev/null | convert png:- -format '%k' info: 2>/dev/null) ||
        return 1
    [ "${colours:-0}" -gt 1 ]
}

e2e_wait_line() {
    e2e_until grep -qxF -- "$2" "$1" || e2e_fail "no line \"$2\" in $1"
}

e2e_click() {
    xdotool mousemove --window "$E2E_WINDOW" "$1" "$2" click 1
}

# Where a person clicks each control: its middle, and for the path field the text part, left
# of the drop-down button. From the window's fixed layout.
e2e_click_control() {
    case $1 in
    PathCombo) e2e_click 100 34 ;;
    BrowseButton) e2e_click 324 34 ;;
    ChipCombo) e2e_click 170 62 ;;
    VerifyCheckBox) e2e_click 244 60 ;;
    WriteFlashButton) e2e_click 54 88 ;;
    WriteEepromButton) e2e_click 174 88 ;;
    StartButton) e2e_click 292 88 ;;
    ProgressBar) e2e_click 172 116 ;;
    LogList) e2e_click 172 228 ;;
    *) e2e_fail "no control named $1" ;;
    esac
}

e2e_type_path() {
    e2e_click_control PathCombo
    xdotool key ctrl+a BackSpace
    xdotool type --delay 10 -- "$1"
}

e2e_geometry() {
    xwininfo -id "$E2E_WINDOW" | awk '
        /Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $NF }
        /^ *Height:/ { h = $NF }
        END { print x, y, w, h }'
}

e2e_screenshot() {
    local file=$E2E_ARTIFACTS/$1.png
    if [ "${2:-}" = window ]; then
        # import without a window would wait for someone to pick one with the mouse
        [ -n "${E2E_WINDOW:-}" ] || e2e_fail "no window to take a picture of"
        import -window "$E2E_WINDOW" "$file"
    else
        import -window root "$file"
    fi
    echo "$file"
}

e2e_bar_percent() {
    # The inner row of the bar, between its frame: filled is the highlight colour, which is
    # blue in GTK's own themes, against the grey trough.
    convert "$1" -crop 326x1+9+116 +repage -depth 8 txt:- |
        sed -n 's/^[0-9]*,[0-9]*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        awk '{ all++; if ($3 - $1 > 40) filled++ }
             END { printf "%d\n", all ? (100 * filled + all / 2) / all : 0 }'
}

e2e_has_text() {
    local darkest
    darkest=$(convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace gray \
        -format '%[fx:minima]' info:)
    awk -v d="$darkest" 'BEGIN { exit !(d < 0.4) }'
}

e2e_close_window() {
    "$E2E_CLOSE_REQUEST" "$E2E_WINDOW" || e2e_fail "could not send the close request"
}

e2e_expect_exit() {
    local expected=$1 status=0
    e2e_until eval '! kill -0 "$E2E_PID" 2>/dev/null' ||
        e2e_fail "process $E2E_PID still runs"
    wait "$E2E_PID" || status=$?
    [ "$status" -eq "$expected" ] || e2e_fail "exit status $status, expected $expected"
}
