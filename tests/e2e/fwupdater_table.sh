#!/usr/bin/env bash
# The updater's table choice, driven from a second process: beside a package whose section
# offers two table options (TableChoice=1) and a printer-sim that answers its identification,
# button 1009 is shown and enabled; it opens "Choose a Table", which lists both options with
# the tags read from their files, shows the printer's identification text and the selected
# option's description, follows a new selection, and closes on OK. A screenshot is kept.
# usage: fwupdater_table.sh FWUPDATER.EXE DRIVERSIDE.EXE PRINTER-SIM ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
updater=$1 ds=$2 sim=$3 out=$4
. "$here/fwupdater_lib.sh"
fw_setup fwtable

printer_id="VUMO TBL-54"
fw_start_sim 5 "$work/sim.log" --set "printer-id=$printer_id"
pkg="$work/pkg"
fw_package "$pkg" $'TableChoice=1\r\nTableOption1=t1.tbl|First table\r\nTableOption2=t2.tbl|Second table\r\n'
# Each tag: the 7 bytes that start 9 bytes before the file's end (model 54).
python3 - "$pkg" <<'PY'
import sys
d = sys.argv[1]
open(d + "/t1.tbl", "wb").write(bytes(range(200)) + b"TAGONE1" + b"XY")
open(d + "/t2.tbl", "wb").write(bytes(i % 251 for i in range(70000)) + b"TAG-TWO" + b"ZZ")
PY

tc="Choose a Table"
get() { wine "$ds" "$@" | tr -d '\r'; }
expect() {   # expect WHAT WANT DRIVERSIDE-ARGS...
    local what=$1 want=$2 got
    shift 2
    got=$(get "$@")
    [ "$got" = "$want" ] || e2e_fail "$what: \"$got\", expected \"$want\""
}

fw_open_ready "$ds" "$out/fwupdater-table.log" "$pkg/fwupdater.exe"
pid=$E2E_LAST_PID title=$FW_TITLE
expect "table button shown" "1" shown "$title" 1009
expect "table button enabled" "1" enabled "$title" 1009

wine "$ds" command "$title" 1009 || e2e_fail "table button"
wine "$ds" find "$tc" --timeout 20 >/dev/null || { tail -20 "$work/sim.log" >&2; e2e_fail "the table choice did not open"; }
expect "options" $'First table [TAGONE1]\nSecond table [TAG-TWO]' combo "$tc" 1211
expect "first selection" "First table [TAGONE1]" combo "$tc" 1211 --selected
expect "identification" "$printer_id" text "$tc" 1224
expect "description" "First table" text "$tc" 1225
expect "OK enabled" "1" enabled "$tc" 1
wine "$ds" select "$tc" 1211 1 || e2e_fail "selection"
expect "description after the selection" "Second table" text "$tc" 1225
sleep 1
e2e_screenshot "$out/fwupdater-table-1-choose.png"
wine "$ds" command "$tc" 1 || e2e_fail "OK"
wine "$ds" gone "$tc" --timeout 10 || e2e_fail "the table choice stayed open after OK"

kill -0 "$pid" 2>/dev/null || e2e_fail "fwupdater ended"
wine "$ds" command "$title" 2 || e2e_fail "close"
e2e_wait_exit "$pid" 15 || e2e_fail "fwupdater did not end after Close"
fw_stop_sims
grep -q ' garbage=0 ' "$work/sim.log" || { cat "$work/sim.log" >&2; e2e_fail "the printer saw garbage"; }
echo "fwupdater table choice e2e: ok"
