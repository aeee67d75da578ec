#!/usr/bin/env bash
# The programs in the person's language, for a look: the jam walkthrough of a roll printer
# (model M35 over TCP/IP, printer-sim plays it) in German and in Japanese, and the updater
# (model 54 on a simulated USB printer) in French. Each program runs with wine's locale set to
# the language, so it picks the language itself and reads the status monitor's files in that
# language's code page; the files are the built ones, installed under their names.
# usage: lang_demo.sh STATUSMON.EXE DRIVERSIDE.EXE ADD_PRINTER.EXE FWUPDATER.EXE PRINTER-SIM LANG_DIR OUT_DIR [PARTS]
# (PARTS: any of "ger jpn frn", all by default)
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/sim_lib.sh"
exe=$1 ds=$2 addp=$3 updater=$4 sim=$5 langdir=$6 out=$7 parts=${8:-ger jpn frn}
mkdir -p "$out"
[ -n "${WINEPREFIX:-}" ] || e2e_fail "needs a wine session (scripts/wine-shell)"
drv=$(e2e_driver_dir)
cp "$here"/../../resources/pictures/*.bmp "$drv/"

# value LANG SECTION KEY: the translation as the programs read it, in UTF-8.
value() {
    python3 - "$langdir/$1/status.ini" "$2" "$3" "$1" <<'PY'
import sys
path, section, key, lang = sys.argv[1:5]
pages = {"jpn": 932, "ger": 1252, "frn": 1252}
text = open(path, "rb").read().decode("cp%d" % pages[lang])
cur = None
for line in text.split("\r\n"):
    if line.startswith("["):
        cur = line[1:-1]
    elif cur == section and line.split("=", 1)[0].strip().lower() == key.lower():
        print(line.split("=", 1)[1].strip().strip('"'))
        break
PY
}

jam() {   # jam LANG LOCALE
    local lang=$1 loc=$2 err title pid dspid step
    echo "== the jam walkthrough in $lang ($loc)"
    export LC_ALL=$loc LANG=$loc
    cp "$langdir/$lang/status.ini" "$drv/Vm${lang}fap.ini"
    cp "$langdir/$lang/errors.ini" "$drv/vm${lang}qat.ini"
    err=$(value "$lang" LANGUAGE_MONITOR "Printer error")
    sim_start "$sim" "$out/printer-sim-$lang.log" --model 35 --set jam=0x000500 --set cut-busy=2 ||
        e2e_fail "printer-sim did not start"
    e2e_install_tcp_printer "$addp" "Vumo FAP" "Vumo Series FAP" "$SIM_PORT" || e2e_fail "printer not installed"
    title="Vumo FAP :: IP_127.0.0.1"
    e2e_start "$out/statusmon-$lang.log" "$exe" -N "Vumo FAP" -PIP_127.0.0.1 -Efap
    pid=$E2E_LAST_PID
    LC_ALL=$loc wine "$ds" find "$title" --timeout 30 >/dev/null || e2e_fail "the status window did not appear"
    LC_ALL=$loc wine "$ds" record "$title" --printer "Vumo FAP" --port IP_127.0.0.1 --model 35 --job 3 \
        --info "party-2026.jpg" --pages 1 --copies 1 --show-progress 1 >/dev/null
    LC_ALL=$loc wine "$ds" send "$title" 7 2 >/dev/null
    sleep 0.5
    e2e_screenshot "$out/lang-$lang-0-status.png"
    LC_ALL=$loc wine "$ds" error "$title" 0x00000500 --timeout 600 >"$out/choice-$lang.txt" 2>&1 &
    dspid=$!
    E2E_PIDS="$E2E_PIDS $dspid"
    LC_ALL=$loc wine "$ds" find "$err" --timeout 30 >/dev/null || e2e_fail "the error dialog \"$err\" did not open"
    sleep 0.5
    e2e_screenshot "$out/lang-$lang-1-jam-step1.png"
    for step in 2 3 4 5 6; do
        LC_ALL=$loc wine "$ds" click "$err" 1037
        sleep 0.4
        e2e_screenshot "$out/lang-$lang-$step-jam-step$step.png"
    done
    sim_ctl set jam 0 >/dev/null
    LC_ALL=$loc wine "$ds" click "$err" 1040
    LC_ALL=$loc wine "$ds" click "$err" 1037
    for step in $(seq 1 200); do
        [ "$(LC_ALL=$loc wine "$ds" shown "$err" 1 | tr -d '\r')" = "1" ] && break
        sleep 0.1
    done
    e2e_screenshot "$out/lang-$lang-7-cut-done.png"
    LC_ALL=$loc wine "$ds" command "$err" 1
    wait "$dspid"
    LC_ALL=$loc wine "$ds" command "$title" 1 >/dev/null
    e2e_wait_exit "$pid" 20 || e2e_fail "statusmon did not end"
    sim_stop
    unset LC_ALL LANG
    echo "   screenshots: out/demo/lang-$lang-*.png"
}

updater_french() {
    echo "== the updater in French (fr_FR.UTF-8)"
    local loc=fr_FR.UTF-8 title pkg pid i
    . "$here/fwupdater_lib.sh"
    fw_setup langdemo
    fw_start_sim 7 "$work/sim.log" --reply-delay-ms 100
    pkg="$work/pkg"
    fw_package "$pkg" ""
    title="Mise à jour du micrologiciel"
    export LC_ALL=$loc LANG=$loc
    e2e_start "$out/fwupdater-frn.log" "$pkg/fwupdater.exe"
    pid=$E2E_LAST_PID
    LC_ALL=$loc wine "$ds" find "$title" --timeout 30 >/dev/null || e2e_fail "the French updater window did not appear"
    for i in $(seq 1 100); do
        [ "$(LC_ALL=$loc wine "$ds" enabled "$title" 1 | tr -d '\r')" = "1" ] && break
        [ "$i" = 30 ] && LC_ALL=$loc wine "$ds" devchange "$title" 0x8000 interface "$FW_PATH" >/dev/null
        sleep 0.2
    done
    sleep 0.5
    e2e_screenshot "$out/lang-frn-updater-1-ready.png"
    LC_ALL=$loc wine "$ds" command "$title" 1 >/dev/null
    sleep 1.5
    e2e_screenshot "$out/lang-frn-updater-2-running.png"
    # The run is over when the buttons come back; its last status text stays.
    for i in $(seq 1 120); do
        [ "$(LC_ALL=$loc wine "$ds" enabled "$title" 1 | tr -d '\r')" = "1" ] && break
        sleep 1
    done
    sleep 0.5
    e2e_screenshot "$out/lang-frn-updater-3-finished.png"
    LC_ALL=$loc wine "$ds" command "$title" 2 >/dev/null
    e2e_wait_exit "$pid" 30 || { kill "$pid" 2>/dev/null; }
    echo "   screenshots: out/demo/lang-frn-updater-*.png"
}

trap 'e2e_cleanup; sim_stop' EXIT
case " $parts " in *" ger "*) jam ger de_DE.UTF-8 ;; esac
case " $parts " in *" jpn "*) jam jpn ja_JP.UTF-8 ;; esac
case " $parts " in *" frn "*) updater_french ;; esac
