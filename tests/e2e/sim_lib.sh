# Helpers for GUI tests that talk to printer-sim: start it on free ports, send control
# commands, stop it by its PID; install a printer in the prefix whose TCP/IP port leads to it.

SIM_PID="" SIM_PORT="" SIM_CTL="" SIM_PORTFILE=""

sim_start() {   # sim_start PRINTER_SIM LOGFILE ARGS... ; sets SIM_PORT and SIM_CTL
    local sim=$1 log=$2 i
    shift 2
    SIM_PORTFILE=$(mktemp /tmp/vumo-sim-ports.XXXXXX)
    "$sim" "$@" --port-file "$SIM_PORTFILE" >"$log" 2>&1 &
    SIM_PID=$!
    for i in $(seq 1 100); do
        [ -s "$SIM_PORTFILE" ] && break
        kill -0 "$SIM_PID" 2>/dev/null || { cat "$log" >&2; return 1; }
        sleep 0.1
    done
    read -r SIM_PORT SIM_CTL <"$SIM_PORTFILE"
    [ -n "$SIM_PORT" ] && [ -n "$SIM_CTL" ]
}

sim_ctl() {   # sim_ctl COMMAND... : prints the reply line
    local line
    exec 3<>"/dev/tcp/127.0.0.1/$SIM_CTL" || return 1
    printf '%s\n' "$*" >&3
    # A simulator that took the connection but never answers does not hold the test.
    IFS= read -r -t 10 line <&3 || { exec 3<&-; return 1; }
    exec 3<&-
    printf '%s\n' "${line%$'\r'}"
}

sim_stop() {
    if [ -n "$SIM_PID" ]; then
        kill "$SIM_PID" 2>/dev/null
        wait "$SIM_PID" 2>/dev/null
    fi
    SIM_PID=""
    [ -n "$SIM_PORTFILE" ] && rm -f "$SIM_PORTFILE"
    SIM_PORTFILE=""
}

# e2e_install_tcp_printer ADD_PRINTER_EXE NAME DRIVER PORT: the printer in the prefix's
# spooler, its port the standard TCP/IP port IP_127.0.0.1 with printer-sim's port number.
e2e_install_tcp_printer() {
    local addp=$1 name=$2 driver=$3 port=$4
    wine "$addp" "$name" "$driver" >/dev/null || return 1
    local key="HKLM\\System\\CurrentControlSet\\Control\\Print\\Printers\\$name"
    wine reg add "$key" /v Port /d IP_127.0.0.1 /f >/dev/null 2>&1 || return 1
    wine reg add "$key" /v "Printer Driver" /d "$driver" /f >/dev/null 2>&1 || return 1
    local pk='HKLM\SYSTEM\CurrentControlSet\Control\Print\Monitors\Standard TCP/IP Port\Ports\IP_127.0.0.1'
    wine reg add "$pk" /v IPAddress /d 127.0.0.1 /f >/dev/null 2>&1 || return 1
    wine reg add "$pk" /v PortNumber /t REG_DWORD /d "$port" /f >/dev/null 2>&1
}
