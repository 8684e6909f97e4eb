#!/usr/bin/env bash
# The drain of the GTK layer during a job: while a job blocks the program, the person clicks a
# button and the check box, presses a key, uncovers part of the window and asks it to close. A progress value shows at
# once without a drain; the drain then repaints the window and drops all that input, so after
# the job only what the person does next counts.
source "$(dirname "$0")/lib.sh"
e2e_begin drain
e2e_start_xvfb
steps=$E2E_SCRATCH/steps
mkdir "$steps"
out=$E2E_ARTIFACTS/probe.out
e2e_spawn probe "$E2E_GUI_PROBE" drain "$steps"
probe=$E2E_PID
e2e_wait_window "Tarvik probe"
e2e_wait_line "$out" ready

label="8 8 200 14" # where "Путь к файлу прошивки:" is drawn
first_line="8 132 200 14"
bar_shot() { e2e_screenshot "$1" window; }
e2e_until eval 'e2e_has_text "$(bar_shot before)" $label' || e2e_fail "the window was never painted"
# Whether the label looks in IMAGE as it did at first.
label_as_before() {
    local lx ly lw lh differ
    read -r lx ly lw lh <<<"$label"
    convert "$E2E_ARTIFACTS/before.png" -crop "${lw}x${lh}+${lx}+${ly}" +repage "$E2E_SCRATCH/a.png"
    convert "$1" -crop "${lw}x${lh}+${lx}+${ly}" +repage "$E2E_SCRATCH/b.png"
    differ=$(compare -metric AE "$E2E_SCRATCH/a.png" "$E2E_SCRATCH/b.png" null: 2>&1 || true)
    [ "$differ" = 0 ]
}

e2e_click_control WriteFlashButton
e2e_wait_line "$out" job

# The job blocks: everything now waits in the queue. The space would press the focused
# button, the click would untick the check box.
e2e_click_control WriteFlashButton
xdotool key space
e2e_click_control VerifyCheckBox
read -r x y _ _ < <(e2e_geometry)
e2e_spawn cover xmessage -geometry "300x50+$x+$y" -buttons "" "covering the window"
cover=$E2E_PID
e2e_until e2e_window_shown '^xmessage$' || e2e_fail "the covering window did not appear"
kill "$cover"
wait "$cover" 2>/dev/null || true
e2e_close_window
e2e_until eval '! e2e_window_shown "^xmessage\$"' || e2e_fail "the covering window stayed"
shot=$(bar_shot uncovered)
! label_as_before "$shot" || e2e_fail "the uncovered label kept its picture; the test proves nothing"
touch "$steps/input-sent"

e2e_wait_line "$out" "bar 30"
shot=$(bar_shot bar-30)
percent=$(e2e_bar_percent "$shot")
[ "$percent" -ge 25 ] && [ "$percent" -le 35 ] || e2e_fail "bar shows $percent % for 30 % (bar-30.png)"
! label_as_before "$shot" || e2e_fail "setting the bar took the pending events"
touch "$steps/bar-seen"

e2e_until grep -q '^drained ' "$out" || e2e_fail "the probe never finished its drain"
taken=$(sed -n 's/^drained //p' "$out")
[ "$taken" -ge 1 ] || e2e_fail "the drain took no event though input was waiting"
shot=$(bar_shot drained)
percent=$(e2e_bar_percent "$shot")
[ "$percent" -ge 65 ] && [ "$percent" -le 75 ] || e2e_fail "bar shows $percent % for 70 % (drained.png)"
e2e_has_text "$shot" $first_line || e2e_fail "the log line was not painted by the drain (drained.png)"
label_as_before "$shot" || e2e_fail "the uncovered label was not repainted by the drain (drained.png)"
touch "$steps/drain-seen"

# After the job: a click and a close request of its own, and nothing left over from before.
e2e_wait_line "$out" "job ended, check box 1"
e2e_click_control WriteFlashButton
e2e_wait_line "$out" "control 6"
e2e_close_window
E2E_PID=$probe
e2e_expect_exit 0
after=$(sed -n '/^job ended/,$p' "$out" | tail -n +2 | tr '\n' ';')
[ "$after" = "control 6;close;" ] || e2e_fail "events after the job: $after (expected the click and the close only)"
! grep -E 'CRITICAL|WARNING' "$out" || e2e_fail "GTK complained (probe.out)"
