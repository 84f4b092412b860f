#!/usr/bin/env python3
"""Draws the About box's product picture and writes program_icon.bmp beside this script.

program_icon.bmp  80 x 80, 8 bits per pixel with an 18-colour palette: the initials "TW" in
                  bevelled gold on a blue tile with rounded corners.

Uses only the standard library: python3 draw_program_icon.py
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 80

# The palette, (red, green, blue); its order is the file's colour table.
PALETTE = [
    (212, 208, 200),  # 0  face colour around the tile's rounded corners
    (10, 22, 72),     # 1  tile border
    (150, 190, 240),  # 2  tile's top-left highlight
    (24, 48, 128),    # 3  tile, top ...
    (30, 58, 140),
    (36, 68, 152),
    (42, 78, 164),
    (48, 88, 176),
    (54, 98, 188),
    (60, 108, 200),
    (66, 118, 212),   # 10 ... tile, bottom
    (255, 240, 150),  # 11 gold, lit edge
    (240, 190, 40),   # 12 gold
    (176, 118, 12),   # 13 gold, shaded edge
    (64, 40, 0),      # 14 letter outline
    (8, 16, 48),      # 15 letter shadow
    (255, 255, 255),  # 16 sparkle
    (0, 0, 0),        # 17 black
]
FACE, BORDER, HIGHLIGHT = 0, 1, 2
GRADIENT = list(range(3, 11))
GOLD_LIT, GOLD, GOLD_SHADED, OUTLINE, SHADOW, SPARKLE = 11, 12, 13, 14, 15, 16
assert len(PALETTE) == 18

TILE_MARGIN = 2
CORNER_RADIUS = 12
STROKE_HALF_WIDTH = 3.6
SHADOW_OFFSET = 3

# The letters as thick strokes between points: "T" on the left, "W" on the right.
STROKES = [
    ((10, 22), (34, 22)),  # T: bar
    ((22, 22), (22, 58)),  # T: stem
    ((38, 22), (45, 58)),  # W
    ((45, 58), (53, 34)),
    ((53, 34), (61, 58)),
    ((61, 58), (68, 22)),
]


def distance_to_segment(x, y, start, end):
    (ax, ay), (bx, by) = start, end
    dx, dy = bx - ax, by - ay
    length_squared = dx * dx + dy * dy
    t = 0.0 if length_squared == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length_squared))
    px, py = ax + t * dx - x, ay + t * dy - y
    return (px * px + py * py) ** 0.5


def in_letters(x, y):
    """Whether the centre of pixel (x, y) lies in a stroke; strokes have square ends."""
    cx, cy = x + 0.5, y + 0.5
    for start, end in STROKES:
        if start[1] == end[1]:  # horizontal bar: a plain rectangle
            if min(start[0], end[0]) - 1 <= cx <= max(start[0], end[0]) + 1 and abs(cy - start[1]) <= STROKE_HALF_WIDTH:
                return True
        elif distance_to_segment(cx, cy, start, end) <= STROKE_HALF_WIDTH:
            return True
    return False


def in_tile(x, y):
    """Whether pixel (x, y) lies on the rounded tile."""
    low, high = TILE_MARGIN, SIZE - 1 - TILE_MARGIN
    if not (low <= x <= high and low <= y <= high):
        return False
    corner_x = min(max(x, low + CORNER_RADIUS), high - CORNER_RADIUS)
    corner_y = min(max(y, low + CORNER_RADIUS), high - CORNER_RADIUS)
    return (x - corner_x) ** 2 + (y - corner_y) ** 2 <= CORNER_RADIUS ** 2


def tile_colour(x, y):
    if not in_tile(x, y):
        return FACE
    neighbours = [in_tile(x + dx, y + dy) for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1))]
    if not all(neighbours):
        return BORDER
    if not (in_tile(x - 2, y) and in_tile(x, y - 2)):
        return HIGHLIGHT
    band = (y - TILE_MARGIN) * len(GRADIENT) // (SIZE - 2 * TILE_MARGIN)
    return GRADIENT[min(band, len(GRADIENT) - 1)]


def pixel(x, y, letters):
    def inside(px, py):
        return 0 <= px < SIZE and 0 <= py < SIZE and letters[py][px]

    if inside(x, y):
        if not inside(x - 1, y - 1) or not inside(x - 1, y) or not inside(x, y - 1):
            return GOLD_LIT
        if not inside(x + 1, y + 1) or not inside(x + 1, y) or not inside(x, y + 1):
            return GOLD_SHADED
        return GOLD
    if any(inside(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
        return OUTLINE
    colour = tile_colour(x, y)
    if colour in GRADIENT and inside(x - SHADOW_OFFSET, y - SHADOW_OFFSET):
        return SHADOW
    return colour


def sparkle(rows, cx, cy, arm):
    """A small four-pointed star."""
    for d in range(-arm, arm + 1):
        rows[cy][cx + d] = SPARKLE
        rows[cy + d][cx] = SPARKLE


def draw():
    letters = [[in_letters(x, y) for x in range(SIZE)] for y in range(SIZE)]
    rows = [[pixel(x, y, letters) for x in range(SIZE)] for y in range(SIZE)]
    sparkle(rows, 66, 12, 3)
    sparkle(rows, 13, 67, 2)
    return rows


def bmp_bytes(rows):
    """An 8-bit Windows bitmap with a 40-byte information header, bottom row first."""
    stride = (SIZE + 3) // 4 * 4
    pixels = b"".join(bytes(row) + bytes(stride - SIZE) for row in reversed(rows))
    colour_table = b"".join(bytes((blue, green, red, 0)) for red, green, blue in PALETTE)
    offset = 14 + 40 + len(colour_table)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info_header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 8, 0, len(pixels),
                              3780, 3780, len(PALETTE), len(PALETTE))
    return file_header + info_header + colour_table + pixels


def main():
    path = os.path.join(HERE, "program_icon.bmp")
    with open(path, "wb") as out:
        out.write(bmp_bytes(draw()))


if __name__ == "__main__":
    main()
