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

# The printer-driver directory of the prefix, where translation files and pictures live.
e2e_driver_dir() {
    local d="$WINEPREFIX/drive_c/windows/system32/spool/drivers/x64/3"
    mkdir -p "$d"
    echo "$d"
}

# e2e_bmp FILE WIDTH HEIGHT BITS [PIXEL_OFFSET [PIXEL_BYTES]]: a picture whose headers say
# what the arguments say (the pixel bytes that follow may be fewer than they claim).
e2e_bmp() {
    local file=$1 w=$2 h=$3 bits=$4 off=${5:-54} n=${6:-0}
    le32() { local v=$(( $1 & 0xFFFFFFFF )); printf "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $(((v >> 8) & 255)))\\x$(printf %02x $(((v >> 16) & 255)))\\x$(printf %02x $(((v >> 24) & 255)))"; }
    {
        printf 'BM'; le32 $((54 + n)); le32 0; le32 "$off"
        le32 40; le32 "$w"; le32 "$h"; printf '\x01\x00'; printf "\\x$(printf %02x "$bits")\\x00"
        le32 0; le32 0; le32 0; le32 0; le32 0; le32 0
        [ "$n" -gt 0 ] && head -c "$n" /dev/zero | tr '\0' '\200'
    } >"$file"
}

# e2e_wait_text DS TITLE ID EXPECTED [SECONDS]: polls a control until it shows EXPECTED
# (the status line blinks, so one read may catch it blank).
e2e_wait_text() {
    local ds=$1 title=$2 id=$3 want=$4 limit=${5:-4} i got
    for i in $(seq 1 $((limit * 10))); do
        got=$(wine "$ds" text "$title" "$id" | tr -d '\r')
        [ "$got" = "$want" ] && return 0
        sleep 0.1
    done
    echo "control $id shows \"$got\", expected \"$want\"" >&2
    return 1
}

# e2e_wait_visible DS TITLE 0|1 [SECONDS]
e2e_wait_visible() {
    local ds=$1 title=$2 want=$3 limit=${4:-5} i
    for i in $(seq 1 $((limit * 10))); do
        [ "$(wine "$ds" visible "$title" | tr -d '\r')" = "$want" ] && return 0
        sleep 0.1
    done
    return 1
}
