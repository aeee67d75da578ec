# Helpers of the updater's dialog tests under wine: printer-sims of model 54 behind
# registered device interfaces, and a package for that model beside a copy of the program.

# fw_setup NAME: what every test with simulated printers needs first: the wine session and
# printer-sim (without it the test is skipped), the artifact folder $out, a work folder
# ($work) and the clean-up at the end (printers, programs, interfaces, the work folder).
# Uses $sim and $out of the test.
fw_setup() {
    [ -n "${WINEPREFIX:-}" ] || e2e_fail "needs the wine session of scripts/test (WINEPREFIX)"
    if [ ! -x "$sim" ]; then
        echo "SKIP: printer-sim (Linux) not built at $sim: build the linux-asan preset first"
        exit 77
    fi
    mkdir -p "$out"
    work=$(mktemp -d "/tmp/vumo-$1-e2e.XXXXXX")
    trap fw_cleanup EXIT
}
fw_cleanup() { fw_stop_sims; e2e_cleanup; fw_unregister; rm -rf "$work"; }

FW_GUID='{28d78fad-5a12-11d1-ae5b-0000f803a8c2}'
FW_SIM_PIDS=""
FW_KEYS=()

fw_reg() { timeout 60 wine reg add "$@" /f >/dev/null 2>&1 || e2e_fail "reg add $*"; }

# fw_start_sim SERIAL LOG [PRINTER-SIM ARGS...]: registers the interface USB\VID_0D16&PID_000B\SIM<SERIAL>, starts
# printer-sim (firmware 1.00) on the pseudo-terminal its path opens; sets FW_PATH to the path.
fw_start_sim() {
    local serial=$1 log=$2 i
    shift 2
    # Interfaces an earlier test left in this throw-away prefix lead to pseudo-terminals that
    # are gone: only this test's printers are registered.
    [ ${#FW_KEYS[@]} -eq 0 ] &&
        timeout 60 wine reg delete "HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses\\$FW_GUID" /f >/dev/null 2>&1
    local inst="USB\\VID_0D16&PID_000B\\SIM$serial"
    local iface="##?#USB#VID_0D16&PID_000B#SIM$serial#$FW_GUID"
    local link="$WINEPREFIX/dosdevices/usb#vid_0d16&pid_000b#sim$serial#$FW_GUID"
    fw_reg "HKLM\\System\\CurrentControlSet\\Enum\\$inst" /v ClassGUID /t REG_SZ /d '{36fc9e60-c465-11cf-8056-444553540000}'
    fw_reg "HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses\\$FW_GUID\\$iface" /v DeviceInstance /t REG_SZ /d "$inst"
    fw_reg "HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses\\$FW_GUID\\$iface\\#\\Control" /v Linked /t REG_DWORD /d 1
    FW_KEYS+=("HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses\\$FW_GUID\\$iface" "HKLM\\System\\CurrentControlSet\\Enum\\$inst")
    "$sim" --model 54 --no-tcp --no-control --pty "$link" --set version=1.00 --set restart-seconds=1 "$@" >"$log" 2>&1 &
    FW_SIM_PIDS="$FW_SIM_PIDS $!"
    for i in $(seq 1 50); do [ -L "$link" ] && break; sleep 0.1; done
    [ -L "$link" ] || e2e_fail "printer-sim $serial did not make its pseudo-terminal"
    FW_PATH="\\\\?\\usb#vid_0d16&pid_000b#sim$serial#$FW_GUID"
}

fw_stop_sims() {
    local p
    for p in $FW_SIM_PIDS; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    FW_SIM_PIDS=""
}

# fw_unregister: removes the interfaces this test registered.
fw_unregister() {
    local k
    for k in "${FW_KEYS[@]}"; do timeout 60 wine reg delete "$k" /f >/dev/null 2>&1; done
    FW_KEYS=()
}

# fw_open_ready DS LOG EXE [ARGS...]: starts the updater (with its command-line ARGS), waits for its window and for the printer of
# FW_PATH to be ready for the update; sets FW_TITLE, FW_READY (the ready text) and the pid in
# E2E_LAST_PID.
fw_open_ready() {
    local ds=$1 log=$2 exe=$3
    shift 3
    FW_TITLE="Firmware Updater"
    FW_READY=$(printf '%s\n%s' "The printer is ready for the update." "Press Update to start.")
    e2e_start "$log" "$exe" "$@"
    wine "$ds" find "$FW_TITLE" --timeout 30 >/dev/null || e2e_fail "updater window did not appear"
    if ! e2e_wait_text "$ds" "$FW_TITLE" 1001 "$FW_READY" 30; then
        # The printer was not seen yet when the window opened: announce it as plugging it in does.
        echo "note: the printer was not found when the window opened; announcing its arrival" >&2
        wine "$ds" devchange "$FW_TITLE" 0x8000 interface "$FW_PATH" >/dev/null
        e2e_wait_text "$ds" "$FW_TITLE" 1001 "$FW_READY" 30 || e2e_fail "ready text"
    fi
}

# fw_package DIR SETTINGS: the program, a main image of version 1.10 for model 54 and the
# settings file (section 1 holds MainImage, ModelName and SETTINGS, CR LF separated).
fw_package() {
    local dir=$1 settings=$2
    mkdir -p "$dir"
    cp "$updater" "$dir/fwupdater.exe"
    python3 - "$dir/main.bin" <<'PY'
import sys
img = bytearray((i * 7) & 0xFF for i in range(0x60000))  # seven blocks: the bar moves part-way
img[0x1040:0x1040 + 15] = b"VM " + (0x000B).to_bytes(2, "big") + b"\0" + (0).to_bytes(2, "big") + (1).to_bytes(2, "big") + b"\0" + b"1.10"
open(sys.argv[1], "wb").write(img)
PY
    printf '[Package1]\r\nMainImage=main.bin\r\nModelName=M54\r\n%s' "$settings" >"$dir/FwPackage.ini"
}

# A package (fw_package) that also carries a secondary image of three parts of the given
# sizes, the first with its header at 0x40, sent before the main image without extra waits.
# usage: fw_secondary_package DIR SIZE0 SIZE1 SIZE2
fw_secondary_package() {
    local dir=$1
    fw_package "$dir" $'MainWait=0\r\nNoRestartWait=1\r\nSecondaryImageOn=1\r\nSecondaryPart0=sec0.bin\r\nSecondaryPart1=sec1.bin\r\nSecondaryImage=sec2.bin\r\nSecondaryWait=0\r\n'
    python3 - "$dir" "$2" "$3" "$4" <<'PY'
import sys
for name, size in (("sec0.bin", int(sys.argv[2])), ("sec1.bin", int(sys.argv[3])), ("sec2.bin", int(sys.argv[4]))):
    img = bytearray((i * 11 + 5) & 0xFF for i in range(size))
    img[0x40:0x40 + 15] = b"VM " + (0x000B).to_bytes(2, "big") + b"\0" + (0).to_bytes(2, "big") + (1).to_bytes(2, "big") + b"\0" + b"S1.0"
    open(sys.argv[1] + "/" + name, "wb").write(img)
PY
}
