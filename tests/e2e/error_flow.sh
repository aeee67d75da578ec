#!/usr/bin/env bash
# The device error flow driven from a second process: statusmon.exe runs for a printer that
# is installed in the prefix and whose TCP/IP port leads to printer-sim; the driver side
# sends a job record and an error request and waits for the answer; this script reads the
# error dialog, works through it as a user would, and checks the recovery commands that
# reached printer-sim byte for byte and the choice the driver side got back.
#  1. roll printer (model 35), paper jam: the picture walkthrough step by step, the cut
#     option with the cover still open (warning, then cut), another choice, OK.
#  2. card printer (model 20) holding an older job: the cancel-older-job choice; the
#     printer is told to drop the job and the driver side gets 1.
#  3. roll printer that stops answering just before the cut: after its relink gives up the
#     "Warning" box says the printer does not answer; Cancel ends without any cut frame;
#     once it answers again, OK cuts (the cut option is still chosen).
# Screenshots of each dialog state go to the artifact folder.
# usage: error_flow.sh STATUSMON_EXE DRIVERSIDE_EXE ADD_PRINTER_EXE PRINTER_SIM ARTIFACT_DIR
set -u
statusmon=$1 ds=$2 addp=$3 sim=$4 out=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/sim_lib.sh"
[ -x "$sim" ] || e2e_fail "printer-sim not found at $sim (build the linux-asan preset first)"
trap 'e2e_cleanup; sim_stop' EXIT
mkdir -p "$out"
err_title="Printer error"
# The walkthrough pictures live in the printer-driver directory.
cp "$here"/../../resources/pictures/FAPjam*.bmp "$(e2e_driver_dir)/"

# open_roll_jam CASE SIM-ARGS...: printer-sim as a roll printer (model 35) with a paper jam,
# statusmon for it, and the driver side's error request waiting in the background for the
# choice (in $out/choice-CASE.txt); sets title, pid and dspid and waits for the dialog.
open_roll_jam() {
    local case=$1
    shift
    sim_start "$sim" "$out/printer-sim-$case.log" --model 35 --set jam=0x000500 "$@"
    e2e_install_tcp_printer "$addp" "Vumo FAP" "Vumo Series FAP" "$SIM_PORT" || e2e_fail "$case: printer not installed"
    title="Vumo FAP :: IP_127.0.0.1"
    e2e_start "$out/statusmon-$case.log" "$statusmon" -N "Vumo FAP" -PIP_127.0.0.1 -Efap
    pid=$E2E_LAST_PID
    wine "$ds" find "$title" --timeout 30 >/dev/null || e2e_fail "$case: status window did not appear"
    wine "$ds" record "$title" --printer "Vumo FAP" --port IP_127.0.0.1 --model 35 --job 3 --show-progress 1 \
        >/dev/null || e2e_fail "$case: record"
    wine "$ds" error "$title" 0x00000500 --timeout 500 >"$out/choice-$case.txt" 2>&1 &
    dspid=$!
    E2E_PIDS="$E2E_PIDS $dspid"
    wine "$ds" find "$err_title" --timeout 30 >/dev/null || e2e_fail "$case: error dialog did not open"
}

run_case_roll() {
    local title pid dspid
    open_roll_jam roll --set cut-busy=2
    e2e_wait_text "$ds" "$err_title" 1044 "Vumo FAP :: IP_127.0.0.1" || e2e_fail "dialog header"
    wine "$ds" text "$err_title" 1021 | grep -q "Paper jam" || e2e_fail "message: $(wine "$ds" text "$err_title" 1021)"
    # The picture walkthrough has started: choices and OK hidden, step 1 shown.
    [ "$(shown 1037)$(shown 1038)$(shown 1)$(shown 1028)$(shown 1029)$(shown 1022)$(shown 1023)" = "1100000" ] ||
        e2e_fail "walkthrough controls: next $(shown 1037), text $(shown 1038), OK $(shown 1), choices $(shown 1028)$(shown 1029), steps $(shown 1022)$(shown 1023)"
    wine "$ds" text "$err_title" 1038 | grep -q "^Step 1" || e2e_fail "step 1 text: $(wine "$ds" text "$err_title" 1038)"
    e2e_screenshot "$out/error-01-jam-step1.png"
    local step
    for step in 2 3 4 5 6; do
        wine "$ds" click "$err_title" 1037 || e2e_fail "next step $step"
        sleep 0.5
        e2e_screenshot "$out/error-0$step-jam-step$step.png"
    done
    [ "$(shown 1039)$(shown 1040)" = "11" ] || e2e_fail "walkthrough option not shown at step 6"

    # The user cuts with the cover still open: the warning asks to close it first.
    sim_ctl set jam 0 >/dev/null
    sim_ctl set cover 1 >/dev/null
    sim_ctl history-clear >/dev/null
    wine "$ds" click "$err_title" 1040 || e2e_fail "cut option"
    wine "$ds" click "$err_title" 1037 || e2e_fail "end of walkthrough"
    wine "$ds" find "Warning" --timeout 20 >/dev/null || e2e_fail "no warning with the cover open"
    sleep 0.5
    e2e_screenshot "$out/error-07-cut-warning.png"
    sim_ctl set cover 0 >/dev/null
    wine "$ds" command "Warning" 1 || e2e_fail "warning OK"
    e2e_wait_shown 1 1 20 || e2e_fail "OK did not come back after the cut"
    e2e_screenshot "$out/error-08-walkthrough-done.png"
    local frames
    frames=$(sim_ctl frames)
    echo "$frames" >"$out/frames-roll.txt"
    # Status (cover open: alert 0x0406), then 0x0301/2 before the next status read, the
    # 0x0301/2 before the cut, the cut and the busy polls.
    expect_frames "$frames" "A5.00.03.50.04.00 A5.00.03.50.04.06 A5.00.04.50.03.01.02 A5.00.03.50.04.00 A5.00.04.50.03.01.02 A5.00.03.50.E0.29 A5.00.03.50.04.00" ||
        e2e_fail "recovery frames: $frames"

    # The second choice, then OK: the cut option cuts once more, the choice goes back.
    wine "$ds" click "$err_title" 1029 || e2e_fail "second choice"
    [ "$(wine "$ds" checked "$err_title" 1029 | tr -d '\r')" = "1" ] || e2e_fail "second choice not checked"
    e2e_screenshot "$out/error-09-choice.png"
    sim_ctl history-clear >/dev/null
    wine "$ds" command "$err_title" 1 || e2e_fail "OK"
    wait "$dspid"
    grep -q "^choice 1" "$out/choice-roll.txt" || e2e_fail "driver side got: $(cat "$out/choice-roll.txt")"
    frames=$(sim_ctl frames)
    expect_frames "$frames" "A5.00.03.50.04.00 A5.00.04.50.03.01.02 A5.00.03.50.E0.29" || e2e_fail "OK frames: $frames"
    kill -0 "$pid" 2>/dev/null || e2e_fail "statusmon ended after the error"
    e2e_wait_exists "$ds" "$title" || e2e_fail "status window gone"
    wine "$ds" command "$title" 1 >/dev/null
    e2e_wait_exit "$pid" 20 || e2e_fail "statusmon did not end after OK"
    sim_stop
}

run_case_card() {
    sim_start "$sim" "$out/printer-sim-card.log" --model 20 --job 5:3 --job 7:3
    e2e_install_tcp_printer "$addp" "Vumo Card" "Vumo Model M20" "$SIM_PORT" || e2e_fail "card printer not installed"
    local title="Vumo Card :: IP_127.0.0.1"
    e2e_start "$out/statusmon-card.log" "$statusmon" -N "Vumo Card" -PIP_127.0.0.1 -Efal
    local pid=$E2E_LAST_PID
    wine "$ds" find "$title" --timeout 30 >/dev/null || e2e_fail "card status window did not appear"
    wine "$ds" record "$title" --printer "Vumo Card" --port IP_127.0.0.1 --model 20 --job 4 --fw-job 7 \
        --show-progress 1 >/dev/null || e2e_fail "card record"
    wine "$ds" error "$title" 0x00000400 --timeout 300 >"$out/choice-card.txt" 2>&1 &
    local dspid=$!
    E2E_PIDS="$E2E_PIDS $dspid"
    wine "$ds" find "$err_title" --timeout 30 >/dev/null || e2e_fail "card error dialog did not open"
    e2e_wait_text "$ds" "$err_title" 1044 "Vumo Card :: IP_127.0.0.1" || e2e_fail "card dialog header"
    [ "$(shown 1028)$(shown 1029)$(shown 1030)$(shown 1043)" = "1111" ] || e2e_fail "card choices not all shown"
    wine "$ds" text "$err_title" 1043 | grep -qi "older" || e2e_fail "no cancel-older-job choice: $(wine "$ds" text "$err_title" 1043)"
    e2e_screenshot "$out/error-10-card-older-job.png"
    sim_ctl history-clear >/dev/null
    wine "$ds" click "$err_title" 1030 || e2e_fail "third choice"
    wine "$ds" command "$err_title" 1 || e2e_fail "card OK"
    wait "$dspid"
    grep -q "^choice 1" "$out/choice-card.txt" || e2e_fail "card driver side got: $(cat "$out/choice-card.txt")"
    local frames
    frames=$(sim_ctl frames)
    echo "$frames" >"$out/frames-card.txt"
    expect_frames "$frames" "A5.00.04.50.03.01.01 A5.00.03.50.04.00" || e2e_fail "cancel frames: $frames"
    kill -0 "$pid" 2>/dev/null || e2e_fail "statusmon ended after the card error"
    wine "$ds" command "$title" 1 >/dev/null
    e2e_wait_exit "$pid" 20 || e2e_fail "card statusmon did not end after OK"
    sim_stop
}

run_case_stall() {
    local title pid dspid step
    open_roll_jam stall
    for step in 2 3 4 5 6; do
        wine "$ds" click "$err_title" 1037 || e2e_fail "stall: next step $step"
        sleep 0.3
    done
    [ "$(shown 1040)" = "1" ] || e2e_fail "stall: walkthrough option not shown at step 6"
    wine "$ds" click "$err_title" 1040 || e2e_fail "stall: cut option"

    # The printer takes every request from now on and answers none.
    sim_ctl set jam 0 >/dev/null
    sim_ctl stall on >/dev/null || e2e_fail "stall: printer-sim refused the stall"
    sim_ctl history-clear >/dev/null
    wine "$ds" click "$err_title" 1037 || e2e_fail "stall: end of walkthrough"
    # The status read, then the relink, give up after their time limits (about two minutes).
    wine "$ds" find "Warning" --timeout 240 >/dev/null || e2e_fail "stall: no warning for a printer that does not answer"
    sleep 0.5
    e2e_screenshot "$out/error-11-stall-warning.png"
    local warning
    warning=$(wine "$ds" text "Warning" 65535 | tr -d '\r')
    echo "$warning" >"$out/warning-stall.txt"
    case "$warning" in
        *"The printer does not answer."*) ;;
        *) e2e_fail "stall: the warning does not say the printer does not answer: $warning" ;;
    esac
    wine "$ds" command "Warning" 2 || e2e_fail "stall: warning Cancel"
    e2e_wait_shown 1 1 60 || e2e_fail "stall: OK did not come back after Cancel"
    local frames
    frames=$(sim_ctl frames)
    echo "$frames" >"$out/frames-stall.txt"
    case " $frames " in
        *" A5.00.03.50.E0.29 "* | *" A5.00.04.50.03.01.02 "*) e2e_fail "stall: cut sent to a printer that did not answer: $frames" ;;
    esac
    expect_frames "$frames" "A5.00.03.50.04.00" || e2e_fail "stall: no status read: $frames"

    # Back again: OK cuts, as the cut option is still chosen.
    sim_ctl stall off >/dev/null
    sim_ctl history-clear >/dev/null
    wine "$ds" command "$err_title" 1 || e2e_fail "stall: OK"
    wait "$dspid"
    grep -q "^choice 0" "$out/choice-stall.txt" || e2e_fail "stall: driver side got: $(cat "$out/choice-stall.txt")"
    frames=$(sim_ctl frames)
    expect_frames "$frames" "A5.00.03.50.04.00 A5.00.04.50.03.01.02 A5.00.03.50.E0.29" ||
        e2e_fail "stall: OK frames once the printer answers: $frames"
    wine "$ds" command "$title" 1 >/dev/null
    e2e_wait_exit "$pid" 20 || e2e_fail "stall: statusmon did not end after OK"
    sim_stop
}

shown() { wine "$ds" shown "$err_title" "$1" | tr -d '\r'; }
e2e_wait_shown() {   # ID 0|1 SECONDS
    local i
    for i in $(seq 1 $(($3 * 10))); do
        [ "$(shown "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}
e2e_wait_exists() { wine "$1" find "$2" --timeout 5 >/dev/null; }
# expect_frames ACTUAL "F1 F2 ...": the frames appear in this order (others may lie between).
expect_frames() {
    local actual=" $1 " f rest
    rest=$actual
    for f in $2; do
        case "$rest" in
            *" $f "*) rest=${rest#*" $f "}; rest=" $rest" ;;
            *) echo "frame $f missing (in order)" >&2; return 1 ;;
        esac
    done
    return 0
}

run_case_roll
run_case_card
run_case_stall
echo "error flow e2e passed"
