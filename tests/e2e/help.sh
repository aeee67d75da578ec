#!/usr/bin/env bash
# The error dialog's Help button under wine: for each case the dialog starts the Windows
# directory's hh.exe on the help file of the model extension, in the person's language, with
# the topic of the model; hh.exe opens the compiled file (its window carries the file's title).
# Wine has no HTML engine here, so the pages themselves are checked by tests/unit/helpgen.
# usage: help.sh STATUSMON_EXE DRIVERSIDE_EXE HELP_DIR ARTIFACT_DIR (exit 77: no help files built)
set -u
statusmon=$1 ds=$2 help=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
trap e2e_cleanup EXIT
mkdir -p "$out"
[ -e "$help/vmengFAP.chm" ] || { echo "SKIP: no help files in $help (build the linux-asan preset first)"; exit 77; }

drv=$(e2e_driver_dir)
cp "$help"/vm*.chm "$drv/"
# A German book under the German name: the dialog must pick it for a German user.
cp "$help/vmengFAP.chm" "$drv/vmgerFAP.chm"
dir='C:\windows\system32\spool\drivers\x64\3'

# The hh.exe processes of this prefix: "PID ARG1" each (wine shows the Windows program's
# arguments as the process's arguments, padded with empty ones).
hh_processes() {
    local p args
    for p in $(pgrep -f '^C:\\windows\\hh\.exe'); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
        args=$(tr '\0' '\n' <"/proc/$p/cmdline" | grep -v '^$' | sed -n 2p)
        [ "$(tr '\0' '\n' <"/proc/$p/cmdline" | grep -vc '^$')" -eq 2 ] || args="$args (more arguments)"
        echo "$p $args"
    done
}

n=0 failed=0
# locale, model extension, model, expected argument, title of the hh window
while IFS='|' read -r locale ext model want title; do
    [ -n "$locale" ] || continue
    n=$((n + 1))
    if [ "$locale" != C.UTF-8 ] && ! locale -a 2>/dev/null | grep -qi "^${locale%%.*}\.utf-\?8$"; then
        echo "SKIP $n: locale $locale not installed"; continue
    fi
    name="Help $n $ext"
    header="$name :: USB001"
    LC_ALL=$locale e2e_start "$out/help-$n.log" "$statusmon" -N "$name" -PUSB001 -E"$ext"
    pid=$E2E_LAST_PID
    fail() { echo "FAIL $n ($ext, model $model, $locale): $*"; failed=$((failed + 1)); }
    if ! wine "$ds" find "$header" --timeout 30 >/dev/null; then fail "status window"; continue; fi
    wine "$ds" record "$header" --printer "$name" --port USB001 --model "$model" --show-progress 1 >/dev/null
    # 0x00080104 ("Ribbon mismatch") offers the support link, so Help is shown.
    wine "$ds" error "$header" 0x00080104 --timeout 60 >/dev/null 2>&1 &
    errpid=$!
    E2E_PIDS="$E2E_PIDS $errpid"
    if ! wine "$ds" find "Printer error" --timeout 20 >/dev/null; then fail "error dialog"; continue; fi
    [ "$(wine "$ds" shown "Printer error" 1027 | tr -d '\r')" = 1 ] || fail "Help is hidden"
    before=$(hh_processes)
    wine "$ds" click "Printer error" 1027
    got=""
    for i in $(seq 1 50); do
        got=$(hh_processes | grep -vxF "$before" | head -1)
        [ -n "$got" ] && break
        sleep 0.1
    done
    [ "${got#* }" = "$want" ] || fail "hh.exe started with \"${got#* }\", expected \"$want\""
    if wine "$ds" find "$title" --timeout 10 >/dev/null; then
        [ "$n" = 1 ] && e2e_screenshot "$out/help-window.png"
        wine "$ds" close "$title"
    else
        fail "no help window \"$title\""
    fi
    wine "$ds" close "Printer error"
    wait "$errpid" 2>/dev/null
    wine "$ds" command "$header" 1 >/dev/null
    e2e_wait_exit "$pid" 20 || fail "statusmon did not end on OK"
    [ -z "${got%% *}" ] || e2e_wait_exit "${got%% *}" 10 || fail "hh.exe did not end when its window closed"
done <<CASES
C.UTF-8|FAP|35|$dir\\vmengFAP.chm::/Error_Message_and_Solution.htm|Vumo FAP printers: error messages and solutions
C.UTF-8|FAL|20|$dir\\vmengFAL.chm::/Error_Message_and_Solution.htm|Vumo FAL printers: error messages and solutions
C.UTF-8|M03|3|$dir\\vmengM03.chm::/vumofaeen/troubleshooting.htm|Vumo M03 printers: error messages and solutions
C.UTF-8|FAH|10|$dir\\vmengFAH.chm::/vumofaeen/troubleshooting.htm|Vumo FAH printers: error messages and solutions
de_DE.UTF-8|FAP|35|$dir\\vmgerFAP.chm::/Error_Message_and_Solution.htm|Vumo FAP printers: error messages and solutions
CASES
echo "help: $((n - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
