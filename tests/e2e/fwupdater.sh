#!/usr/bin/env bash
# The firmware updater under wine, started by a calling program that owns a window: silent
# update and both version queries deliver their result messages in order. The printer is
# printer-sim on a pseudo-terminal, reached through the real device-interface enumeration
# (an interface registered in the prefix's registry) and CreateFileW on its path (a
# dosdevices link of that name pointing at the pseudo-terminal).
# usage: fwupdater.sh FWUPDATER.EXE UPDATER-CALLER.EXE PRINTER-SIM ARTIFACT_DIR DRIVERSIDE.EXE
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
updater=$1 caller=$2 sim=$3 artifacts=$4 driverside=$5
[ -n "${WINEPREFIX:-}" ] || e2e_fail "needs the wine session of scripts/test (WINEPREFIX)"
if [ ! -x "$sim" ]; then
    echo "SKIP: printer-sim (Linux) not built at $sim: build the linux-asan preset first"
    exit 77
fi
mkdir -p "$artifacts"

work=$(mktemp -d /tmp/vumo-fwupd-e2e.XXXXXX)
SIM_PID=""
stop_sim() {
    if [ -n "$SIM_PID" ]; then
        kill "$SIM_PID" 2>/dev/null
        wait "$SIM_PID" 2>/dev/null
        SIM_PID=""
    fi
}
cleanup() { stop_sim; e2e_cleanup; rm -rf "$work"; }
trap cleanup EXIT

GUID='{28d78fad-5a12-11d1-ae5b-0000f803a8c2}'
PID_HEX=000B                     # model 54
INSTANCE="USB\\VID_0D16&PID_$PID_HEX\\SIM1"
IFACE="##?#USB#VID_0D16&PID_$PID_HEX#SIM1#$GUID"
DEVLINK="$WINEPREFIX/dosdevices/usb#vid_0d16&pid_$(echo $PID_HEX | tr A-F a-f)#sim1#$GUID"

# The device interface of a USB printer, as the system registers it.
reg() { timeout 60 wine reg add "$@" /f >/dev/null 2>&1 || e2e_fail "reg add $*"; }
reg "HKLM\\System\\CurrentControlSet\\Enum\\$INSTANCE" /v ClassGUID /t REG_SZ /d '{36fc9e60-c465-11cf-8056-444553540000}'
reg "HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses\\$GUID\\$IFACE" /v DeviceInstance /t REG_SZ /d "$INSTANCE"
reg "HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses\\$GUID\\$IFACE\\#\\Control" /v Linked /t REG_DWORD /d 1

# image FILE PID_HEX WAIT_B VERSION: a main image with its header at 0x1040.
image() {
    python3 - "$@" <<'PY'
import sys
path, pid, wait_b, version = sys.argv[1], int(sys.argv[2], 16), int(sys.argv[3]), sys.argv[4].encode()
img = bytearray(0x3000)
for i in range(len(img)):
    img[i] = (i * 7) & 0xFF
img[0x1040:0x1040 + 15] = b"VM " + pid.to_bytes(2, "big") + b"\0" + (0).to_bytes(2, "big") + wait_b.to_bytes(2, "big") + b"\0" + version
open(path, "wb").write(img)
PY
}

# A program directory with the updater and, unless told otherwise, a package for model 54.
pkg="$work/pkg"
mkdir -p "$pkg"
cp "$updater" "$pkg/fwupdater.exe"
winexe=$(winepath -w "$pkg/fwupdater.exe" 2>/dev/null)
package() {   # package VERSION
    image "$pkg/main.bin" $PID_HEX 1 "$1"
    printf '[Package1]\r\nMainImage=main.bin\r\nModelName=M54\r\nMainWait=0\r\n' >"$pkg/FwPackage.ini"
}

start_sim() {   # start_sim VERSION [SETTINGS...]
    stop_sim
    local version=$1; shift
    local args=(--model 54 --no-tcp --no-control --pty "$DEVLINK" --set "version=$version" --set restart-seconds=1)
    local s
    for s in "$@"; do args+=(--set "$s"); done
    "$sim" "${args[@]}" >"$work/sim.log" 2>&1 &
    SIM_PID=$!
    local i
    for i in $(seq 1 50); do [ -L "$DEVLINK" ] && return 0; sleep 0.1; done
    cat "$work/sim.log" >&2
    e2e_fail "printer-sim did not make its pseudo-terminal"
}

# run_case NAME EXPECTED CALLER_ARGS...: the caller's lines must equal EXPECTED (one "\n"
# separated string).
cases=0
run_case() {
    local name=$1 expected=$2; shift 2
    local out="$artifacts/fwupdater-$name.txt"
    timeout 150 wine "$caller" --timeout 120 "$@" 2>"$work/caller.err" | tr -d '\r' >"$out"
    if [ "$(cat "$out")" != "$(printf "$expected")" ]; then
        echo "--- $name: expected" >&2; printf "$expected\n" >&2
        echo "--- got" >&2; cat "$out" "$work/caller.err" >&2
        [ -f "$work/sim.log" ] && { echo "--- printer-sim" >&2; tail -20 "$work/sim.log" >&2; }
        e2e_fail "$name"
    fi
    cases=$((cases + 1))
}

V1_10=$((0x010A0000))

# No settings file: nothing is read, no printer is asked.
run_case no-settings-silent 'A 100 0\nA 110 0\nA exit 0' "$winexe" -S -M54
run_case no-settings-query 'A 102 0\nA 103 0\nA exit 0' "$winexe" -QueryBoth

package 1.10
# Another model's package: the run stops before it opens any printer.
start_sim 1.10
run_case other-model 'A 100 0\nA 110 0\nA exit 0' "$winexe" -S -M69
stop_sim
grep -q 'exchanges=0 ' "$work/sim.log" ||
    { cat "$work/sim.log" >&2; e2e_fail "other-model: the printer was asked"; }

# Up to date: versions equal.
start_sim 1.10
run_case up-to-date 'A 100 1\nA 110 1\nA exit 0' "$winexe" -S -M54
run_case query-file "A 102 $V1_10\nA 103 0\nA exit 0" "$winexe" -queryfile
run_case query-both "A 102 $V1_10\nA 103 $V1_10\nA exit 0" "$winexe" -QueryBoth

# A second copy started while the first waits on its first message sends nothing and ends;
# a copy started after both ended runs normally.
run_case second-copy "B exit 0\nA 102 $V1_10\nA 103 $V1_10\nA exit 0" --second-copy "$winexe" -QueryBoth
run_case after-second-copy "A 102 $V1_10\nA 103 $V1_10\nA exit 0" "$winexe" -QueryBoth

# Updated: the printer runs 1.00, receives the package and comes back running 1.10.
start_sim 1.00
run_case updated 'A 101 0\nA 100 1\nA 110 11\nA exit 0' "$winexe" -S -M54
run_case updated-query "A 102 $V1_10\nA 103 $V1_10\nA exit 0" "$winexe" -QueryBoth
stop_sim
# Every frame the updater sent was one the printer understood.
grep -q ' garbage=0 ' "$work/sim.log" || { cat "$work/sim.log" >&2; e2e_fail "updated: the printer saw garbage"; }

# Interactive: the dialog runs until the user closes it, then UR_DONE 0.
out="$artifacts/fwupdater-interactive.txt"
wine "$caller" --timeout 60 "$winexe" 2>"$work/caller.err" | tr -d '\r' >"$out" &
CALLER_PID=$!
E2E_PIDS="$E2E_PIDS $CALLER_PID"
wine "$driverside" find "Firmware Updater" --timeout 20 >/dev/null || e2e_fail "interactive: no dialog"
e2e_screenshot "$artifacts/fwupdater-interactive.png"
wine "$driverside" command "Firmware Updater" 2 >/dev/null || e2e_fail "interactive: cannot close the dialog"
e2e_wait_exit "$CALLER_PID" 30 || e2e_fail "interactive: the updater did not end"
[ "$(cat "$out")" = "$(printf 'A 100 0\nA exit 0')" ] || { cat "$out" "$work/caller.err" >&2; e2e_fail "interactive"; }
cases=$((cases + 1))

# The same dialog for a German user: its texts come from the built-in translations.
LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 wine "$caller" --timeout 60 "$winexe" 2>"$work/caller.err" | tr -d '\r' >"$out" &
CALLER_PID=$!
E2E_PIDS="$E2E_PIDS $CALLER_PID"
wine "$driverside" find "Firmware-Aktualisierung" --timeout 20 >/dev/null || e2e_fail "german: no translated dialog"
e2e_wait_text "$driverside" "Firmware-Aktualisierung" 1001 "$(printf 'Es wurde kein Drucker zu diesem Paket gefunden.\nVerbinden Sie den Drucker per USB-Kabel und schalten Sie ihn ein.')" ||
    e2e_fail "german: status line not translated"
e2e_screenshot "$artifacts/fwupdater-interactive-ger.png"
# Its service dialogs speak German too (Ctrl and Shift in the top-left corner: the settings editor).
wine "$driverside" mouse "Firmware-Aktualisierung" 4 4 12 >/dev/null || e2e_fail "german: service click"
wine "$driverside" find "Einstellungen bearbeiten" --timeout 10 >/dev/null || e2e_fail "german: settings editor not translated"
[ "$(wine "$driverside" text "Einstellungen bearbeiten" 2 | tr -d '\r')" = "Abbrechen" ] || e2e_fail "german: Cancel not translated"
e2e_screenshot "$artifacts/fwupdater-settings-editor-ger.png"
wine "$driverside" command "Einstellungen bearbeiten" 2 >/dev/null || e2e_fail "german: cannot cancel the settings editor"
wine "$driverside" gone "Einstellungen bearbeiten" --timeout 10 || e2e_fail "german: the settings editor stayed open"
wine "$driverside" command "Firmware-Aktualisierung" 2 >/dev/null || e2e_fail "german: cannot close the dialog"
e2e_wait_exit "$CALLER_PID" 30 || e2e_fail "german: the updater did not end"
cases=$((cases + 1))

echo "fwupdater e2e: $cases cases passed"
