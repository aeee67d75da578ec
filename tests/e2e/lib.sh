# Helpers for GUI tests under wine: start a Windows program in the background, wait for it
# to end with a bound, and stop it by PID on every exit path.

E2E_PIDS=""

e2e_start() {   # e2e_start LOGFILE PROGRAM ARGS... ; sets E2E_LAST_PID
    local log=$1; shift
    wine "$@" >"$log" 2>&1 &
    E2E_LAST_PID=$!
    E2E_PIDS="$E2E_PIDS $E2E_LAST_PID"
}

e2e_wait_exit() {   # e2e_wait_exit PID SECONDS -> 0 when the process ended in time
    local pid=$1 limit=$2 i
    for i in $(seq 1 $((limit * 10))); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
        sleep 0.1
    done
    return 1
}

e2e_cleanup() {
    local p
    for p in $E2E_PIDS; do
        kill "$p" 2>/dev/null && wait "$p" 2>/dev/null
    done
    E2E_PIDS=""
}

e2e_screenshot() {   # e2e_screenshot FILE
    import -window root "$1" 2>/dev/null || xwd -root -silent | convert xwd:- "$1" 2>/dev/null
}

e2e_fail() {
    echo "FAIL: $*" >&2
    exit 1
}
