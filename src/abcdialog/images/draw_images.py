#!/usr/bin/env python3
"""Draws the folder dialog's 16 x 16 pictures as PNG files beside this script.

Run it again after changing a drawing: python3 draw_images.py
"""

import math
import pathlib
import struct
import zlib

SIZE = 16
CLEAR = (0, 0, 0, 0)


def canvas():
    return [[CLEAR] * SIZE for _ in range(SIZE)]


def put(pixels, x, y, colour):
    if 0 <= x < SIZE and 0 <= y < SIZE:
        pixels[y][x] = colour


def rect(pixels, x0, y0, x1, y1, fill, outline=None):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = x in (x0, x1) or y in (y0, y1)
            put(pixels, x, y, outline if edge and outline else fill)


def line(pixels, x0, y0, x1, y1, colour, width=1):
    steps = max(abs(x1 - x0), abs(y1 - y0)) * 4 or 1
    half = width / 2
    for i in range(steps + 1):
        x = x0 + (x1 - x0) * i / steps
        y = y0 + (y1 - y0) * i / steps
        for dy in range(-width, width + 1):
            for dx in range(-width, width + 1):
                if math.hypot(dx, dy) <= half:
                    put(pixels, round(x + dx), round(y + dy), colour)


def disc(pixels, cx, cy, radius, fill, outline):
    for y in range(SIZE):
        for x in range(SIZE):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if d <= radius - 1:
                put(pixels, x, y, fill)
            elif d <= radius:
                put(pixels, x, y, outline)


def write_png(path, pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    path.write_bytes(png)


BLACK = (0, 0, 0, 255)
DARK_YELLOW = (160, 120, 0, 255)
YELLOW = (250, 215, 80, 255)
LIGHT_YELLOW = (255, 240, 160, 255)
GREEN = (0, 150, 0, 255)
RED = (200, 0, 0, 255)
GREY = (150, 150, 150, 255)
LIGHT_GREY = (215, 215, 215, 255)
DARK_GREY = (80, 80, 80, 255)
BLUE = (40, 90, 200, 255)
LIGHT_BLUE = (150, 190, 250, 255)


def ok_mark():
    p = canvas()
    line(p, 2, 8, 6, 12, GREEN, 2)
    line(p, 6, 12, 13, 3, GREEN, 2)
    return p


def cancel_cross():
    p = canvas()
    line(p, 3, 3, 12, 12, RED, 2)
    line(p, 12, 3, 3, 12, RED, 2)
    return p


def folder_closed():
    p = canvas()
    rect(p, 1, 3, 6, 5, YELLOW, DARK_YELLOW)
    rect(p, 1, 5, 14, 13, YELLOW, DARK_YELLOW)
    return p


def folder_open():
    p = canvas()
    rect(p, 1, 3, 6, 5, YELLOW, DARK_YELLOW)
    rect(p, 1, 5, 12, 13, YELLOW, DARK_YELLOW)
    # The front flap, tilted open.
    for y in range(8, 14):
        shift = (13 - y) // 2
        for x in range(3 + shift, 15 + shift - 2):
            put(p, x - 1, y, LIGHT_YELLOW)
        put(p, 2 + shift - 1, y, DARK_YELLOW)
        put(p, 14 + shift - 3, y, DARK_YELLOW)
    line(p, 3, 8, 14, 8, DARK_YELLOW)
    line(p, 1, 13, 12, 13, DARK_YELLOW)
    return p


def drive():
    p = canvas()
    rect(p, 1, 5, 14, 11, LIGHT_GREY, DARK_GREY)
    line(p, 2, 10, 13, 10, GREY)
    put(p, 12, 8, GREEN)
    put(p, 11, 8, GREEN)
    return p


def network_drive():
    p = drive()
    line(p, 7, 12, 7, 14, BLACK)
    line(p, 3, 14, 12, 14, BLACK)
    return p


def network():
    p = canvas()
    disc(p, 8, 8, 7, LIGHT_BLUE, BLUE)
    line(p, 8, 2, 8, 14, BLUE)
    line(p, 2, 8, 14, 8, BLUE)
    for y in range(SIZE):
        for x in range(SIZE):
            if abs(math.hypot((x + 0.5 - 8) * 2.2, y + 0.5 - 8) - 7) < 0.6:
                put(p, x, y, BLUE)
    return p


PICTURES = {
    "ok": ok_mark,
    "cancel": cancel_cross,
    "network": network,
    "folder_closed": folder_closed,
    "folder_open": folder_open,
    "drive": drive,
    "netdrive": network_drive,
}

if __name__ == "__main__":
    here = pathlib.Path(__file__).resolve().parent
    for name, draw in PICTURES.items():
        write_png(here / f"{name}.png", draw())
