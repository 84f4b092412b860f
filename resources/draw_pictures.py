#!/usr/bin/env python3
"""Draws Tamblewick's pictures and writes them beside this script.

logo.bmp         129 x 185, 24-bit: the maker's logo
folder.bmp       16 x 16, 256-colour palette: the browse buttons' glyph (bottom-left colour,
                 magenta, is transparent)
about.bmp        32 x 16, 16 colours: the About button's glyph, normal and disabled halves
                 (bottom-left colour, olive, is transparent)
tamblewick.png   32 x 32, 16 colours: the program icon

Uses only the standard library, so it runs on a bare system: python3 draw_pictures.py
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The sixteen colours of the classic 16-colour palette, as (red, green, blue).
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)


# ---------------------------------------------------------------- file writers

def bmp_bytes(width, height, bits, rows, palette=()):
    """A Windows bitmap with a 40-byte information header, bottom row first.

    rows: top row first; each row a list of palette indexes (bits 4 or 8) or of
    (red, green, blue) tuples (bits 24)."""
    stride = (width * bits + 31) // 32 * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        if bits == 24:
            for red, green, blue in row:
                line += bytes((blue, green, red))
        elif bits == 8:
            line += bytes(row)
        elif bits == 4:
            for x in range(0, width, 2):
                high = row[x]
                low = row[x + 1] if x + 1 < width else 0
                line.append(high << 4 | low)
        line += bytes(stride - len(line))
        pixels += line
    colour_table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + 40 + len(colour_table)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels),
                              3780, 3780, len(palette), 0)
    return file_header + info_header + colour_table + bytes(pixels)


def png_bytes(width, height, rows, palette):
    """A PNG of 4-bit palette indexes."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for x in range(0, width, 2):
            raw.append(row[x] << 4 | (row[x + 1] if x + 1 < width else 0))
    header = struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0)
    plte = b"".join(bytes(colour) for colour in palette)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", plte)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)


def from_art(art, legend):
    return [[legend[c] for c in line] for line in art]


# ---------------------------------------------------------------- folder glyph

FOLDER_ART = [
    "MMMMMMMMMMMMMMMM",
    "MMMMMMMMMKKKMMMM",
    "MMMMMMMMKMMMKMKM",
    "MMMMMMMMMMMMMKKM",
    "MKKKMMMMMMMMKKKM",
    "KLDLKKKKKKKMMMMM",
    "KDLDLDLDLDKMMMMM",
    "KLDLDLDLDLKMMMMM",
    "KDLDLDKKKKKKKKKK",
    "KLDLDKYYYYYYYYYK",
    "KDLDKYYYYYYYYYKM",
    "KLDKYYYYYYYYYKMM",
    "KDKYYYYYYYYYKMMM",
    "KKYYYYYYYYYKMMMM",
    "KKKKKKKKKKKMMMMM",
    "MMMMMMMMMMMMMMMM",
]


def folder_glyph():
    # A 256-entry palette; the glyph uses the first five.
    palette = [(255, 0, 255), (0, 0, 0), (255, 255, 0), (255, 255, 176), (200, 168, 0)]
    palette += [(i, i, i) for i in range(256 - len(palette))]
    rows = from_art(FOLDER_ART, {"M": 0, "K": 1, "Y": 2, "L": 3, "D": 4})
    return bmp_bytes(16, 16, 8, rows, palette)


# ---------------------------------------------------------------- About glyph

QUESTION_MARK = [
    "................",
    "................",
    "......XXXX......",
    ".....XX..XX.....",
    ".....XX..XX.....",
    ".........XX.....",
    "........XX......",
    ".......XX.......",
    ".......XX.......",
    "................",
    ".......XX.......",
    ".......XX.......",
    "................",
    "................",
    "................",
    "................",
]


def in_disc(x, y):
    return (x - 7.5) ** 2 + (y - 7.0) ** 2 <= 7.3 ** 2


def about_glyph():
    normal = [[OLIVE] * 16 for _ in range(16)]
    disabled = [[OLIVE] * 16 for _ in range(16)]
    for y in range(16):
        for x in range(16):
            if not in_disc(x, y):
                continue
            edge = not all(in_disc(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            mark = QUESTION_MARK[y][x] == "X"
            normal[y][x] = RED if mark else (BLACK if edge else YELLOW)
            if edge or mark:
                disabled[y][x] = GREY
    # the light half of the engraved look, one pixel right and down
    for y in range(15):
        for x in range(15):
            if disabled[y][x] == GREY and disabled[y + 1][x + 1] == OLIVE and in_disc(x + 1, y + 1):
                disabled[y + 1][x + 1] = WHITE
    rows = [normal[y] + disabled[y] for y in range(16)]
    return bmp_bytes(32, 16, 4, rows, VGA16)


# ---------------------------------------------------------------- program icon

def program_icon():
    size = 32
    icon = [[NAVY] * size for _ in range(size)]
    # sky: lighter blue towards the horizon
    for y in range(2, 30):
        for x in range(2, 30):
            icon[y][x] = BLUE if y > 16 else NAVY
    for x, y in ((5, 4), (11, 7), (17, 3), (24, 6), (27, 10), (8, 11), (20, 9), (14, 12), (4, 15)):
        icon[y][x] = WHITE
    for x, y in ((22, 4), (9, 5)):
        icon[y][x] = YELLOW
    # moon
    for y in range(3, 9):
        for x in range(23, 29):
            if (x - 25.5) ** 2 + (y - 5.5) ** 2 <= 6.5 and (x - 27) ** 2 + (y - 4.5) ** 2 > 4:
                icon[y][x] = SILVER
    # buildings: (left, width, top)
    buildings = [(2, 5, 18), (7, 4, 13), (11, 6, 20), (17, 3, 10), (20, 5, 16), (25, 5, 21)]
    for left, width, top in buildings:
        for y in range(top, 30):
            for x in range(left, min(left + width, 30)):
                icon[y][x] = BLACK
        for y in range(top + 2, 29, 3):
            for x in range(left + 1, min(left + width, 30) - 1, 2):
                if (x * 7 + y * 3) % 5 != 0:
                    icon[y][x] = YELLOW
    # red frame
    for i in range(size):
        for j in (0, 1, size - 2, size - 1):
            icon[i][j] = RED
            icon[j][i] = RED
    return png_bytes(size, size, icon, VGA16)


# ---------------------------------------------------------------- logo

FONT = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
}


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def logo():
    width, height = 129, 185
    top, bottom = (24, 40, 92), (28, 132, 148)
    pixels = [[mix(top, bottom, y / (height - 1)) for _ in range(width)] for y in range(height)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(max(y0, 0), min(y1, height)):
            for x in range(max(x0, 0), min(x1, width)):
                pixels[y][x] = colour

    # Everything that matters stays within 120 x 172 pixels, so that a window laid out for a
    # smaller font, which shows the logo in a smaller box from its top-left corner, keeps it whole.
    # The picture before: a white card with a landscape under a sun.
    fill(10, 8, 111, 70, (250, 250, 245))
    for y in range(13, 65):
        for x in range(15, 106):
            sky = mix((120, 180, 240), (230, 240, 255), (y - 13) / 52)
            ground = 52 - 12 * math.sin((x - 15) / 14.0) - 7 * math.sin((x - 15) / 5.0)
            if y > ground:
                pixels[y][x] = mix((60, 150, 70), (30, 100, 50), (y - ground) / 30)
            elif (x - 85) ** 2 + (y - 26) ** 2 <= 64:
                pixels[y][x] = (255, 210, 60)
            else:
                pixels[y][x] = sky
    # An arrow down: the picture becomes...
    fill(54, 75, 67, 86, (255, 255, 255))
    for i in range(9):
        fill(46 + i, 86 + i, 75 - i, 87 + i, (255, 255, 255))
    # ...a card of 8 x 8 blocks, the way a JPEG file holds it.
    fill(10, 100, 111, 136, (250, 250, 245))
    for by in range(4):
        for bx in range(12):
            shade = 150 + ((bx * 37 + by * 53) % 90)
            fill(13 + bx * 8, 103 + by * 8, 20 + bx * 8, 110 + by * 8,
                 mix((60, 120, 200), (shade, shade, 120), (bx + by) / 15))
    # The name, in a small block font at twice its size.
    x = 6
    for letter in "TAMBLEWICK":
        for row, line in enumerate(FONT[letter]):
            for col, cell in enumerate(line):
                if cell == "#":
                    fill(x + col * 2, 148 + row * 2, x + col * 2 + 2, 150 + row * 2, (255, 255, 255))
        x += 11
    return bmp_bytes(width, height, 24, pixels)


def main():
    write("logo.bmp", logo())
    write("folder.bmp", folder_glyph())
    write("about.bmp", about_glyph())
    write("tamblewick.png", program_icon())


if __name__ == "__main__":
    main()
