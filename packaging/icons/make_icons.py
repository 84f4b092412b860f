#!/usr/bin/env python3
"""Makes the program's icon set for the desktop's hicolor theme from the 32 x 32, 16-colour
original (resources/tamblewick.png).

    python3 make_icons.py            writes hicolor/ beside this script
    python3 make_icons.py --check    exits 1 when hicolor/ no longer matches the original

The larger sizes are the same pixel art, each pixel widened to a block (nearest neighbour), so
the edges stay sharp and the 16 colours stay the original's; at 48, one and a half times the
original, the lone pixels (stars, lit windows) are drawn as 2 x 2 blocks rather than some 1 and
some 2 pixels wide. The scalable icon draws each run of
same-coloured pixels of the original as one rectangle on a 32 x 32 grid.

Uses only the standard library, so it runs on a bare system.
"""

import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ORIGINAL = os.path.join(HERE, "..", "..", "resources", "tamblewick.png")
ICON_NAME = "com.example.tamblewick"
SIZES = (32, 48, 64, 128, 256)


class Picture:
    """Palette indexes, top row first, and the palette as (red, green, blue)."""

    def __init__(self, width, height, rows, palette):
        self.width, self.height, self.rows, self.palette = width, height, rows, palette

    def same_as(self, other):
        return (self.width, self.height, self.rows) == (other.width, other.height, other.rows) \
            and self.palette[:self.colours()] == other.palette[:other.colours()]

    def colours(self):
        return max(max(row) for row in self.rows) + 1


# ---------------------------------------------------------------- PNG reading and writing

def _chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    offset = 8
    while offset < len(data):
        (length,) = struct.unpack(">I", data[offset:offset + 4])
        yield data[offset + 4:offset + 8], data[offset + 8:offset + 8 + length]
        offset += 12 + length


def _unfilter(raw, height, stride, bytes_per_pixel):
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - bytes_per_pixel] if i >= bytes_per_pixel else 0
            up = previous[i]
            up_left = previous[i - bytes_per_pixel] if i >= bytes_per_pixel else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - up_left
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                              (abs(guess - up_left), 2, up_left))
                line[i] = (line[i] + nearest[2]) & 0xFF
            elif kind != 0:
                raise ValueError("unknown PNG row filter %d" % kind)
        rows.append(line)
        previous = line
    return rows


def read_png(path):
    """A palette PNG of 1, 2, 4 or 8 bits per pixel, not interlaced."""
    with open(path, "rb") as source:
        data = source.read()
    header, palette, compressed = None, [], b""
    for kind, body in _chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            compressed += body
    width, height, bits, colour_type, _, _, interlace = header
    if colour_type != 3 or interlace != 0 or bits not in (1, 2, 4, 8):
        raise ValueError("%s: expected a non-interlaced palette PNG" % path)
    stride = (width * bits + 7) // 8
    packed = _unfilter(zlib.decompress(compressed), height, stride, 1)
    mask = (1 << bits) - 1
    rows = []
    for line in packed:
        rows.append([(line[x * bits // 8] >> (8 - bits - x * bits % 8)) & mask for x in range(width)])
    return Picture(width, height, rows, palette)


def png_bytes(picture):
    """A 4-bit palette PNG without filtering."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = bytearray()
    for row in picture.rows:
        raw.append(0)
        for x in range(0, picture.width, 2):
            raw.append(row[x] << 4 | (row[x + 1] if x + 1 < picture.width else 0))
    header = struct.pack(">IIBBBBB", picture.width, picture.height, 4, 3, 0, 0, 0)
    plte = b"".join(bytes(colour) for colour in picture.palette)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", plte)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------- the sizes

def scaled(picture, size):
    """Nearest neighbour: each target pixel takes the source pixel under its centre."""
    def source(i, length):
        return min((2 * i + 1) * length // (2 * size), length - 1)

    rows = [[picture.rows[source(y, picture.height)][source(x, picture.width)] for x in range(size)]
            for y in range(size)]
    return Picture(size, size, rows, picture.palette)


def isolated(picture, x, y):
    """The colour around a pixel that stands alone in one (a star, a lit window), or None."""
    around = {picture.rows[y + dy][x + dx] for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1))
              if 0 <= x + dx < picture.width and 0 <= y + dy < picture.height}
    if len(around) == 1 and picture.rows[y][x] not in around:
        return around.pop()
    return None


def drawn_at_one_and_a_half(picture, size):
    """The picture redrawn at 1.5 times its size: areas and edges as nearest neighbour gives them
    (a 2-pixel border becomes 3), each lone pixel a 2 x 2 block, so no pixel comes out 1 wide and
    its neighbour 2."""
    lone = {}
    background = Picture(picture.width, picture.height, [list(row) for row in picture.rows], picture.palette)
    for y in range(picture.height):
        for x in range(picture.width):
            around = isolated(picture, x, y)
            if around is not None:
                lone[(x, y)] = picture.rows[y][x]
                background.rows[y][x] = around
    drawn = scaled(background, size)
    for (x, y), colour in lone.items():
        left, top = (3 * x + 1) // 2, (3 * y + 1) // 2
        for row in range(top, min(top + 2, size)):
            for column in range(left, min(left + 2, size)):
                drawn.rows[row][column] = colour
    return drawn


def svg_text(picture):
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d"'
        ' shape-rendering="crispEdges">' % (picture.width, picture.height, picture.width, picture.height),
    ]
    for y, row in enumerate(picture.rows):
        x = 0
        while x < picture.width:
            end = x
            while end < picture.width and row[end] == row[x]:
                end += 1
            red, green, blue = picture.palette[row[x]]
            lines.append('  <rect x="%d" y="%d" width="%d" height="1" fill="#%02x%02x%02x"/>'
                         % (x, y, end - x, red, green, blue))
            x = end
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def icon_files(original):
    """(relative path, bytes, picture or None) for every file of the set."""
    files = []
    for size in SIZES:
        if size == original.width:
            picture = original
        elif 2 * size == 3 * original.width:
            picture = drawn_at_one_and_a_half(original, size)
        else:
            picture = scaled(original, size)
        path = os.path.join("hicolor", "%dx%d" % (size, size), "apps", ICON_NAME + ".png")
        files.append((path, png_bytes(picture), picture))
    svg = os.path.join("hicolor", "scalable", "apps", ICON_NAME + ".svg")
    files.append((svg, svg_text(original).encode("utf-8"), None))
    return files


def check(original):
    """Compares pixels, not bytes: another zlib may pack the same pixels differently."""
    stale = []
    for path, data, picture in icon_files(original):
        full = os.path.join(HERE, path)
        if not os.path.exists(full):
            stale.append(path + " is missing")
        elif picture is None:
            with open(full, "rb") as kept:
                if kept.read() != data:
                    stale.append(path + " differs from the original")
        elif not read_png(full).same_as(picture):
            stale.append(path + " differs from the original")
    for line in stale:
        print("make_icons.py: " + line, file=sys.stderr)
    if stale:
        print("make_icons.py: run packaging/icons/make_icons.py to draw them again", file=sys.stderr)
    return 1 if stale else 0


def main(arguments):
    original = read_png(ORIGINAL)
    if (original.width, original.height) != (32, 32) or original.colours() > 16:
        print("make_icons.py: the original must be 32 x 32 in at most 16 colours", file=sys.stderr)
        return 1
    if arguments == ["--check"]:
        return check(original)
    if arguments:
        print(__doc__, file=sys.stderr)
        return 2
    for path, data, _ in icon_files(original):
        full = os.path.join(HERE, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as out:
            out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
