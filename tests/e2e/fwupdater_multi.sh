#!/usr/bin/env bash
# Multi-printer mode of the updater's dialog, driven from a second process: two printer-sims
# of model 54 behind two registered device interfaces; arrival broadcasts of both start one
# worker each (the status counts 2 with text 131), a repeated arrival of a running printer
# starts none, both printers are updated and the count falls to 0; Close then ends the
# program.
# usage: fwupdater_multi.sh FWUPDATER.EXE DRIVERSIDE.EXE PRINTER-SIM ARTIFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
updater=$1 ds=$2 sim=$3 out=$4
[ -n "${WINEPREFIX:-}" ] || e2e_fail "needs the wine session of scripts/test (WINEPREFIX)"
if [ ! -x "$sim" ]; then
    echo "SKIP: printer-sim (Linux) not built at $sim: build the linux-asan preset first"
    exit 77
fi
mkdir -p "$out"
work=$(mktemp -d /tmp/vumo-fwmulti-e2e.XXXXXX)
SIM_PIDS=""
cleanup() {
    local p
    for p in $SIM_PIDS; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    e2e_cleanup
    rm -rf "$work"
}
trap cleanup EXIT

GUID='{28d78fad-5a12-11d1-ae5b-0000f803a8c2}'
reg() { timeout 60 wine reg add "$@" /f >/dev/null 2>&1 || e2e_fail "reg add $*"; }
paths=()
for n in 3 4; do
    inst="USB\\VID_0D16&PID_000B\\SIM$n"
    iface="##?#USB#VID_0D16&PID_000B#SIM$n#$GUID"
    link="$WINEPREFIX/dosdevices/usb#vid_0d16&pid_000b#sim$n#$GUID"
    reg "HKLM\\System\\CurrentControlSet\\Enum\\$inst" /v ClassGUID /t REG_SZ /d '{36fc9e60-c465-11cf-8056-444553540000}'
    reg "HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses\\$GUID\\$iface" /v DeviceInstance /t REG_SZ /d "$inst"
    reg "HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses\\$GUID\\$iface\\#\\Control" /v Linked /t REG_DWORD /d 1
    "$sim" --model 54 --no-tcp --no-control --pty "$link" --set version=1.00 --set restart-seconds=1 >"$work/sim$n.log" 2>&1 &
    SIM_PIDS="$SIM_PIDS $!"
    for i in $(seq 1 50); do [ -L "$link" ] && break; sleep 0.1; done
    [ -L "$link" ] || e2e_fail "printer-sim $n did not make its pseudo-terminal"
    paths+=("\\\\?\\usb#vid_0d16&pid_000b#sim$n#$GUID")
done

pkg="$work/pkg"
mkdir -p "$pkg"
cp "$updater" "$pkg/fwupdater.exe"
python3 - "$pkg/main.bin" <<'PY'
import sys
img = bytearray((i * 7) & 0xFF for i in range(0x3000))
img[0x1040:0x1040 + 15] = b"VM " + (0x000B).to_bytes(2, "big") + b"\0" + (0).to_bytes(2, "big") + (1).to_bytes(2, "big") + b"\0" + b"1.10"
open(sys.argv[1], "wb").write(img)
PY
printf '[Package1]\r\nMainImage=main.bin\r\nModelName=M54\r\nMainWait=6\r\nMultiPrinter=1\r\n' >"$pkg/FwPackage.ini"

title="Firmware Updater"
e2e_start "$out/fwupdater-multi.log" "$pkg/fwupdater.exe"
pid=$E2E_LAST_PID
wine "$ds" find "$title" --timeout 30 >/dev/null || e2e_fail "updater window did not appear"
e2e_wait_text "$ds" "$title" 1 "Automatic" 20 || e2e_fail "button 1 caption in multi-printer mode"
[ "$(wine "$ds" enabled "$title" 1 | tr -d '\r')" = "0" ] || e2e_fail "button 1 enabled in multi-printer mode"
[ "$(wine "$ds" shown "$title" 1005 | tr -d '\r')" = "0" ] || e2e_fail "printer version shown in multi-printer mode"

for p in "${paths[@]}"; do
    [ "$(wine "$ds" devchange "$title" 0x8000 interface "$p" | tr -d '\r')" = "1" ] || e2e_fail "arrival of $p"
done
# A repeated arrival of a printer whose worker runs starts no other worker.
[ "$(wine "$ds" devchange "$title" 0x8000 interface "${paths[0]}" | tr -d '\r')" = "1" ] || e2e_fail "repeated arrival"
e2e_wait_text "$ds" "$title" 1001 "2 printers being updated" 30 || e2e_fail "two workers"
e2e_screenshot "$out/fwupdater-multi-1-two-workers.png"
# Close is refused while the workers run (each waits six seconds for its printer's restart).
wine "$ds" command "$title" 2 || e2e_fail "close during the workers"
sleep 0.5
kill -0 "$pid" 2>/dev/null || e2e_fail "Close ended the program while workers ran"
e2e_wait_text "$ds" "$title" 1001 "0 printer being updated" 120 || e2e_fail "workers did not end"
e2e_screenshot "$out/fwupdater-multi-2-done.png"
wine "$ds" command "$title" 2 || e2e_fail "close"
e2e_wait_exit "$pid" 20 || e2e_fail "fwupdater did not end after Close"
# Both printers took the download, and every frame was one they understood.
for p in $SIM_PIDS; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
SIM_PIDS=""
for n in 3 4; do
    cp "$work/sim$n.log" "$out/fwupdater-multi-sim$n.log"
    grep -q ' garbage=0 ' "$work/sim$n.log" || e2e_fail "printer $n saw garbage"
    grep -q 'exchanges=0 ' "$work/sim$n.log" && e2e_fail "printer $n was never asked"
done
echo "fwupdater multi-printer e2e: ok"
