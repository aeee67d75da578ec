#!/usr/bin/env bash
# Smoke test: statusmon.exe starts with -N/-P, a second process finds its window by the
# title "<printer> :: <port>", OK ends the process; a screenshot is kept with the output.
# usage: smoke.sh STATUSMON_EXE DRIVERSIDE_EXE ARTIFACT_DIR
set -u
statusmon=$1 driverside=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
trap e2e_cleanup EXIT
mkdir -p "$out"

title="Photo 1 :: USB001"
e2e_start "$out/smoke-statusmon.log" "$statusmon" -N "Photo 1" -PUSB001 -Eabc
pid=$E2E_LAST_PID

wine "$driverside" find "$title" --timeout 30 || e2e_fail "status window \"$title\" did not appear"
# The modal run shows the window once the program is idle.
for i in $(seq 1 50); do
    [ "$(wine "$driverside" visible "$title" | tr -d '\r')" = "1" ] && break
    sleep 0.1
done
[ "$(wine "$driverside" visible "$title" | tr -d '\r')" = "1" ] || e2e_fail "status window stayed hidden"
e2e_screenshot "$out/smoke-status-dialog.png"
[ -s "$out/smoke-status-dialog.png" ] || e2e_fail "no screenshot"
echo "screenshot: $out/smoke-status-dialog.png"

kill -0 "$pid" 2>/dev/null || e2e_fail "statusmon ended before OK"
wine "$driverside" command "$title" 1 || e2e_fail "could not send OK"
e2e_wait_exit "$pid" 20 || e2e_fail "statusmon did not end after OK"
echo "statusmon ended after OK"
