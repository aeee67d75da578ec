#!/usr/bin/env python3
"""Translation files of the status monitor and the firmware updater.

The template is read from the programs themselves, so it follows every change of their texts:
  - the texts of every dialog template (resources/*.rc, *.rci),
  - every string-table entry (resources/strings/*.inc; the updater's as its text keys TXT_<id>),
  - the texts the presenters show (literals handed to the translators in the model and dialog code),
  - the error catalogue's headlines and advice (errors/message_tables_data.inc).

The translations are UTF-8 sources in this folder, one per language (<code>.txt, sections
[Printing_Status_Dialog], [LANGUAGE_MONITOR] and [fwupdater], keys the English texts). They are
turned into what the programs read:
  - the status monitor's INI files, in the language's ANSI code page (GetPrivateProfileStringA):
      <out>/<code>/status.ini   both sections: installed as Vm<code><model extension>.ini
      <out>/<code>/errors.ini   [LANGUAGE_MONITOR]: installed as vm<code><model code>.ini
  - the updater's built-in UTF-16 text (resource 139): one [<code>] section per language.

usage: lang_tool.py template OUT.ini
       lang_tool.py build OUT_DIR         (template.ini, <code>/status.ini, <code>/errors.ini,
                                           fwupdater_lang.utf16 in OUT_DIR)
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

STATUS = "Printing_Status_Dialog"
MONITOR = "LANGUAGE_MONITOR"
UPDATER = "fwupdater"
SECTIONS = (STATUS, MONITOR, UPDATER)

# ANSI code page of each language (the one Windows uses for a user of that language; the status
# monitor reads its files through the A functions, so they are written in it).
CODE_PAGES = {
    "ara": 1256, "cht": 950, "chs": 936, "ger": 1252, "spn": 1252, "frn": 1252, "ita": 1252,
    "jpn": 932, "krn": 949, "pol": 1250, "prt": 1252, "rus": 1251, "ido": 1252, "prs": 1256,
}
LANGUAGES = sorted(CODE_PAGES)

# Dialog templates and the translation section each one reads.
DIALOG_SECTIONS = {
    ("statusmon.rc", "IDD_STATUS_DIALOG"): STATUS,
    ("statusmon.rc", "IDD_WAIT_TEMP_DIALOG"): MONITOR,
    ("statusmon.rc", "IDD_CLEAN_DIALOG"): MONITOR,
    ("error_dialog.rc", "IDD_ERROR_DIALOG"): MONITOR,
    ("fwupdater.rc", "IDD_UPDATER_DIALOG"): UPDATER,
    ("fwupdater.rc", "IDD_ABOUTBOX"): UPDATER,
    ("fwupdater_service.rci", "*"): UPDATER,
}
TEXT_CONTROLS = {"LTEXT", "RTEXT", "CTEXT", "PUSHBUTTON", "DEFPUSHBUTTON", "AUTOCHECKBOX", "CHECKBOX",
                 "AUTORADIOBUTTON", "RADIOBUTTON", "GROUPBOX", "CONTROL", "AUTO3STATE", "STATE3"}

# Texts of the code that reach the translators: (files, pattern whose group 1 is the text, section).
CODE_TEXTS = [
    (["statusmon/model/status_presenter.cpp"],
     r'(?:m_strStatus = |Translate\(kStatusSection, |SetItemText\(IDC_\w+, )"((?:[^"\\]|\\.)+)"', STATUS),
    (["errors/error_presenter.cpp"], r'(?:\bT\(|m_caption\d = )"((?:[^"\\]|\\.)+)"', MONITOR),
    (["statusmon/model/recovery.cpp", "statusmon/model/show_msg_presenter.cpp",
      "statusmon/model/clean_reminder.cpp", "statusmon/model/wait_temp.cpp"],
     r'Translate\((?:services|m_translator|translator), "((?:[^"\\]|\\.)+)"\)', MONITOR),
    (["fwupdater/model/*.h", "fwupdater/win32/*.cpp"],
     r'constexpr wchar_t (?!\w*(?:PATTERN|FILE|SUFFIX|FONT|KEY|SEPARATOR|LINE_BREAK|SECTION|RESOURCE_TYPE|TAG_|'
     r'DEFAULT_MODEL_NAME|SWITCH_|WORKER_COUNT|DESCRIPTION|BOOT_MODEL)|kFilter)\w+\[\] =\s*L"((?:[^"\\]|\\.)+)"', UPDATER),
    (["fwupdater/win32/*.cpp"], r'(?:\bm_lang|\blang)\(L"((?:[^"\\]|\\.)+)"\)', UPDATER),
    (["fwupdater/win32/updater_dialog.cpp"], r'\{L"([A-Z][a-z]+)", ', UPDATER),
    (["fwupdater/win32/*.cpp"], r'\? L"((?:[^"\\]|\\.)+)" :', UPDATER),
]


def unescape(s):
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)), s)


def read(rel):
    with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
        return f.read()


def keyable(text):
    """A text can be a key of an INI file when it has no line break and something besides blanks."""
    return text.strip() != "" and "\n" not in text and "\r" not in text and "=" not in text \
        and not text.strip().startswith(("[", ";"))


def dialog_texts(rc_name):
    """(dialog name, text) of every caption and control text of the templates in resources/rc_name."""
    out = []
    name = None
    for line in read("resources/" + rc_name).splitlines():
        m = re.match(r'^(\w+)\s+DIALOGEX?\b', line)
        if m:
            name = m.group(1)
            continue
        if name is None:
            continue
        s = line.strip()
        if s == "END":
            name = None
            continue
        m = re.match(r'^CAPTION\s+"((?:[^"\\]|\\.)*)"', s)
        if m:
            out.append((name, unescape(m.group(1))))
            continue
        m = re.match(r'^(\w+)\s+"((?:[^"\\]|\\.)*)"', s)
        if m and m.group(1) in TEXT_CONTROLS:
            out.append((name, unescape(m.group(2))))
    return out


def string_entries(inc):
    return [(int(m.group(1)), unescape(m.group(2)))
            for m in re.finditer(r'VUMO_STRING\(\s*(\d+)\s*,\s*"((?:[^"\\]|\\.)*)"\)', read("resources/strings/" + inc))]


def statusmon_string_texts():
    # Entries named by a symbol (common.inc) are the shell's own and shown untranslated.
    texts = []
    for inc in ("statusmon.inc", "errors.inc"):
        texts += [t for _, t in string_entries(inc)]
    return texts


def catalogue_texts():
    return [unescape(m.group(1)) for m in
            re.finditer(r'constexpr char kText\d+\[\] = "((?:[^"\\]|\\.)*)";', read("errors/message_tables_data.inc"))]


def code_texts():
    import glob
    out = []
    for files, pattern, section in CODE_TEXTS:
        for spec in files:
            for path in sorted(glob.glob(os.path.join(ROOT, spec))):
                with open(path, encoding="utf-8") as f:
                    for m in re.finditer(pattern, f.read()):
                        out.append((section, unescape(m.group(1))))
    return out


class Template:
    """Keys by section, in the order the programs have them; for TXT_<id> keys the English text."""

    def __init__(self):
        self.keys = {s: [] for s in SECTIONS}
        self.english = {}
        self.unkeyable = []  # (section, text) that no INI key can hold: shown in English
        self._seen = {s: set() for s in SECTIONS}

    def add(self, section, text, english=None):
        if not keyable(text):
            if text.strip() and (section, text) not in self.unkeyable:
                self.unkeyable.append((section, text))
            return
        key = text.strip()
        # Keys compare without regard to case: the first of a spelling counts.
        if key.lower() in self._seen[section]:
            return
        self._seen[section].add(key.lower())
        self.keys[section].append(key)
        self.english[(section, key)] = english if english is not None else key


def template():
    t = Template()
    for (rc, dialog), section in DIALOG_SECTIONS.items():
        for name, text in dialog_texts(rc):
            if dialog in ("*", name):
                t.add(section, text)
    for section, text in code_texts():
        if section != UPDATER:
            t.add(section, text)
    for text in statusmon_string_texts():
        t.add(MONITOR, text)
    for text in catalogue_texts():
        t.add(MONITOR, text)
    for section, text in code_texts():
        if section == UPDATER:
            t.add(section, text)
    for ident, text in string_entries("fwupdater.inc"):
        if ident == 101:  # the system menu entry is a dialog text of its own: translated by its English
            t.add(UPDATER, text)
        else:
            t.add(UPDATER, "TXT_%d" % ident, english=text)
    return t


def write_template(path, t):
    with open(path, "w", encoding="utf-8", newline="\r\n") as f:
        f.write("; Translation template of the status monitor and the firmware updater, made from their\n"
                "; dialogs, string tables, presenters and error catalogue. Keys are the English texts\n"
                "; (TXT_<n>: the updater's numbered texts, their English in the comment above them).\n")
        for s in SECTIONS:
            f.write("[%s]\n" % s)
            for k in t.keys[s]:
                if t.english[(s, k)] != k:
                    f.write("; %s\n" % t.english[(s, k)].replace("\n", " / "))
                f.write("%s=\n" % k)


def parse_source(path):
    """{section: {key: value}} of a UTF-8 translation source, and its faults (line-numbered)."""
    entries = {s: {} for s in SECTIONS}
    extra = {}
    faults = []
    section = None
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f.read().split("\n"), 1):
            line = line.rstrip("\r")
            if not line.strip() or line.lstrip().startswith(";"):
                continue
            if line.startswith("["):
                section = line.strip()[1:-1]
                if section not in entries:
                    extra.setdefault(section, {})
                continue
            if section is None or "=" not in line:
                faults.append("%s:%d: not a key=value line of a section" % (os.path.basename(path), n))
                continue
            key, value = line.split("=", 1)
            key, value = key.strip(), value.strip()
            if len(value) >= 2 and value[0] == value[-1] == '"':
                value = value[1:-1]
            target = entries[section] if section in entries else extra[section]
            if key.lower() in (k.lower() for k in target):
                faults.append("%s:%d: key %r twice in [%s]" % (os.path.basename(path), n, key, section))
            target[key] = value
    return entries, faults


def left_english():
    """{section: set of keys} that every language shows in English on purpose."""
    out = {s: set() for s in SECTIONS}
    entries, _ = parse_source(os.path.join(HERE, "left_english.txt"))
    for s in SECTIONS:
        out[s] = set(entries[s])
    return out


def ini_value(value):
    # The readers remove blanks around a value and one pair of quotes around it: quote a value
    # whose blanks count, or that has quotes of its own at both ends.
    if value != value.strip() or (len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'"):
        return '"%s"' % value
    return value


def write_ini(path, sections, entries, t, codepage):
    lines = ["; Generated from resources/lang/*.txt; edit those, not this file."]
    for s in sections:
        lines.append("[%s]" % s)
        for k in t.keys[s]:
            if k in entries[s]:
                lines.append("%s=%s" % (k, ini_value(entries[s][k])))
    data = ("\r\n".join(lines) + "\r\n").encode("cp%d" % codepage)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def build(out):
    t = template()
    os.makedirs(out, exist_ok=True)
    write_template(os.path.join(out, "template.ini"), t)
    updater = ["[eng]", "Firmware Updater=Firmware Updater"]
    for code in LANGUAGES:
        entries, _ = parse_source(os.path.join(HERE, code + ".txt"))
        cp = CODE_PAGES[code]
        write_ini(os.path.join(out, code, "status.ini"), (STATUS, MONITOR), entries, t, cp)
        write_ini(os.path.join(out, code, "errors.ini"), (MONITOR,), entries, t, cp)
        updater.append("[%s]" % code)
        for k in t.keys[UPDATER]:
            if k in entries[UPDATER]:
                updater.append("%s=%s" % (k, entries[UPDATER][k]))
    with open(os.path.join(out, "fwupdater_lang.utf16"), "wb") as f:
        f.write(b"\xff\xfe" + ("\r\n".join(updater) + "\r\n").encode("utf-16-le"))


def main(argv):
    if len(argv) == 3 and argv[1] == "template":
        write_template(argv[2], template())
        return 0
    if len(argv) == 3 and argv[1] == "build":
        build(argv[2])
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
