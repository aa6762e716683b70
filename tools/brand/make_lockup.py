#!/usr/bin/env python3
"""Draws the two brand lock-ups of Orvelle Tavrin: a red mark with a play sign and the product
name in block letters. Pure Python (zlib PNG writer, a built-in 5x7 letter grid), so the same
script always gives the same bytes.

    tools/brand/make_lockup.py src/app/assets/brand
writes orvelle_tavrin_lockup.png (light artwork, for the dark theme),
orvelle_tavrin_lockup_dark.png (dark artwork, for the light theme) and orvelle_tavrin_icon.png
(the mark alone, 256 x 256, the program's icon on the desktop).
"""
import struct
import sys
import zlib
from pathlib import Path

BRAND = (0xE2, 0x17, 0x1D)
LIGHT_INK = (0xFF, 0xFF, 0xFF)
DARK_INK = (0x1A, 0x11, 0x11)

GLYPHS = {
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    " ": ["00000"] * 7,
}

CELL = 8          # pixels per letter-grid cell
SS = 4            # supersampling for smooth edges of the mark
PAD = 16
MARK = 72         # side of the red mark
HEIGHT = MARK + 2 * PAD


def text_width(text):
    return sum(6 * CELL for _ in text) - CELL


def coverage(x, y, inside):
    hits = 0
    for sy in range(SS):
        for sx in range(SS):
            if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                hits += 1
    return hits / (SS * SS)


def in_mark(px, py):
    # A square with rounded corners at (PAD, PAD).
    x, y, r = px - PAD, py - PAD, 16
    if not (0 <= x < MARK and 0 <= y < MARK):
        return False
    cx = min(max(x, r), MARK - r)
    cy = min(max(y, r), MARK - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_play(px, py):
    # A play triangle in the middle of the mark.
    x, y = px - PAD, py - PAD
    left, right, top, bottom = 26, 52, 20, 52
    if not (left <= x <= right and top <= y <= bottom):
        return False
    mid = (top + bottom) / 2
    half = (bottom - top) / 2 * (right - x) / (right - left)
    return abs(y - mid) <= half


def render(ink, text="ORVELLE TAVRIN"):
    text_left = PAD + MARK + 24
    width = text_left + text_width(text) + PAD
    text_top = (HEIGHT - 7 * CELL) // 2
    pixels = [[(0, 0, 0, 0)] * width for _ in range(HEIGHT)]
    for y in range(HEIGHT):
        for x in range(PAD, PAD + MARK):
            mark = coverage(x, y, in_mark)
            if mark == 0:
                continue
            play = coverage(x, y, in_play)
            # The play sign is cut out of the mark.
            pixels[y][x] = BRAND + (round(255 * mark * (1 - play)),)
    for i, ch in enumerate(text):
        glyph = GLYPHS[ch]
        for row, bits in enumerate(glyph):
            for col, bit in enumerate(bits):
                if bit != "1":
                    continue
                x0 = text_left + i * 6 * CELL + col * CELL
                y0 = text_top + row * CELL
                for y in range(y0, y0 + CELL):
                    for x in range(x0, x0 + CELL):
                        pixels[y][x] = ink + (255,)
    return width, pixels


def render_icon(size):
    # The mark with its margin, scaled to fill a square of size pixels.
    k = (MARK + 2 * PAD) / size
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            mark = coverage(x, y, lambda px, py: in_mark(px * k, py * k))
            if mark == 0:
                continue
            play = coverage(x, y, lambda px, py: in_play(px * k, py * k))
            pixels[y][x] = BRAND + (round(255 * mark * (1 - play)),)
    return size, pixels


def png(width, pixels):
    raw = b"".join(b"\0" + b"".join(struct.pack("4B", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, len(pixels), 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    out.mkdir(parents=True, exist_ok=True)
    for name, ink in (("orvelle_tavrin_lockup.png", LIGHT_INK), ("orvelle_tavrin_lockup_dark.png", DARK_INK)):
        width, pixels = render(ink)
        (out / name).write_bytes(png(width, pixels))
    (out / "orvelle_tavrin_icon.png").write_bytes(png(*render_icon(256)))


if __name__ == "__main__":
    main()
