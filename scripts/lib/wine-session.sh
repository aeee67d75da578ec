# Shell functions for a throw-away wine session: a fresh 64-bit prefix in a temp folder,
# an Xvfb display and a persistent wineserver. Source this file, call wine_session_start,
# and wine_session_stop when done (also on failure: see the trap in scripts/test).
# With VUMO_WINDOW_MANAGER=1 a window manager (openbox) runs on the display too, so that
# screenshots show each window's frame and title as a person sees them (the demos set it).
# Every process started here is stopped by its PID.

wine_session_start() {
    VUMO_WINE_TMP=$(mktemp -d /tmp/vumo-wine.XXXXXX)
    export VUMO_WINE_TMP
    export WINEPREFIX="$VUMO_WINE_TMP/prefix"
    export WINEARCH=win64
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"

    # A display no one else uses.
    local d
    VUMO_DISPLAY_NUM=""
    for d in $(seq 91 199); do
        if [ ! -e "/tmp/.X11-unix/X$d" ] && [ ! -e "/tmp/.X$d-lock" ]; then VUMO_DISPLAY_NUM=$d; break; fi
    done
    if [ -z "$VUMO_DISPLAY_NUM" ]; then echo "wine-session: no free X display" >&2; return 1; fi
    Xvfb ":$VUMO_DISPLAY_NUM" -screen 0 1280x1024x24 -nolisten tcp >"$VUMO_WINE_TMP/xvfb.log" 2>&1 &
    VUMO_XVFB_PID=$!
    export DISPLAY=":$VUMO_DISPLAY_NUM"
    local i
    for i in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X$VUMO_DISPLAY_NUM" ] && break
        kill -0 "$VUMO_XVFB_PID" 2>/dev/null || { echo "wine-session: Xvfb did not start" >&2; cat "$VUMO_WINE_TMP/xvfb.log" >&2; return 1; }
        sleep 0.1
    done

    VUMO_WM_PID=""
    if [ "${VUMO_WINDOW_MANAGER:-0}" = 1 ]; then
        if command -v openbox >/dev/null; then
            openbox --sm-disable >"$VUMO_WINE_TMP/openbox.log" 2>&1 &
            VUMO_WM_PID=$!
            sleep 0.5
        else
            echo "wine-session: openbox not installed (scripts/setup installs it): no window frames" >&2
        fi
    fi

    # The persistent server keeps each wine start at a tenth of a second.
    wineserver -p -f >"$VUMO_WINE_TMP/wineserver.log" 2>&1 &
    VUMO_WINESERVER_PID=$!
    timeout 300 wineboot -i >"$VUMO_WINE_TMP/wineboot.log" 2>&1 || { echo "wine-session: wineboot failed" >&2; tail -20 "$VUMO_WINE_TMP/wineboot.log" >&2; return 1; }
    # A crash must end the program, not wait for someone to close winedbg's dialog.
    timeout 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    export VUMO_XVFB_PID VUMO_WINESERVER_PID VUMO_DISPLAY_NUM VUMO_WM_PID
}

wine_session_stop() {
    if [ -n "$VUMO_WINESERVER_PID" ]; then
        # Ends every wine process of this prefix, then the server itself.
        timeout 30 wineserver -k >/dev/null 2>&1
        kill "$VUMO_WINESERVER_PID" 2>/dev/null
        wait "$VUMO_WINESERVER_PID" 2>/dev/null
        VUMO_WINESERVER_PID=""
    fi
    if [ -n "${VUMO_WM_PID:-}" ]; then
        kill "$VUMO_WM_PID" 2>/dev/null
        wait "$VUMO_WM_PID" 2>/dev/null
        VUMO_WM_PID=""
    fi
    if [ -n "$VUMO_XVFB_PID" ]; then
        kill "$VUMO_XVFB_PID" 2>/dev/null
        wait "$VUMO_XVFB_PID" 2>/dev/null
        VUMO_XVFB_PID=""
    fi
    if [ -n "$VUMO_WINE_TMP" ] && [ -d "$VUMO_WINE_TMP" ]; then
        rm -rf "$VUMO_WINE_TMP"
        VUMO_WINE_TMP=""
    fi
}
