#!/usr/bin/env python3
"""Draws the cleaning pictures the status monitor's cleaning reminder shows: one small
24-bit bitmap per printer family, a printer with its cover open and a cleaning pen over
the print head, tinted per family. Run it to rebuild the .bmp files in this folder."""
import os
import struct

W, H = 72, 72
FILES = {
    "clnFAA.bmp": (70, 110, 180), "clnM03.bmp": (60, 150, 90), "clnFAE.bmp": (150, 90, 60),
    "clnFAF.bmp": (120, 70, 150), "clnFAL.bmp": (40, 130, 140), "clnFAM.bmp": (160, 130, 40),
    "clnFAK.bmp": (90, 90, 90), "clnFAN.bmp": (170, 60, 100), "clnFAQ.bmp": (50, 90, 160),
    "clnFAS.bmp": (100, 140, 60), "clnM47.bmp": (140, 110, 80), "clnM57.bmp": (70, 70, 140),
    "clnFAP.bmp": (130, 60, 60), "clnM61.bmp": (60, 120, 120), "clnFAZ.bmp": (110, 100, 150),
    "clnFBE.bmp": (150, 120, 100),
}


def pixel(x, y, tint):
    """Colour of (x, y), y counted from the top."""
    body = 14 <= x < 58 and 30 <= y < 60
    cover = 14 <= x < 58 and 18 <= y < 30 and (x - 14) > (30 - y) * 2
    head = 22 <= x < 50 and 40 <= y < 44
    pen = abs((x - 18) - (y - 8)) <= 1 and 8 <= y < 40
    tip = 44 <= x < 50 and 36 <= y < 42
    if tip:
        return (250, 250, 250)
    if pen:
        return (30, 30, 30)
    if head:
        return (200, 40, 40)
    if body or cover:
        return tint
    return (235, 235, 235)


def write_bmp(path, width, height, colour_at):
    """Writes a 24-bit bottom-up bitmap; colour_at(x, y) gives (r, g, b), y from the top."""
    stride = (width * 3 + 3) // 4 * 4
    rows = bytearray()
    for y in range(height - 1, -1, -1):   # bottom-up
        row = bytearray()
        for x in range(width):
            r, g, b = colour_at(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        rows += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + rows)


def write(path, tint):
    write_bmp(path, W, H, lambda x, y: pixel(x, y, tint))


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, tint in FILES.items():
        write(os.path.join(here, name), tint)
