#!/usr/bin/env bash
# An interactive update in the updater's dialog, driven from a second process: the dialog
# opens beside a package for model 54 and shows the model, the package's and the printer's
# versions (printer-sim on a pseudo-terminal behind the registered device interface), reports
# the printer's loss when it is unplugged and finds it again when it returns; button
# 1 starts the update (the secondary image, ten seconds of countdown, the main image), Close
# is refused while it runs (a progress bar shows the current file), and the closing message box
# ends the run; the printer then runs
# the package's version. Screenshots of each state are kept.
# usage: fwupdater_update.sh FWUPDATER.EXE DRIVERSIDE.EXE PRINTER-SIM ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
updater=$1 ds=$2 sim=$3 out=$4
. "$here/fwupdater_lib.sh"
fw_setup fwdlg

# Slow replies keep the run long enough to watch it and to press Close during it.
fw_start_sim 2 "$work/sim.log" --reply-delay-ms 300
pkg="$work/pkg"
fw_secondary_package "$pkg" 6000 3000 5000

fw_open_ready "$ds" "$out/fwupdater-update.log" "$pkg/fwupdater.exe"
pid=$E2E_LAST_PID title=$FW_TITLE ready=$FW_READY
e2e_wait_text "$ds" "$title" 1004 "1.10" || e2e_fail "package version"
e2e_wait_text "$ds" "$title" 1005 "1.00" || e2e_fail "printer version"
[ -n "$(wine "$ds" text "$title" 1003 | tr -d '\r')" ] || e2e_fail "model text"
[ "$(wine "$ds" enabled "$title" 1 | tr -d '\r')" = "1" ] || e2e_fail "button 1 disabled with a printer"
sleep 1
e2e_screenshot "$out/fwupdater-update-1-ready.png"

# Unplugged while idle: the loss is reported, button 1 is disabled and the printer's version
# cleared; plugged in again, the printer is detected and ready once more.
[ "$(wine "$ds" devchange "$title" 0x8004 interface "$FW_PATH" | tr -d '\r')" = "1" ] || e2e_fail "removal broadcast"
lost="$(printf '%s\n%s ' "No printer for this package was found." "Connect the printer with its USB cable and switch it on.")"
e2e_wait_text "$ds" "$title" 1001 "$lost" 10 || e2e_fail "the loss was not reported"
[ "$(wine "$ds" enabled "$title" 1 | tr -d '\r')" = "0" ] || e2e_fail "button 1 enabled after the loss"
e2e_wait_text "$ds" "$title" 1005 "" || e2e_fail "the printer's version stayed after the loss"
e2e_screenshot "$out/fwupdater-update-1b-unplugged.png"
[ "$(wine "$ds" devchange "$title" 0x8000 interface "$FW_PATH" | tr -d '\r')" = "1" ] || e2e_fail "arrival broadcast"
e2e_wait_text "$ds" "$title" 1001 "$ready" 30 || e2e_fail "ready text after the printer came back"
e2e_wait_text "$ds" "$title" 1005 "1.00" || e2e_fail "printer version after the printer came back"
[ "$(wine "$ds" enabled "$title" 1 | tr -d '\r')" = "1" ] || e2e_fail "button 1 disabled after the printer came back"

wine "$ds" command "$title" 1 || e2e_fail "button 1"
# While the update runs, Close does nothing and both buttons are disabled.
for i in $(seq 1 50); do
    [ "$(wine "$ds" enabled "$title" 2 | tr -d '\r')" = "0" ] && break
    sleep 0.1
done
[ "$(wine "$ds" enabled "$title" 2 | tr -d '\r')" = "0" ] || e2e_fail "Close stayed enabled after button 1"
# status_from PREFIX SECONDS: waits until the status line starts with PREFIX; keeps it in $status.
status_from() {
    local i
    for i in $(seq 1 $(($2 * 10))); do
        status=$(wine "$ds" text "$title" 1001 | tr -d '\r')
        case "$status" in "$1"*) return 0 ;; esac
        sleep 0.1
    done
    e2e_fail "status \"$status\", expected it to start with \"$1\""
}
# The secondary image goes first; ten seconds count down before the main image.
status_from "Sending the secondary image." 30
status_from "The main image follows in seconds: " 60
echo "$status" >"$out/fwupdater-update-countdown.txt"
e2e_screenshot "$out/fwupdater-update-2-countdown.png"
status_from "Updating the firmware." 30
echo "$status" >"$out/fwupdater-update-running.txt"
# The progress bar of the current file and its label are shown while the run lasts.
[ "$(wine "$ds" shown "$title" 1016 | tr -d '\r')" = "1" ] || e2e_fail "no progress bar during the download"
e2e_wait_text "$ds" "$title" 1017 "Current file:" || e2e_fail "progress bar label"
e2e_screenshot "$out/fwupdater-update-3-running.png"
wine "$ds" command "$title" 2 || e2e_fail "close during the run"
sleep 1
kill -0 "$pid" 2>/dev/null || e2e_fail "Close ended the program during the update"
[ "$(wine "$ds" count "$title" | tr -d '\r')" = "1" ] || e2e_fail "the dialog went away during the update"

# The closing message box ends the run; OK on it closes the dialog.
box="Firmware Updater - Finished"
wine "$ds" find "$box" --timeout 120 >/dev/null || { tail -20 "$work/sim.log" >&2; e2e_fail "no closing message box"; }
sleep 1
e2e_screenshot "$out/fwupdater-update-4-finished.png"
wine "$ds" command "$box" 1 || e2e_fail "OK on the closing box"
e2e_wait_exit "$pid" 20 || e2e_fail "the dialog did not close after the closing box"
fw_stop_sims
grep -q ' garbage=0 ' "$work/sim.log" || { cat "$work/sim.log" >&2; e2e_fail "the printer saw garbage"; }
echo "fwupdater update e2e: ok"
