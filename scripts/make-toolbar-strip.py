#!/usr/bin/env python3
# Draws the image toolbar's picture strip imageframe/resources/toolbar.png: 55 cells of
# 32 x 21 pixels on white (the transparent colour), each a framed tile in its own hue with its
# number, so that every picture is distinct. Run again after changing the drawing.
import colorsys, struct, sys, zlib

CELL_W, CELL_H, COUNT = 32, 21, 55
DIGITS = ["111101101101111", "010110010010111", "111001111100111", "111001111001111", "101101111001001",
          "111100111001111", "111100111101111", "111001001001001", "111101111101111", "111101111001111"]
width = CELL_W * COUNT
pixels = [[(255, 255, 255)] * width for _ in range(CELL_H)]

def put(x, y, colour):
    if 0 <= x < width and 0 <= y < CELL_H:
        pixels[y][x] = colour

for n in range(COUNT):
    left = n * CELL_W
    r, g, b = colorsys.hsv_to_rgb((n * 0.381966) % 1.0, 0.75, 0.85)
    tile = (int(r * 255), int(g * 255), int(b * 255))
    fill = tuple(min(254, c // 2 + 120) for c in tile)
    for y in range(2, CELL_H - 2):
        for x in range(3, CELL_W - 3):
            edge = y in (2, CELL_H - 3) or x in (3, CELL_W - 4)
            put(left + x, y, tile if edge else fill)
    text = str(n)
    text_w = len(text) * 7 - 1
    x0 = left + (CELL_W - text_w) // 2
    y0 = (CELL_H - 10) // 2
    for i, ch in enumerate(text):
        bits = DIGITS[int(ch)]
        for row in range(5):
            for col in range(3):
                if bits[row * 3 + col] == "1":
                    for dy in range(2):
                        for dx in range(2):
                            put(x0 + i * 7 + col * 2 + dx, y0 + row * 2 + dy, (20, 20, 40))

raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in pixels)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, CELL_H, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
open(sys.argv[1] if len(sys.argv) > 1 else "imageframe/resources/toolbar.png", "wb").write(png)
