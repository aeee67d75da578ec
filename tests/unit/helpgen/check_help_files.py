#!/usr/bin/env python3
"""Checks the compiled HTML Help files of the printer-driver directory: one per model extension
under the name the error dialog opens, each an HTML Help file (ITSF header) that 7z extracts,
holding the topic the dialog opens with an anchor for every code of the message tables its
models read, the jam walkthrough's pictures where the dialog shows them, and a German book
built from a translation file.
usage: check_help_files.py HELP_DIR SOURCE_ROOT HELPGEN"""
import os, re, shutil, struct, subprocess, sys, tempfile

help_dir, root, helpgen = sys.argv[1:4]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


# Model extension -> the message tables its models read (families of the model catalogue).
BOOKS = {
    "FAA": "A", "FAC": "A", "FAD": "A", "FAE": "A", "FAF": "AB", "FAH": "A", "FAJ": "A",
    "FAK": "B", "FAL": "K", "FAM": "B", "FAN": "B", "FAP": "F", "FAQ": "D", "FAR": "B",
    "FAS": "B", "FAT": "F", "FAU": "K", "FAV": "F", "FAW": "K", "FAX": "B", "FAY": "F",
    "FAZ": "B", "FBA": "F", "FBB": "F", "FBC": "B", "FBD": "B", "FBE": "E", "FBF": "B",
    "FBG": "B", "FBH": "G", "FBJ": "B", "FBK": "B", "FBL": "B", "M03": "A", "M08": "A",
}
# Models 3, 10 and 12 open the troubleshooting topic.
TROUBLESHOOTING = {"M03", "FAH", "FAJ"}
# Books whose models clear a jam with the picture walkthrough (models 35, 36, 48, 51, 54, 56, 63, 67).
WALKTHROUGH = {"FAP", "FAY", "FBA"}
WALKTHROUGH_CODES = ["00000500", "00000501", "00000502", "00000503", "00000504"]
PICTURES = ["FAPjam1.bmp", "FAPjam2.bmp", "FAPjam3.bmp", "FAPjam4.bmp", "FAPjam5.bmp"]

# The codes of each table, read from the catalogue's data (a blank text is no entry).
data = open(os.path.join(root, "errors/message_tables_data.inc")).read()
texts = dict(re.findall(r'constexpr char (kText\d+)\[\] = "((?:[^"\\]|\\.)*)";', data))
tables = {}
for letter, body in re.findall(r'constexpr ErrorMessageRow kTable([A-Z])\[\] = \{(.*?)\n\};', data, re.S):
    codes = set()
    for code, text in re.findall(r'\{0x([0-9A-F]{8})u, (kText\d+|""|nullptr)', body):
        if code in ("00000000", "FFFFFFFF") or not texts.get(text, "").strip():
            continue
        codes.add(code)
    tables[letter] = codes
check(sorted(tables) == list("ABDEFGK"), "seven message tables in the catalogue data: %s" % sorted(tables))

names = sorted(f for f in os.listdir(help_dir) if f.startswith("vmeng") and f.endswith(".chm"))
check(names == sorted("vmeng%s.chm" % ext for ext in BOOKS), "help files: %s" % names)


def entry_of(html, code):
    """The entry of `code` on a page, empty when the page has none."""
    parts = html.split('<a name="E%s"' % code, 1)
    return parts[1].split("<h3>", 1)[0] if len(parts) == 2 else ""


def extract(chm, dest):
    r = subprocess.run(["7z", "x", "-y", "-o" + dest, chm], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.returncode == 0


work = tempfile.mkdtemp(prefix="vumo-helptest.")
try:
    for ext, letters in sorted(BOOKS.items()):
        chm = os.path.join(help_dir, "vmeng%s.chm" % ext)
        if not os.path.exists(chm):
            continue
        head = open(chm, "rb").read(8)
        check(head[:4] == b"ITSF" and struct.unpack("<I", head[4:8])[0] == 3, "%s: ITSF header version 3" % ext)
        dest = os.path.join(work, ext)
        if not extract(chm, dest):
            check(False, "%s: 7z extracts it" % ext)
            continue
        pages = ["Error_Message_and_Solution.htm"]
        if ext in TROUBLESHOOTING:
            pages.append("vumofaeen/troubleshooting.htm")
        else:
            check(not os.path.exists(os.path.join(dest, "vumofaeen")), "%s: no troubleshooting topic" % ext)
        expected = set().union(*(tables[l] for l in letters))
        for page in pages:
            path = os.path.join(dest, page)
            if not os.path.exists(path):
                check(False, "%s: holds %s" % (ext, page))
                continue
            html = open(path, encoding="latin-1").read()
            anchors = set(re.findall(r'<a name="E([0-9A-F]{8})"', html))
            check(anchors == expected, "%s %s: anchors missing %s, extra %s" %
                  (ext, page, sorted(expected - anchors)[:5], sorted(anchors - expected)[:5]))
            check("<title>Vumo %s printers: error messages and solutions</title>" % ext in html or page != pages[0],
                  "%s: page title" % ext)
        html = open(os.path.join(dest, pages[0]), encoding="latin-1").read()
        if ext in TROUBLESHOOTING:
            trouble = open(os.path.join(dest, pages[1]), encoding="latin-1").read()
            check("Step 1: Turn the printer off, open the cover and make sure nothing blocks the platen." in trouble,
                  "%s: the platen cam procedure" % ext)
            check('src="../FAPjam' not in trouble, "%s: no walkthrough pictures" % ext)
        if ext in WALKTHROUGH:
            for p in PICTURES:
                check(open(os.path.join(dest, p), "rb").read() == open(os.path.join(root, "resources/pictures", p), "rb").read(),
                      "%s: %s as shipped" % (ext, p))
            for code in WALKTHROUGH_CODES:
                entry = entry_of(html, code)
                check(all('<img src="%s"' % p in entry for p in PICTURES), "%s %s: the five pictures" % (ext, code))
                check("Step 6: Choose whether the printer should cut the paper, then click Next." in entry,
                      "%s %s: the walkthrough's last step" % (ext, code))
        else:
            check("<img" not in html and not any(os.path.exists(os.path.join(dest, p)) for p in PICTURES),
                  "%s: no pictures" % ext)

    # Spot checks of what a person reads.
    fap = open(os.path.join(work, "FAP", "Error_Message_and_Solution.htm"), encoding="latin-1").read()
    for text in ["00000500 &mdash; 0500 Paper jam 01.", "<p>Please reload the paper roll.</p>",
                 "<b>How the job can go on:</b> Retry &middot; Cancel this print job"]:
        check(text in fap, "FAP page shows %r" % text)
    fal = open(os.path.join(work, "FAL", "Error_Message_and_Solution.htm"), encoding="latin-1").read()
    jam = entry_of(fal, "00000500")
    check("0500 Card jam." in jam and "Remove the jammed card as the printer display shows, then click OK." in jam,
          "FAL 00000500: card jam with its advice")
    faf = open(os.path.join(work, "FAF", "Error_Message_and_Solution.htm"), encoding="latin-1").read()
    check('<p class="models">M07, M09:</p>' in faf and '<p class="models">M22:</p>' in faf,
          "FAF: the models of tables A and B named where their texts differ")

    # A German book from a translation file in the code page the dialog reads (1252).
    tr = os.path.join(work, "translations")
    os.makedirs(tr)
    with open(os.path.join(tr, "VmgerFAP.ini"), "wb") as f:
        f.write("[LANGUAGE_MONITOR]\r\n0500 Paper jam 01.=0500 Papierstau 01.\r\n"
                "Please reload the paper roll.=Bitte legen Sie die Papierrolle neu ein.\r\n"
                "What to do:=Was zu tun ist:\r\nRetry=Wiederholen\r\n"
                "Step 1: Open the front cover of the printer.=Schritt 1: Öffnen Sie die vordere Abdeckung.\r\n"
                .encode("cp1252"))
    out = os.path.join(work, "help-ger")
    r = subprocess.run([os.path.join(root, "tools/helpgen/build-help"), helpgen, out,
                        os.path.join(root, "resources/pictures"), tr], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(r.returncode == 0, "build-help with a translation: %s" % r.stdout.decode()[-400:])
    check(os.path.exists(os.path.join(out, "vmgerFAP.chm")) and os.path.exists(os.path.join(out, "vmgerFAA.chm")) and
          os.path.exists(os.path.join(out, "vmengFAP.chm")), "German books beside the English ones")
    if extract(os.path.join(out, "vmgerFAP.chm"), os.path.join(work, "ger")):
        ger = open(os.path.join(work, "ger", "Error_Message_and_Solution.htm"), "rb").read()
        for text in ["charset=windows-1252", "00000500 &mdash; 0500 Papierstau 01.",
                     "<p>Bitte legen Sie die Papierrolle neu ein.</p>", "Schritt 1: Öffnen Sie die vordere Abdeckung.",
                     "Wiederholen &middot; Cancel this print job"]:
            check(text.encode("cp1252") in ger, "German FAP page shows %r" % text)
        system = open(os.path.join(work, "ger", "#SYSTEM"), "rb").read()
        check(struct.pack("<I", 0x0407) in system, "German book: locale 0x0407 in #SYSTEM")
    else:
        check(False, "7z extracts vmgerFAP.chm")
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print("FAILED:", f)
print("help files: %d books, %d failed checks" % (len(BOOKS), len(failures)))
sys.exit(1 if failures else 0)
