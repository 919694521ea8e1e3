#!/usr/bin/env python3
"""Draws the window's backdrop: soft interference bands in the editor's palette.

The editor paints this picture at opacity 0.48 under a dark gradient, so it stays
calm: slow waves, low contrast, a faint trace of the accent colour on the crests.
Standard library only; the output is the same byte for byte on every run.

Usage: make_background.py [output.png]   (default: resources/psychedelic_background.png)
"""

import math
import os
import struct
import sys
import zlib

WIDTH = 1602
HEIGHT = 982

# The editor palette (RGB), darkest first.
BACKGROUND = (10, 13, 18)
PANEL_OUTER = (16, 21, 29)
PANEL_INNER = (21, 28, 39)
DIVIDER = (42, 52, 66)
ACCENT = (110, 231, 255)

RAMP = [BACKGROUND, PANEL_OUTER, PANEL_INNER, DIVIDER]


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def ramp_colour(t):
    t = min(max(t, 0.0), 1.0) * (len(RAMP) - 1)
    index = min(int(t), len(RAMP) - 2)
    return mix(RAMP[index], RAMP[index + 1], t - index)


def field(u, v, row_wave):
    # Two slow plane waves bent by a vertical swell, plus a ring centred off to
    # the left: where they meet they beat into soft bands.
    w = math.sin(u * 10.0 + row_wave)
    w += math.sin((u * 0.7 + v * 1.3) * 6.9 + 1.3)
    w += 0.6 * math.sin(math.hypot(u - 0.3, (v - 0.6) * 0.62) * 20.0)
    return (w + 2.6) / 5.2


def pixel(u, v, row_wave):
    t = field(u, v, row_wave)
    bands = 0.5 + 0.5 * math.sin(t * math.tau * 3.0)
    colour = ramp_colour(0.15 + 0.75 * t * (0.7 + 0.3 * bands))
    glow = 0.16 * bands ** 4 * t
    colour = mix(colour, ACCENT, glow)
    return bytes(int(round(min(max(c, 0.0), 255.0))) for c in colour)


def render():
    rows = []
    for y in range(HEIGHT):
        v = y / (HEIGHT - 1)
        row_wave = 1.2 * math.sin(v * 5.65)
        row = bytearray(b"\x00")  # filter type: none
        for x in range(WIDTH):
            row += pixel(x / (WIDTH - 1), v, row_wave)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, raw):
    # 8 bits per channel, colour type 2 (RGB, no alpha), not interlaced.
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "psychedelic_background.png")
    write_png(path, render())
    print(f"{path}: {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
