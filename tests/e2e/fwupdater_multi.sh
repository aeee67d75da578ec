#!/usr/bin/env bash
# Multi-printer mode of the updater's dialog, driven from a second process: two printer-sims
# of model 54 behind two registered device interfaces, both connected when the program
# starts: each gets a worker (the status counts 2 with text 131), a repeated arrival of a
# running printer starts none, Close is refused with a text on the status line, both printers
# are updated, the count falls to 0 and the outcome list shows each printer's model, identity,
# port, versions and result; a printer arriving then that does not answer is not touched, its
# long result shown whole; Close then ends the program.
# usage: fwupdater_multi.sh FWUPDATER.EXE DRIVERSIDE.EXE PRINTER-SIM ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
updater=$1 ds=$2 sim=$3 out=$4
. "$here/fwupdater_lib.sh"
fw_setup fwmulti

paths=()
for n in 3 4; do
    fw_start_sim $n "$work/sim$n.log"
    paths+=("$FW_PATH")
done
pkg="$work/pkg"
fw_package "$pkg" $'MainWait=6\r\nMultiPrinter=1\r\n'

title="Firmware Updater"
e2e_start "$out/fwupdater-multi.log" "$pkg/fwupdater.exe"
pid=$E2E_LAST_PID
wine "$ds" find "$title" --timeout 30 >/dev/null || e2e_fail "updater window did not appear"
e2e_wait_text "$ds" "$title" 1 "Automatic" 20 || e2e_fail "button 1 caption in multi-printer mode"
[ "$(wine "$ds" enabled "$title" 1 | tr -d '\r')" = "0" ] || e2e_fail "button 1 enabled in multi-printer mode"
[ "$(wine "$ds" shown "$title" 1005 | tr -d '\r')" = "0" ] || e2e_fail "printer version shown in multi-printer mode"

# Both printers were connected at the start: both are updated without a plug event.
e2e_wait_text "$ds" "$title" 1001 "2 printers being updated" 30 || e2e_fail "two workers for the printers present at the start"
[ "$(wine "$ds" shown "$title" 1018 | tr -d '\r')" = "1" ] || e2e_fail "outcome list hidden in multi-printer mode"
[ "$(wine "$ds" shown "$title" 1002 | tr -d '\r')" = "1" ] || e2e_fail "animation hidden while the workers run"
# A repeated arrival of a printer whose worker runs starts no other worker.
[ "$(wine "$ds" devchange "$title" 0x8000 interface "${paths[0]}" | tr -d '\r')" = "1" ] || e2e_fail "repeated arrival"
e2e_screenshot "$out/fwupdater-multi-1-two-workers.png"
# Close is refused while the workers run (each waits six seconds for its printer's restart),
# and the status line says so.
wine "$ds" command "$title" 2 || e2e_fail "close during the workers"
e2e_wait_text "$ds" "$title" 1001 "The printers are still being updated: the updater can be closed when they are done." 5 ||
    e2e_fail "the refused close was not shown"
kill -0 "$pid" 2>/dev/null || e2e_fail "Close ended the program while workers ran"
# No service dialog opens beside running workers.
wine "$ds" mouse "$title" 2 2 8 || e2e_fail "service click during the workers"
sleep 1
[ "$(wine "$ds" count "Package Settings - Package1" | tr -d '\r')" = "0" ] || e2e_fail "a service dialog opened while workers ran"
e2e_wait_text "$ds" "$title" 1001 "0 printer(s) being updated" 120 || e2e_fail "workers did not end"
# The stopped animation leaves no frame behind.
[ "$(wine "$ds" shown "$title" 1002 | tr -d '')" = "0" ] || e2e_fail "the stopped animation is still shown"
# One line per printer: model, identity, port (the path without its prefix and interface
# class), version before and after, result.
rows=$(wine "$ds" rows "$title" 1018 | tr -d '\r' | tr 'A-Z' 'a-z' | sort)
want=$(for p in "${paths[@]}"; do
    port=$(printf '%s' "$p" | sed -e 's/^\\\\?\\//' -e 's/#{.*$//')
    printf 'M54\tVUMO SIM\t%s\t1.00\t1.10\tupdated\n' "$port"
done | tr 'A-Z' 'a-z' | sort)
[ "$rows" = "$want" ] || e2e_fail "outcome list: \"$rows\", expected \"$want\""
# A printer that arrives now and does not answer (its printer-sim gone) is not touched, and its
# result, longer than the result column was first made for, is shown whole: no version or result
# of the list ends in an ellipsis (columns 3 to 5).
fw_start_sim 5 "$work/sim5.log"
sim5=${FW_SIM_PIDS##* }
kill "$sim5" && wait "$sim5" 2>/dev/null
[ "$(wine "$ds" devchange "$title" 0x8000 interface "$FW_PATH" | tr -d '\r')" = "1" ] || e2e_fail "arrival of printer 5"
for i in $(seq 1 100); do
    [ "$(wine "$ds" rows "$title" 1018 | tr -d '\r' | grep -c .)" = "3" ] && break
    sleep 0.3
done
third=$(wine "$ds" rows "$title" 1018 | tr -d '\r' | grep 'pid_000b#sim5')
case "$third" in
    *$'\t'"not touched: not answering") ;;
    *) e2e_fail "printer 5's outcome: \"$third\"" ;;
esac
clipped=$(wine "$ds" rows "$title" 1018 --clipped | tr -d '\r' | awk -F '\t' '$2 >= 3')
[ -z "$clipped" ] || e2e_fail "outcomes wider than their column (row, column, text, need > width): $clipped"
sleep 1
e2e_screenshot "$out/fwupdater-multi-2-done.png"
wine "$ds" command "$title" 2 || e2e_fail "close"
e2e_wait_exit "$pid" 20 || e2e_fail "fwupdater did not end after Close"
# Both printers took the download, and every frame was one they understood.
fw_stop_sims
for n in 3 4; do
    cp "$work/sim$n.log" "$out/fwupdater-multi-sim$n.log"
    grep -q ' garbage=0 ' "$work/sim$n.log" || e2e_fail "printer $n saw garbage"
    grep -q 'exchanges=0 ' "$work/sim$n.log" && e2e_fail "printer $n was never asked"
done
echo "fwupdater multi-printer e2e: ok"
