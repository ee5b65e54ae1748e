#!/usr/bin/env python3
"""Writes dialog/qeltcfg.ico: the program's icon, 32 x 32 in 16 colours.

The picture says "font settings": a large serif letter A beside two slider tracks with
their knobs. Plain Python 3, no imaging library: the pixels are drawn into a 32 x 32 map
of palette indexes and written as a Windows 3.x icon (an ICONDIR, one entry, a DIB of
4 bits per pixel with its AND mask).

Usage: make_icon.py [OUTPUT]   (default: dialog/qeltcfg.ico beside this tools/ folder)
       make_icon.py --preview  (prints the picture as text)
"""

import os
import struct
import sys

SIZE = 32

# The standard 16-colour palette of Windows, as (blue, green, red) in a DIB's order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0x80), (0x00, 0x80, 0x00), (0x00, 0x80, 0x80),
    (0x80, 0x00, 0x00), (0x80, 0x00, 0x80), (0x80, 0x80, 0x00), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, NAVY, GRAY, DARK_GRAY, BLUE, RED, YELLOW, WHITE = 0, 4, 7, 8, 9, 12, 14, 15
# In PALETTE order (blue, green, red): index 4 is (0x80,0,0) = navy, 9 = bright blue,
# 12 = bright red, 14 = yellow.

TRANSPARENT = None


def draw():
    """Returns the picture as rows of palette indexes or TRANSPARENT, top row first."""
    px = [[TRANSPARENT] * SIZE for _ in range(SIZE)]

    def put(x, y, colour):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            px[y][x] = colour

    def box(x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                put(x, y, colour)

    # The letter A: two legs from an apex at the top to serifs at the bottom, and a bar.
    top, bottom = 3, 26
    for y in range(top, bottom + 1):
        t = (y - top) / (bottom - top)
        left = round(9 - 7 * t)    # outer edge of the left leg
        right = round(11 + 7 * t)  # outer edge of the right leg
        box(left, y, left + 2, y, NAVY)          # thin left stroke
        box(right - 3, y, right, y, NAVY)        # thick right stroke
    box(6, 18, 15, 19, NAVY)                     # crossbar
    box(0, 27, 6, 28, NAVY)                      # left serif
    box(13, 27, 20, 28, NAVY)                    # right serif

    # Two slider tracks with their knobs: the settings.
    for x in (24, 29):
        box(x, 2, x, 29, DARK_GRAY)
    for (cx, cy, colour) in ((24, 9, RED), (29, 20, YELLOW)):
        box(cx - 2, cy - 2, cx + 2, cy + 2, BLACK)
        box(cx - 1, cy - 1, cx + 1, cy + 1, colour)
    return px


def encode(px):
    """The .ico file's bytes for the picture."""
    xor_rows = []
    and_rows = []
    for row in reversed(px):  # a DIB is stored bottom row first
        nibbles = [BLACK if c is TRANSPARENT else c for c in row]
        xor_rows.append(bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, SIZE, 2)))
        mask = 0
        for c in row:
            mask = (mask << 1) | (1 if c is TRANSPARENT else 0)
        and_rows.append(mask.to_bytes(SIZE // 8, "big"))
    xor = b"".join(xor_rows)
    and_mask = b"".join(and_rows)
    palette = b"".join(bytes((b, g, r, 0)) for (b, g, r) in PALETTE)
    # BITMAPINFOHEADER; an icon's height counts the XOR image and the AND mask together.
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0,
                         len(xor) + len(and_mask), 0, 0, 16, 0)
    image = header + palette + xor + and_mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return icondir + entry + image


def preview(px):
    marks = {TRANSPARENT: ".", BLACK: "#", NAVY: "A", DARK_GRAY: "|", RED: "r", YELLOW: "y"}
    return "\n".join("".join(marks.get(c, "?") for c in row) for row in px)


def main(argv):
    px = draw()
    if len(argv) > 1 and argv[1] == "--preview":
        print(preview(px))
        return 0
    here = os.path.dirname(os.path.abspath(__file__))
    out = argv[1] if len(argv) > 1 else os.path.join(here, "..", "dialog", "qeltcfg.ico")
    with open(out, "wb") as f:
        f.write(encode(px))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
