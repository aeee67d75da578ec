#!/usr/bin/env python3
"""Draws the five pictures of the error dialog's paper jam walkthrough (FAPjam1.bmp to
FAPjam5.bmp): a roll printer seen from the side, one picture per step - the front cover
opened, the paper roll lifted out, the jammed paper pulled out, the crumpled end cut off,
the roll back in and the cover closed. 24-bit bottom-up bitmaps, 360 x 180 pixels.
Run it to rebuild the .bmp files in this folder."""
import os

from make_pictures import write_bmp

W, H = 360, 180
BACKGROUND = (240, 242, 245)
BODY = (90, 100, 120)
BODY_DARK = (60, 66, 80)
COVER = (120, 132, 156)
ROLL = (250, 250, 250)
ROLL_EDGE = (150, 150, 150)
PAPER = (255, 255, 255)
CRUMPLE = (200, 60, 60)
ARROW = (30, 120, 200)
SCISSORS = (40, 40, 40)
STEP_MARK = (30, 120, 200)

# 5 x 7 digits for the step number in the corner.
DIGITS = {
    1: ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    2: [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    3: ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    4: ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    5: ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
}


class Canvas:
    def __init__(self):
        self.px = [[BACKGROUND] * W for _ in range(H)]   # row 0 is the top

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(H, y1)):
            for x in range(max(0, x0), min(W, x1)):
                self.px[y][x] = colour

    def circle(self, cx, cy, r, colour, ring=None):
        for y in range(max(0, cy - r), min(H, cy + r + 1)):
            for x in range(max(0, cx - r), min(W, cx + r + 1)):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if d <= r * r:
                    self.px[y][x] = colour if ring is None or d <= (r - 3) ** 2 else ring

    def line(self, x0, y0, x1, y1, colour, width=2):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i // steps
            y = y0 + (y1 - y0) * i // steps
            self.rect(x - width // 2, y - width // 2, x - width // 2 + width, y - width // 2 + width, colour)

    def arrow(self, x0, y0, x1, y1):
        self.line(x0, y0, x1, y1, ARROW, 4)
        dx, dy = x1 - x0, y1 - y0
        length = max((dx * dx + dy * dy) ** 0.5, 1)
        ux, uy = dx / length, dy / length
        for side in (-1, 1):
            hx = int(x1 - 12 * ux + side * 8 * uy)
            hy = int(y1 - 12 * uy - side * 8 * ux)
            self.line(x1, y1, hx, hy, ARROW, 4)

    def digit(self, n, x0, y0, scale=4):
        for row, bits in enumerate(DIGITS[n]):
            for col, bit in enumerate(bits):
                if bit == "#":
                    self.rect(x0 + col * scale, y0 + row * scale, x0 + (col + 1) * scale, y0 + (row + 1) * scale,
                              STEP_MARK)


def printer(c, cover_open, roll_in, paper_out, crumpled):
    c.rect(60, 70, 260, 160, BODY)
    c.rect(60, 150, 260, 160, BODY_DARK)
    c.rect(240, 110, 262, 116, BODY_DARK)                 # paper exit slot
    if cover_open:
        c.line(60, 70, 20, 30, COVER, 8)                  # cover swung open
    else:
        c.rect(60, 58, 260, 70, COVER)
    if roll_in:
        c.circle(130, 110, 30, ROLL, ROLL_EDGE)
        c.rect(130, 110, 250, 114, PAPER)                 # paper path to the slot
    if paper_out:
        c.rect(262, 108, 320, 118, PAPER)
        if crumpled:
            for i in range(6):
                c.line(300 + i * 4, 104 + (i % 2) * 16, 304 + i * 4, 120 - (i % 2) * 16, CRUMPLE, 2)


def scissors(c, x, y):
    c.circle(x, y + 14, 6, SCISSORS)
    c.circle(x + 14, y + 14, 6, SCISSORS)
    c.line(x + 2, y + 10, x + 20, y - 14, SCISSORS, 3)
    c.line(x + 12, y + 10, x - 6, y - 14, SCISSORS, 3)


def draw(step):
    c = Canvas()
    if step == 1:
        printer(c, cover_open=True, roll_in=True, paper_out=False, crumpled=False)
        c.arrow(90, 40, 40, 20)
    elif step == 2:
        printer(c, cover_open=True, roll_in=False, paper_out=False, crumpled=False)
        c.circle(130, 40, 30, ROLL, ROLL_EDGE)
        c.arrow(200, 100, 200, 30)
    elif step == 3:
        printer(c, cover_open=True, roll_in=True, paper_out=True, crumpled=True)
        c.arrow(280, 140, 340, 140)
    elif step == 4:
        printer(c, cover_open=True, roll_in=True, paper_out=True, crumpled=True)
        scissors(c, 290, 130)
    else:
        printer(c, cover_open=False, roll_in=True, paper_out=False, crumpled=False)
        c.arrow(40, 20, 58, 56)
    c.digit(step, 8, 140)
    return c


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for step in range(1, 6):
        canvas = draw(step)
        write_bmp(os.path.join(here, "FAPjam%d.bmp" % step), W, H, lambda x, y: canvas.px[y][x])
