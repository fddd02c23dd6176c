#!/usr/bin/env python3
"""Turns a pixel-art grid (assets/pixelart/*.txt) into a PNG.

    scripts/pixelart.py GRID.txt OUT.png

A grid file holds, one per line:

    # a comment
    size W H
    format indexed | rgba
    colour C RRGGBB[AA] name ...     (one per character used, in palette order)
    pixels
    H rows of W characters, one character a pixel

"indexed" writes a palette PNG (4 bits a pixel while the palette has at most
16 entries), with a tRNS chunk for the entries that are not opaque; "rgba"
writes 8-bit RGBA. Only the standard library is used, and the output holds no
time stamp, so the same grid always gives the same bytes.
"""

import struct
import sys
import zlib


def fail(path, line_no, message):
    sys.exit(f"{path}:{line_no}: {message}")


def parse_colour(path, line_no, text):
    if len(text) not in (6, 8):
        fail(path, line_no, f"colour {text!r} is not RRGGBB or RRGGBBAA")
    try:
        values = [int(text[i:i + 2], 16) for i in range(0, len(text), 2)]
    except ValueError:
        fail(path, line_no, f"colour {text!r} is not hexadecimal")
    if len(values) == 3:
        values.append(255)
    return tuple(values)


def read_grid(path):
    size = None
    fmt = None
    palette = {}  # character -> (r, g, b, a), in declaration order
    rows = []
    in_pixels = False
    with open(path, encoding="utf-8") as f:
        for line_no, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if in_pixels:
                if line:
                    rows.append((line_no, line))
                continue
            if not line.strip() or line.startswith("#"):
                continue
            words = line.split()
            if words[0] == "size" and len(words) == 3:
                size = (int(words[1]), int(words[2]))
            elif words[0] == "format" and len(words) == 2 and words[1] in ("indexed", "rgba"):
                fmt = words[1]
            elif words[0] == "colour" and len(words) >= 3 and len(words[1]) == 1:
                if words[1] in palette:
                    fail(path, line_no, f"colour {words[1]!r} given twice")
                palette[words[1]] = parse_colour(path, line_no, words[2])
            elif words == ["pixels"]:
                in_pixels = True
            else:
                fail(path, line_no, f"cannot read {line!r}")
    if size is None or fmt is None or not in_pixels:
        sys.exit(f"{path}: needs a size, a format and a pixels section")
    width, height = size
    if len(rows) != height:
        sys.exit(f"{path}: {len(rows)} rows of pixels, size says {height}")
    for line_no, row in rows:
        if len(row) != width:
            fail(path, line_no, f"{len(row)} pixels, size says {width}")
        for ch in row:
            if ch not in palette:
                fail(path, line_no, f"pixel {ch!r} has no colour line")
    return width, height, fmt, palette, [row for _, row in rows]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_indexed(width, height, palette, rows):
    keys = list(palette)
    index = {ch: i for i, ch in enumerate(keys)}
    depth = 4 if len(keys) <= 16 else 8
    if len(keys) > 256:
        sys.exit("more than 256 colours cannot be indexed")
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        if depth == 8:
            raw.extend(index[ch] for ch in row)
        else:
            values = [index[ch] for ch in row]
            if len(values) % 2:
                values.append(0)
            raw.extend((values[i] << 4) | values[i + 1] for i in range(0, len(values), 2))
    plte = b"".join(bytes(palette[ch][:3]) for ch in keys)
    alphas = [palette[ch][3] for ch in keys]
    while alphas and alphas[-1] == 255:
        alphas.pop()
    out = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, 3, 0, 0, 0))
    out += chunk(b"PLTE", plte)
    if alphas:
        out += chunk(b"tRNS", bytes(alphas))
    return out + chunk(b"IDAT", zlib.compress(bytes(raw), 9))


def png_rgba(width, height, palette, rows):
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for ch in row:
            raw.extend(palette[ch])
    out = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    return out + chunk(b"IDAT", zlib.compress(bytes(raw), 9))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: " + __doc__.strip().splitlines()[2].strip())
    width, height, fmt, palette, rows = read_grid(sys.argv[1])
    write = png_indexed if fmt == "indexed" else png_rgba
    data = b"\x89PNG\r\n\x1a\n" + write(width, height, palette, rows) + chunk(b"IEND", b"")
    with open(sys.argv[2], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
