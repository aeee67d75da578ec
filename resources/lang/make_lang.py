#!/usr/bin/env python3
"""Writes the updater's built-in translation text (resource 139) as UTF-16 little-endian
with a byte-order mark from its UTF-8 source: make_lang.py fwupdater_lang.txt out.utf16"""
import sys

src, dst = sys.argv[1], sys.argv[2]
text = open(src, encoding="utf-8", newline="").read()
with open(dst, "wb") as out:
    out.write(b"\xff\xfe" + text.encode("utf-16-le"))
