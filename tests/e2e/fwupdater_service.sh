#!/usr/bin/env bash
# The updater's package settings dialog and image builder, driven from a second process. The
# Ctrl-only click in the main dialog's corner opens the package settings of section 1: they
# show the section's model, header variant, files, switches and table options with the tags
# read from the table files. The image builder opened from there refuses a part longer than
# its region (message box, no file) and otherwise writes the checked image. Cancel leaves the
# settings file as it was; OK writes the dialog's keys, the main image keys by the model's side
# of the boundary (models from 20 on: the three main parts; below: MainImageAlt), and the main
# dialog takes the new settings (button 1 and the printer's version by the multi-printer
# switch). Screenshots of each state are kept in the artifact folder.
# usage: fwupdater_service.sh FWUPDATER_EXE DRIVERSIDE_EXE ARTIFACT_DIR
set -u
fwupdater=$1 ds=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
[ -n "${WINEPREFIX:-}" ] || e2e_fail "needs the wine session of scripts/test (WINEPREFIX)"
mkdir -p "$out"
pkg=$(mktemp -d /tmp/vumo-fwservice-e2e.XXXXXX)
cleanup() { e2e_cleanup; rm -rf "$pkg"; }
trap cleanup EXIT

# The package: the program, a main image for model 54, two table files whose tags sit 9 bytes
# before their ends (the second one longer than one read buffer), and the parts of an image.
cp "$fwupdater" "$pkg/fwupdater.exe"
python3 - "$pkg" <<'PY'
import sys
d = sys.argv[1]
img = bytearray(b"\xAA" * 0x2000)
img[0x1040:0x1040 + 15] = b"VM " + (0x000B).to_bytes(2, "big") + b"\0" + (5).to_bytes(2, "big") + (5).to_bytes(2, "big") + b"\0" + b"1.05"
open(d + "/main.bin", "wb").write(img)
open(d + "/t1.tbl", "wb").write(bytes(range(200)) + b"TAGONE1" + b"XY")
open(d + "/t2.tbl", "wb").write(bytes(i % 251 for i in range(70000)) + b"TAG-TWO" + b"ZZ")
part = lambda n, seed: bytes((i * seed + 3) & 0xFF for i in range(n))
open(d + "/p1.bin", "wb").write(part(300, 7))        # short: zeros up to the check byte
open(d + "/p2.bin", "wb").write(part(0x1FFFF, 13))   # fills its region up to the check byte
open(d + "/p3.bin", "wb").write(part(5000, 29))
open(d + "/p3big.bin", "wb").write(part(0x4001, 29)) # one byte more than its region
PY
printf '%s\r\n' '[Package1]' 'ModelName=M54' 'MainImage=main.bin' 'MainPart0=p0.bin' 'HeaderVariant=2' \
    'MainWait=25' 'TableChoice=1' 'TableOption1=t1.tbl|First table' 'TableOption2=t2.tbl|Second table' \
    'TableOption4=stale.tbl|After a gap' >"$pkg/FwPackage.ini"
cp "$pkg/FwPackage.ini" "$pkg/FwPackage.orig"

title="Firmware Updater"
ps="Package Settings - Package1"
ib="Image Builder"
e2e_start "$out/fwupdater-service.log" "$pkg/fwupdater.exe"
pid=$E2E_LAST_PID
wine "$ds" find "$title" --timeout 30 >/dev/null || e2e_fail "updater window did not appear"
e2e_wait_text "$ds" "$title" 1004 "1.05" 10 || e2e_fail "package version"

get() { wine "$ds" "$@" | tr -d '\r'; }
expect() {   # expect WHAT WANT DRIVERSIDE-ARGS...
    local what=$1 want=$2 got
    shift 2
    got=$(get "$@")
    [ "$got" = "$want" ] || e2e_fail "$what: \"$got\", expected \"$want\""
}
open_package_settings() {
    wine "$ds" mouse "$title" 2 2 8 || e2e_fail "service click"
    wine "$ds" find "$ps" --timeout 10 >/dev/null || e2e_fail "package settings did not open"
}
ini_has() { grep -qx "$1" <<<"$(tr -d '\r' <"$pkg/FwPackage.ini")"; }

# ---- Opening: the section as the file has it ------------------------------------------------
open_package_settings
expect "model" "M54" combo "$ps" 1250 --selected
expect "header variants" $'0\n1\n2' combo "$ps" 1251
expect "header variant" "2" combo "$ps" 1251 --selected
expect "main part 0" "p0.bin" text "$ps" 1110
expect "main part 0 label" "Main part 0:" text "$ps" 1261
expect "main part 1 shown" "1" shown "$ps" 1111
expect "table choice" "1" checked "$ps" 1252
expect "refuse downgrade" "0" checked "$ps" 1253
# The list stops at the first missing option; each row: file, tag, description.
expect "table options" $'t1.tbl\tTAGONE1\tFirst table\nt2.tbl\tTAG-TWO\tSecond table' rows "$ps" 1257
sleep 1
e2e_screenshot "$out/fwupdater-service-1-package-settings.png"

# A model below the boundary shows only the first main field, labelled as the image.
wine "$ds" select "$ps" 1250 18 || e2e_fail "model selection"
expect "model after the selection" "M19" combo "$ps" 1250 --selected
expect "main part 1 shown for M19" "0" shown "$ps" 1111
expect "main image shown for M19" "0" shown "$ps" 1112
expect "main image label for M19" "Main image:" text "$ps" 1261
wine "$ds" settext "$ps" 1110 "edited.bin" || e2e_fail "settext 1110"
wine "$ds" click "$ps" 1253 || e2e_fail "click 1253"

# ---- Image builder ---------------------------------------------------------------------------
wine "$ds" command "$ps" 1260 || e2e_fail "image builder button"
wine "$ds" find "$ib" --has 1212 --timeout 10 >/dev/null || e2e_fail "image builder did not open"
p2=$(winepath -w "$pkg/p2.bin" 2>/dev/null | tr -d '\r')
[ -n "$p2" ] || e2e_fail "winepath"
# Bare names are the program directory's; part 2 goes by its full path.
for f in "1212 p1.bin" "1214 $p2" "1216 p3big.bin" "1218 built.bin"; do
    wine "$ds" settext "$ib" ${f%% *} "${f#* }" --has 1212 || e2e_fail "settext ${f%% *}"
done
expect "part 2 field" "$p2" text "$ib" 1214 --has 1212
wine "$ds" command "$ib" 1 --has 1212 || e2e_fail "build"
wine "$ds" find "$ib" --has 65535 --timeout 10 >/dev/null || e2e_fail "no message box for the oversized part"
msg=$(get text "$ib" 65535 --has 65535)
grep -q 'p3big\.bin' <<<"$msg" && grep -q 'No image was written' <<<"$msg" || e2e_fail "oversized part message: $msg"
sleep 1
e2e_screenshot "$out/fwupdater-service-2-builder-part-too-long.png"
wine "$ds" command "$ib" 1 --has 65535 || e2e_fail "OK on the error box"
wine "$ds" gone "$ib" --has 65535 --timeout 10 || e2e_fail "the error box stayed"
[ ! -e "$pkg/built.bin" ] || e2e_fail "an image was written although a part was too long"
expect "image builder after the error" "1" count "$ib" --has 1212

wine "$ds" settext "$ib" 1216 "p3.bin" --has 1212 || e2e_fail "settext 1216"
sleep 1
e2e_screenshot "$out/fwupdater-service-3-image-builder.png"
wine "$ds" command "$ib" 1 --has 1212 || e2e_fail "build"
wine "$ds" find "$ib" --has 65535 --timeout 10 >/dev/null || e2e_fail "no completion box"
expect "completion text" "The image has been built." text "$ib" 65535 --has 65535
sleep 1
e2e_screenshot "$out/fwupdater-service-4-image-built.png"
wine "$ds" command "$ib" 1 --has 65535 || e2e_fail "OK on the completion box"
wine "$ds" gone "$ib" --timeout 10 || e2e_fail "the image builder stayed open after building"
python3 - "$pkg" <<'PY' || e2e_fail "built image"
import sys
d = sys.argv[1]
img = open(d + "/built.bin", "rb").read()
assert len(img) == 0x24800, hex(len(img))
for (off, size), name in zip(((0, 2048), (2048, 0x20000), (133120, 0x4000)), ("p1.bin", "p2.bin", "p3.bin")):
    region, part = img[off:off + size], open(d + "/" + name, "rb").read()
    assert sum(region) % 256 == 0, f"{name}: region sums to {sum(region) % 256}"
    body = region[:-1]
    assert body == part + bytes(len(body) - len(part)), f"{name}: region is not the part followed by zeros"
PY

# ---- Cancel writes nothing, whatever was edited ----------------------------------------------
wine "$ds" command "$ps" 2 || e2e_fail "cancel"
wine "$ds" gone "$ps" --timeout 10 || e2e_fail "package settings stayed open after Cancel"
cmp -s "$pkg/FwPackage.ini" "$pkg/FwPackage.orig" || e2e_fail "Cancel changed the settings file"

# ---- OK, model 54: the three main parts, the switches, the options renumbered ----------------
open_package_settings
# The main dialog handled the cancelled click to its end before it took this one: after
# Cancel it ran no detection and left button 1 as it was (no printer: disabled).
expect "button 1 after Cancel" "0" enabled "$title" 1
for f in "1110 part0.bin" "1111 part1.bin" "1112 main.bin"; do
    wine "$ds" settext "$ps" ${f%% *} "${f#* }" || e2e_fail "settext ${f%% *}"
done
wine "$ds" select "$ps" 1251 1 || e2e_fail "variant selection"
wine "$ds" click "$ps" 1252 || e2e_fail "click 1252"
wine "$ds" click "$ps" 1253 || e2e_fail "click 1253"
wine "$ds" click "$ps" 1256 || e2e_fail "click 1256"
wine "$ds" command "$ps" 1 || e2e_fail "OK"
wine "$ds" gone "$ps" --timeout 10 || e2e_fail "package settings stayed open after OK"
for want in ModelName=M54 MainPart0=part0.bin MainPart1=part1.bin MainImage=main.bin HeaderVariant=1 \
    TableChoice=0 RefuseDowngrade=1 NoRestartWait=0 TrySection2=0 MultiPrinter=1 HeaderOffset= \
    'TableOption1=t1.tbl|First table' 'TableOption2=t2.tbl|Second table' MainWait=25; do
    ini_has "$want" || e2e_fail "settings file lacks $want after OK: $(tr -d '\r' <"$pkg/FwPackage.ini")"
done
! grep -q '^TableOption4=' "$pkg/FwPackage.ini" || e2e_fail "the option after the gap was kept"
! grep -q '^MainImageAlt=' "$pkg/FwPackage.ini" || e2e_fail "MainImageAlt written for model 54"

# ---- OK, model 19: the first field as MainImageAlt, the parts left alone ---------------------
open_package_settings
# After OK the main dialog took the new settings: multi-printer mode puts button 1 out of use
# under its own caption and hides the printer's version.
expect "button 1 in multi-printer mode" "0" enabled "$title" 1
expect "button 1 caption in multi-printer mode" "Automatic" text "$title" 1
expect "printer version in multi-printer mode" "0" shown "$title" 1005
expect "main part 0 after the first OK" "part0.bin" text "$ps" 1110
wine "$ds" select "$ps" 1250 18 || e2e_fail "model selection"
wine "$ds" settext "$ps" 1110 "alt.bin" || e2e_fail "settext 1110"
wine "$ds" click "$ps" 1256 || e2e_fail "click 1256"
wine "$ds" command "$ps" 1 || e2e_fail "OK"
wine "$ds" gone "$ps" --timeout 10 || e2e_fail "package settings stayed open after OK"
for want in ModelName=M19 MainImageAlt=alt.bin MainPart0=part0.bin MainPart1=part1.bin MultiPrinter=0; do
    ini_has "$want" || e2e_fail "settings file lacks $want after OK: $(tr -d '\r' <"$pkg/FwPackage.ini")"
done
# Back in single-printer mode: button 1 in use with its normal caption (set last), 1005 shown.
e2e_wait_text "$ds" "$title" 1 "Update" 10 || e2e_fail "button 1 caption after leaving multi-printer mode"
expect "button 1 after the package settings' OK" "1" enabled "$title" 1
expect "printer version after leaving multi-printer mode" "1" shown "$title" 1005

kill -0 "$pid" 2>/dev/null || e2e_fail "fwupdater ended"
wine "$ds" command "$title" 2 || e2e_fail "close"
e2e_wait_exit "$pid" 15 || e2e_fail "fwupdater did not end after Close"
echo "fwupdater service dialogs e2e: ok"
