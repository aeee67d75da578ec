#!/usr/bin/env bash
# Runs the Wine slice of the fault matrix: registers a model 54 printer interface in the
# prefix whose path opens printer-sim's pseudo-terminal, starts printer-sim (by PID, stopped
# at the end) and runs the Windows test program, which sets each cell's fault through the
# simulator's control port. Usage: fault_matrix_wine.sh TEST_EXE PRINTER_SIM
set -u
exe=$1 sim=$2
if [ -z "${WINEPREFIX:-}" ]; then
    echo "needs the wine session of scripts/test or scripts/wine-shell (WINEPREFIX)" >&2
    exit 1
fi
if [ ! -x "$sim" ]; then
    echo "SKIP: printer-sim (Linux) not built at $sim: build the linux-asan preset first"
    exit 77
fi

guid='{28d78fad-5a12-11d1-ae5b-0000f803a8c2}'
inst='USB\VID_0D16&PID_000B\SIMFM1'
iface="##?#USB#VID_0D16&PID_000B#SIMFM1#$guid"
classkey="HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses\\$guid"
enumkey="HKLM\\System\\CurrentControlSet\\Enum\\$inst"
link="$WINEPREFIX/dosdevices/usb#vid_0d16&pid_000b#simfm1#$guid"
work=$(mktemp -d /tmp/vumo-faults-wine.XXXXXX)
sim_pid=""

cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null
        wait "$sim_pid" 2>/dev/null
    fi
    timeout 60 wine reg delete "$classkey\\$iface" /f >/dev/null 2>&1
    timeout 60 wine reg delete "$enumkey" /f >/dev/null 2>&1
    rm -f "$link"
    rm -rf "$work"
}
trap cleanup EXIT
reg() { timeout 60 wine reg add "$@" /f >/dev/null 2>&1 || { echo "reg add $* failed" >&2; exit 1; }; }

# Interfaces an earlier test left in this throw-away prefix lead to pseudo-terminals that are
# gone: the updater's link must find this one first.
timeout 60 wine reg delete "$classkey" /f >/dev/null 2>&1
reg "$enumkey" /v ClassGUID /t REG_SZ /d '{36fc9e60-c465-11cf-8056-444553540000}'
reg "$classkey\\$iface" /v DeviceInstance /t REG_SZ /d "$inst"
reg "$classkey\\$iface\\#\\Control" /v Linked /t REG_DWORD /d 1

# The simulator's clock runs 20 times faster: a device that vanishes is back after 50 ms.
"$sim" --model 54 --no-tcp --control 0 --port-file "$work/ports" --pty "$link" --time-scale 20 \
    --set version=1.00 --set region=21 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 100); do
    [ -s "$work/ports" ] && [ -L "$link" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
done
if ! [ -s "$work/ports" ] || ! [ -L "$link" ]; then
    echo "printer-sim did not start:" >&2
    cat "$work/sim.log" >&2
    exit 1
fi
read -r _ ctl <"$work/ports"

# A cell that does not end within its bound is named by the program, which then ends (status
# 3, "resume at N"); the run goes on with the next cell in a new process, within the budget.
end=$(($(date +%s) + 380))
first=0 hung=0
while :; do
    left=$((end - $(date +%s)))
    [ $left -gt 0 ] || { echo "the Wine slice's budget of 380 s was spent" >&2; rc=1; break; }
    VUMO_FAULTS_FIRST=$first VUMO_SIM_CONTROL=$ctl VUMO_SIM_PATH="\\\\?\\usb#vid_0d16&pid_000b#simfm1#$guid" \
        timeout $left "$(dirname "$0")/../../../cmake/wine-run" "$exe" | tee "$work/run.log"
    rc=${PIPESTATUS[0]}
    next=$(sed -n 's/^resume at \([0-9]*\)\r\?$/\1/p' "$work/run.log" | tail -1)
    if [ $rc -eq 3 ] && [ -n "$next" ]; then
        hung=$((hung + 1)) first=$next
        continue
    fi
    break
done
if [ $hung -gt 0 ]; then
    echo "$hung cells did not end within their bound (named above)"
    rc=1
fi
[ $rc -ne 0 ] && { echo "--- printer-sim log" >&2; tail -n 40 "$work/sim.log" >&2; }
exit $rc
