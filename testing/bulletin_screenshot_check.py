#!/usr/bin/env python3
"""Counts the horizontal rules of a table in a browser's screenshot.

    bulletin_screenshot_check.py SHOT.PNG

Reads the PNG (8-bit greyscale, RGB or RGBA, not interlaced: what headless
Chromium writes) with the standard library only, and prints the number of
horizontal lines: runs of rows of pixels that each hold at least 45
consecutive pixels that are not white.  Text does not make such runs (its
letters stand apart); the borders of table cells do, two for each row of
cells (top and bottom) and two for the table's frame.
"""
import struct
import sys
import zlib

MIN_RUN = 45


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, width, height, ctype = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or interlace != 0 or ctype not in (0, 2, 6):
                raise ValueError("unsupported PNG layout")
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    bpp = {0: 1, 2: 3, 6: 4}[ctype]
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        filt, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if filt == 1:
                line[i] = (line[i] + a) & 0xFF
            elif filt == 2:
                line[i] = (line[i] + b) & 0xFF
            elif filt == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def main():
    width, height, bpp, rows = read_png(sys.argv[1])
    lines, in_line = 0, False
    for line in rows:
        run = best = 0
        for x in range(width):
            px = line[x * bpp:x * bpp + min(bpp, 3)]
            if min(px) < 230:
                run += 1
                best = max(best, run)
            else:
                run = 0
        ruled = best >= MIN_RUN
        if ruled and not in_line:
            lines += 1
        in_line = ruled
    print(lines)
    return 0


if __name__ == "__main__":
    sys.exit(main())
