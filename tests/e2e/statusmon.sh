#!/usr/bin/env bash
# The status monitor driven by the driver side from a second process: a job record and
# progress messages fill the controls, the status line is translated from the driver
# directory's translation file, the window hides and shows as the records say, the
# temperature wait dialog opens and closes, hostile input leaves the program running,
# and OK ends it. Screenshots of each state are kept in the artifact folder.
# usage: statusmon.sh STATUSMON_EXE DRIVERSIDE_EXE ARTIFACT_DIR
set -u
statusmon=$1 ds=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
trap e2e_cleanup EXIT
mkdir -p "$out"

drv=$(e2e_driver_dir)
# The file name carries the user's language code; the same translations under each code.
for lang in eng ger frn spn ita jpn chs cht krn ara pol prt rus ido prs; do
    printf '[Printing_Status_Dialog]\r\nPrinting...=Impression en cours...\r\nTrying to re-connect to device...=Reconnexion...\r\n' \
        >"$drv/Vm${lang}e2e.ini"
done
# A hostile cleaning picture for model 39: sizes that no file of this length can hold.
e2e_bmp "$drv/clnFAQ.bmp" 2147483647 2147483647 24 54 16

title="Photo 1 :: USB001"
e2e_start "$out/statusmon-e2e.log" "$statusmon" -N "Photo 1" -PUSB001 -Ee2e
pid=$E2E_LAST_PID
alive() { kill -0 "$pid" 2>/dev/null || e2e_fail "statusmon ended: $*"; }
send() { wine "$ds" send "$title" "$@" | tr -d '\r'; }

wine "$ds" find "$title" --timeout 30 >/dev/null || e2e_fail "status window did not appear"
e2e_wait_visible "$ds" "$title" 1 || e2e_fail "status window stayed hidden at start"

# A job record: model 69, 2 pages, 3 copies, temperatures shown.
wine "$ds" record "$title" --printer "Photo 1" --port USB001 --info holiday.jpg --model 69 --planes 4 \
    --pages 2 --copies 3 --plane-time 10 --prepare 5 --show-progress 1 --show-temp 1 >/dev/null || e2e_fail "record"
e2e_wait_text "$ds" "$title" 1002 "holiday.jpg" || e2e_fail "info text"
e2e_wait_text "$ds" "$title" 1004 " 1 / 2" || e2e_fail "page counter"
e2e_wait_text "$ds" "$title" 1006 " 1 / 3" || e2e_fail "copy counter"
e2e_wait_text "$ds" "$title" 1014 "Photo 1" || e2e_fail "printer name"
e2e_wait_text "$ds" "$title" 1016 "USB001" || e2e_fail "port name"

[ "$(send 3 2)" = "0" ] || e2e_fail "page message result"
[ "$(send 4 3)" = "0" ] || e2e_fail "copy message result"
e2e_wait_text "$ds" "$title" 1004 " 2 / 2" || e2e_fail "page counter after message 3"
e2e_wait_text "$ds" "$title" 1006 " 3 / 3" || e2e_fail "copy counter after message 4"

send 7 2 >/dev/null
e2e_wait_text "$ds" "$title" 1018 "Impression en cours..." || e2e_fail "translated status line"
send 7 4 >/dev/null   # paused: the text stays
e2e_wait_text "$ds" "$title" 1018 "Impression en cours..." || e2e_fail "status text after a pause"
send 8 250 >/dev/null
e2e_wait_text "$ds" "$title" 1020 "80.0" || e2e_fail "temperature of model 69"
[ "$(wine "$ds" shown "$title" 1019 | tr -d '\r')" = "1" ] || e2e_fail "temperature label hidden"
send 23 57 >/dev/null
e2e_wait_text "$ds" "$title" 1010 "57" || e2e_fail "ribbon count"
e2e_screenshot "$out/e2e-01-printing.png"

send 20 3 >/dev/null
e2e_wait_text "$ds" "$title" 1018 "Reconnexion...3" || e2e_fail "relink text"
send 20 0 >/dev/null
e2e_wait_text "$ds" "$title" 1018 "Impression en cours..." || e2e_fail "status after relink"

# The temperature wait dialog: opens on 1002, a second request is ignored, closes on 9.
send 1002 $(( (80 << 16) | 40 )) >/dev/null
wine "$ds" find "Printer temperature" --timeout 5 >/dev/null || e2e_fail "wait dialog did not open"
send 8 45 >/dev/null
send 1002 $(( (80 << 16) | 40 )) >/dev/null
[ "$(wine "$ds" count "Printer temperature" | tr -d '\r')" = "1" ] || e2e_fail "a second wait dialog opened"
e2e_screenshot "$out/e2e-02-wait-temperature.png"
send 9 0 >/dev/null
wine "$ds" gone "Printer temperature" --timeout 5 || e2e_fail "wait dialog did not close on 9"

# An error request opens the error dialog; closing it answers the request with the choice
# (the whole error flow is tests/e2e/error_flow.sh).
wine "$ds" error "$title" 0x00080103 --timeout 60 >"$out/statusmon-error-choice.txt" 2>&1 &
errpid=$!
E2E_PIDS="$E2E_PIDS $errpid"
wine "$ds" find "Printer error" --timeout 20 >/dev/null || e2e_fail "error dialog did not open"
wine "$ds" close "Printer error" || e2e_fail "could not close the error dialog"
wait "$errpid" || e2e_fail "the error request got no answer"
grep -Eq '^choice [0-4]' "$out/statusmon-error-choice.txt" || e2e_fail "error result: $(cat "$out/statusmon-error-choice.txt")"
alive "after the error request"

# Hiding and showing.
send 6 >/dev/null
e2e_wait_visible "$ds" "$title" 0 || e2e_fail "job finished did not hide the window"
wine "$ds" record "$title" --printer "Photo 1" --port USB001 --model 69 --show-progress 1 >/dev/null
e2e_wait_visible "$ds" "$title" 1 || e2e_fail "a showing record did not show the window"
wine "$ds" record "$title" --printer "Photo 1" --port USB001 --model 39 --show-progress 0 >/dev/null
e2e_wait_visible "$ds" "$title" 0 || e2e_fail "a hiding record did not hide the window"
send 12 >/dev/null
e2e_wait_visible "$ds" "$title" 0 || e2e_fail "hidden window came back"

# Bad input: odd record sizes, a foreign dwData, operations nobody defined.
for size in 0 1 5000; do
    wine "$ds" record "$title" --size $size >/dev/null || e2e_fail "record of $size bytes not delivered"
    alive "after a record of $size bytes"
done
wine "$ds" record "$title" --dwdata 112 >/dev/null
for w in 0 2 999 4096 0x7fffffff; do
    [ "$(send $w 12345)" = "0" ] || e2e_fail "unknown operation $w did not answer 0"
done
alive "after unknown operations"

# The cleaning reminder of model 39 with its hostile picture opens, shows its text, closes.
wine "$ds" record "$title" --printer "Photo 1" --port USB001 --model 39 --show-progress 1 >/dev/null
wine "$ds" post "$title" 1001 || e2e_fail "cleaning request"
clean="Cleaning:  Photo 1"
wine "$ds" find "$clean" --timeout 10 >/dev/null || e2e_fail "cleaning reminder did not open"
alive "with the hostile picture"
e2e_screenshot "$out/e2e-03-cleaning.png"
wine "$ds" text "$clean" 1034 | grep -q "cleaning" || e2e_fail "cleaning text missing"
wine "$ds" command "$clean" 1 || e2e_fail "cleaning OK"
wine "$ds" gone "$clean" --timeout 5 || e2e_fail "cleaning reminder did not close"
alive "after the cleaning reminder"

wine "$ds" command "$title" 1 || e2e_fail "could not send OK"
e2e_wait_exit "$pid" 20 || e2e_fail "statusmon did not end after OK"
echo "statusmon e2e passed"
