#!/usr/bin/env bash
# The firmware updater's dialog driven from a second process: it opens beside a test package
# and shows the package's model and version, reports the missing printer, survives device
# broadcasts of every kind (short and oversized ones included) and re-detects on an arrival;
# the hidden service click opens the settings editor, whose OK writes the section; Close
# ends the program. Screenshots of each state are kept in the artifact folder.
# usage: fwupdater.sh FWUPDATER_EXE DRIVERSIDE_EXE ARTIFACT_DIR
set -u
fwupdater=$1 ds=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
mkdir -p "$out"

# The package: the program, its settings file and a main image whose header names model 54.
pkg=$(mktemp -d /tmp/vumo-fwpkg-e2e.XXXXXX)
trap 'e2e_cleanup; rm -rf "$pkg"' EXIT
cp "$fwupdater" "$pkg/fwupdater.exe"
python3 - "$pkg/main.bin" <<'PY'
import sys
img = bytearray(b"\xAA" * 0x2000)
h = 0x1040
img[h:h + 3] = b"VM "
img[h + 3:h + 5] = (0x000B).to_bytes(2, "big")
img[h + 6:h + 8] = (5).to_bytes(2, "big")
img[h + 8:h + 10] = (5).to_bytes(2, "big")
img[h + 11:h + 15] = b"1.05"
open(sys.argv[1], "wb").write(img)
PY
printf '[Package1]\r\nModelName=M54\r\nMainImage=main.bin\r\nTableChoice=0\r\n' >"$pkg/FwPackage.ini"

title="Firmware Updater"
e2e_start "$out/fwupdater-e2e.log" "$pkg/fwupdater.exe"
pid=$E2E_LAST_PID
alive() { kill -0 "$pid" 2>/dev/null || e2e_fail "fwupdater ended: $*"; }
lines() { printf '%s\n%s' "$1" "$2"; }

wine "$ds" find "$title" --timeout 30 >/dev/null || e2e_fail "updater window did not appear"
e2e_wait_text "$ds" "$title" 1004 "1.05" 10 || e2e_fail "package version"
model=$(wine "$ds" text "$title" 1003 | tr -d '\r')
[ -n "$model" ] || e2e_fail "model text is empty"
no_printer=$(lines "No printer for this package was found." "Connect the printer with its USB cable and switch it on.")
e2e_wait_text "$ds" "$title" 1001 "$no_printer" 10 || e2e_fail "missing printer text"
[ "$(wine "$ds" enabled "$title" 1 | tr -d '\r')" = "0" ] || e2e_fail "button 1 enabled without a printer"
e2e_screenshot "$out/fwupdater-1-no-printer.png"

# Device broadcasts: malformed ones are ignored, every one answers TRUE.
for kind in short oversized; do
    for event in 0x8000 0x8004; do
        [ "$(wine "$ds" devchange "$title" $event $kind | tr -d '\r')" = "1" ] || e2e_fail "$kind broadcast $event"
        alive "after a $kind broadcast"
    done
done
path='\\?\usb#vid_0d16&pid_000b#sim9#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}'
[ "$(wine "$ds" devchange "$title" 0x8004 interface "$path" | tr -d '\r')" = "1" ] || e2e_fail "removal broadcast"
[ "$(wine "$ds" devchange "$title" 0x8004 handle 0x1234 | tr -d '\r')" = "1" ] || e2e_fail "handle broadcast"
[ "$(wine "$ds" devchange "$title" 0x0007 interface "$path" | tr -d '\r')" = "1" ] || e2e_fail "other event"
# An arrival runs the detection again: still no printer of the model.
[ "$(wine "$ds" devchange "$title" 0x8000 interface "$path" | tr -d '\r')" = "1" ] || e2e_fail "arrival broadcast"
e2e_wait_text "$ds" "$title" 1001 "$no_printer" || e2e_fail "status after the arrival"
alive "after the broadcasts"

# The hidden service click (Ctrl and Shift in the top-left corner) opens the settings editor.
wine "$ds" mouse "$title" 4 4 12 || e2e_fail "service click"
wine "$ds" find "Settings Editor" --timeout 10 >/dev/null || e2e_fail "settings editor did not open"
sleep 1
e2e_screenshot "$out/fwupdater-2-settings-editor.png"
wine "$ds" command "Settings Editor" 1 || e2e_fail "settings editor OK"
wine "$ds" gone "Settings Editor" --timeout 10 || e2e_fail "settings editor stayed open"
ini=$(tr -d '\r' <"$pkg/FwPackage.ini")
for want in "ShowCountdown=0" "MainWait=25" "SecondaryWait=20" "ModelName=M54" "MainImage=main.bin"; do
    grep -qx "$want" <<<"$ini" || e2e_fail "settings file lacks $want after OK: $ini"
done
# A Ctrl click outside the corner opens nothing.
wine "$ds" mouse "$title" 60 60 12 || e2e_fail "click outside"
sleep 1
[ "$(wine "$ds" count "Settings Editor" | tr -d '\r')" = "0" ] || e2e_fail "a click outside the corner opened the editor"

# Close ends the program.
wine "$ds" command "$title" 2 || e2e_fail "close"
e2e_wait_exit "$pid" 15 || e2e_fail "fwupdater did not end after Close"

# A package whose only section is the unnumbered [Package]: the service dialogs edit that
# section, so the package still loads after their OK.
printf '[Package]\r\nModelName=M54\r\nMainImage=main.bin\r\nTableChoice=0\r\n' >"$pkg/FwPackage.ini"
e2e_start "$out/fwupdater-e2e-unnumbered.log" "$pkg/fwupdater.exe"
pid=$E2E_LAST_PID
wine "$ds" find "$title" --timeout 30 >/dev/null || e2e_fail "updater window did not appear (unnumbered section)"
e2e_wait_text "$ds" "$title" 1001 "$no_printer" 10 || e2e_fail "unnumbered section: missing printer text"
wine "$ds" mouse "$title" 4 4 12 || e2e_fail "service click (unnumbered section)"
wine "$ds" find "Settings Editor" --timeout 10 >/dev/null || e2e_fail "settings editor did not open (unnumbered section)"
wine "$ds" command "Settings Editor" 1 || e2e_fail "settings editor OK (unnumbered section)"
wine "$ds" gone "Settings Editor" --timeout 10 || e2e_fail "settings editor stayed open (unnumbered section)"
ini=$(tr -d '\r' <"$pkg/FwPackage.ini")
grep -qx '\[Package1\]' <<<"$ini" && e2e_fail "the editor wrote a new numbered section: $ini"
grep -qx 'MainWait=25' <<<"$ini" || e2e_fail "the editor did not write the unnumbered section: $ini"
# Detection ran again on the same section: the package still loads.
e2e_wait_text "$ds" "$title" 1001 "$no_printer" 10 || e2e_fail "the package no longer loads after the editor's OK"
wine "$ds" mouse "$title" 2 2 8 || e2e_fail "package settings click (unnumbered section)"
wine "$ds" find "Package Settings - Package" --timeout 10 >/dev/null || e2e_fail "package settings of [Package] did not open"
wine "$ds" command "Package Settings - Package" 2 || e2e_fail "package settings cancel"
wine "$ds" gone "Package Settings - Package" --timeout 10 || e2e_fail "package settings stayed open"
wine "$ds" command "$title" 2 || e2e_fail "close (unnumbered section)"
e2e_wait_exit "$pid" 15 || e2e_fail "fwupdater did not end after Close (unnumbered section)"
echo "fwupdater e2e: ok"
