#!/usr/bin/env bash
# Closing the updater's dialog at every moment of an interactive run with auto-close (-A) and
# NoRestartWait: from a second process, Close (IDCANCEL) and the close box (WM_CLOSE) are sent
# every few tenths of a second from the press of Update until the program has ended, through
# the secondary image, the countdown, the main image, the worker's last calls and the closing
# message box. The run is refused to close while it runs, the dialog stays up as long as the
# closing box is open, the box is shown once, and after its OK the program ends by itself with
# exit code 0 and nothing reported on its error output.
# usage: fwupdater_close.sh FWUPDATER.EXE DRIVERSIDE.EXE PRINTER-SIM ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
updater=$1 ds=$2 sim=$3 out=$4
. "$here/fwupdater_lib.sh"
fw_setup fwclose

fw_start_sim 3 "$work/sim.log" --reply-delay-ms 200
pkg="$work/pkg"
fw_package "$pkg" $'MainWait=0\r\nNoRestartWait=1\r\nSecondaryImageOn=1\r\nSecondaryPart0=sec0.bin\r\nSecondaryPart1=sec1.bin\r\nSecondaryImage=sec2.bin\r\nSecondaryWait=0\r\n'
python3 - "$pkg" <<'PY'
import sys
for name, size in (("sec0.bin", 3000), ("sec1.bin", 2000), ("sec2.bin", 3000)):
    img = bytearray((i * 11 + 5) & 0xFF for i in range(size))
    img[0x40:0x40 + 15] = b"VM " + (0x000B).to_bytes(2, "big") + b"\0" + (0).to_bytes(2, "big") + (1).to_bytes(2, "big") + b"\0" + b"S1.0"
    open(sys.argv[1] + "/" + name, "wb").write(img)
PY

log="$out/fwupdater-close.log"
fw_open_ready "$ds" "$log" "$pkg/fwupdater.exe" -A
pid=$E2E_LAST_PID title=$FW_TITLE
box="Firmware Updater - Finished"

# Update first (posted before any close, so the run is marked before the first close arrives).
wine "$ds" command "$title" 1 || e2e_fail "button 1"
# The closer: both kinds of close, alternately, until the program is gone; it notes the most
# closing boxes it ever saw at once and whether the dialog vanished while a box was up.
closer_log="$work/closer.txt"
(
    most=0 early=0
    while kill -0 "$pid" 2>/dev/null; do
        wine "$ds" command "$title" 2 >/dev/null 2>&1
        # The dialog first, then the boxes: a box still there after the dialog was seen gone
        # outlived it (the other order would catch the dialog closing after the box's OK).
        shown=$(wine "$ds" visible "$title" 2>/dev/null | tr -d '\r')
        boxes=$(wine "$ds" count "$box" 2>/dev/null | tr -d '\r')
        [ "${boxes:-0}" -gt "$most" ] && most=$boxes
        [ "${boxes:-0}" -gt 0 ] && [ "$shown" != "1" ] && early=1
        wine "$ds" close "$title" >/dev/null 2>&1
        sleep 0.2
    done
    echo "most=$most early=$early" >"$closer_log"
) &
closer=$!

status_from() { # status_from PREFIX SECONDS: waits until the status line starts with PREFIX
    local i status=""
    for i in $(seq 1 $(($2 * 10))); do
        kill -0 "$pid" 2>/dev/null || e2e_fail "the program ended while waiting for \"$1\" (last status \"$status\")"
        status=$(wine "$ds" text "$title" 1001 | tr -d '\r')
        case "$status" in "$1"*) return 0 ;; esac
        sleep 0.1
    done
    e2e_fail "status \"$status\", expected it to start with \"$1\""
}
status_from "Sending the secondary image." 30
status_from "The main image follows in seconds: " 60
status_from "Updating the firmware." 30
[ "$(wine "$ds" visible "$title" | tr -d '\r')" = "1" ] || e2e_fail "the dialog went away during the run"

# The closing box: the auto-close and every close sent meanwhile wait for it.
wine "$ds" find "$box" --timeout 120 >/dev/null || { tail -20 "$work/sim.log" >&2; e2e_fail "no closing message box"; }
sleep 2
kill -0 "$pid" 2>/dev/null || e2e_fail "the program ended while its closing box was up"
[ "$(wine "$ds" visible "$title" | tr -d '\r')" = "1" ] || e2e_fail "the dialog closed under its closing box"
e2e_screenshot "$out/fwupdater-close-finished-box.png"
wine "$ds" command "$box" 1 || e2e_fail "OK on the closing box"

# The program ends by itself, cleanly.
rc=""
for i in $(seq 1 200); do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        rc=$?
        break
    fi
    sleep 0.1
done
[ -n "$rc" ] || e2e_fail "the program did not end after the closing box"
E2E_PIDS=""
wait "$closer"
cat "$closer_log"
[ "$rc" = "0" ] || { cat "$log" >&2; e2e_fail "exit code $rc"; }
grep -q 'most=1 ' "$closer_log" || e2e_fail "the closing box was not shown exactly once: $(cat "$closer_log")"
grep -q 'early=0' "$closer_log" || e2e_fail "the dialog was gone while its closing box was up"
if grep -Eiq 'exception|page fault|heap|backtrace' "$log"; then cat "$log" >&2; e2e_fail "the program reported a fault"; fi
fw_stop_sims
grep -q ' garbage=0 ' "$work/sim.log" || { cat "$work/sim.log" >&2; e2e_fail "the printer saw garbage"; }
echo "fwupdater close e2e: ok"
