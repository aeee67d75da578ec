#!/usr/bin/env python3
"""Writes update.avi: the updater's busy animation (resource 131), a short uncompressed AVI
that the common animation control plays without a codec: a block running along a bar."""
import struct
import sys

W, H, FRAMES, FPS = 64, 16, 12, 8

def frame(n):
    rows = []
    for y in range(H):
        row = bytearray()
        for x in range(W):
            inside = 2 <= y < H - 2 and 2 <= x < W - 2
            pos = (n * (W - 16)) // (FRAMES - 1) if FRAMES > 1 else 0
            block = inside and pos + 2 <= x < pos + 14
            if block:
                b, g, r = 0x20, 0x90, 0x20
            elif inside:
                b, g, r = 0xE0, 0xE0, 0xE0
            else:
                b, g, r = 0x80, 0x80, 0x80
            row += bytes((b, g, r))
        row += b"\0" * ((4 - len(row) % 4) % 4)
        rows.append(bytes(row))
    return b"".join(reversed(rows))  # bottom-up DIB

def chunk(tag, data):
    pad = b"\0" if len(data) % 2 else b""
    return tag + struct.pack("<I", len(data)) + data + pad

def lst(kind, data):
    return chunk(b"LIST", kind + data)

frames = [frame(i) for i in range(FRAMES)]
size = len(frames[0])
avih = struct.pack("<14I", 1000000 // FPS, size * FPS, 0, 0x10, FRAMES, 0, 1, size, W, H, 0, 0, 0, 0)
strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"DIB ", 0, 0, 0, 0, 1, FPS, 0, FRAMES, size, 0xFFFFFFFF, 0,
                   0, 0, W, H)
strf = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, size, 0, 0, 0, 0)
hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
movi_data = b"".join(chunk(b"00db", f) for f in frames)
movi = lst(b"movi", movi_data)
idx = b""
offset = 4
for f in frames:
    idx += struct.pack("<4sIII", b"00db", 0x10, offset, len(f))
    offset += 8 + len(f) + (len(f) % 2)
body = b"AVI " + hdrl + movi + chunk(b"idx1", idx)
out = sys.argv[1] if len(sys.argv) > 1 else "update.avi"
with open(out, "wb") as fh:
    fh.write(b"RIFF" + struct.pack("<I", len(body)) + body)
