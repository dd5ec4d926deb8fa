#!/usr/bin/env python3
"""Checks that each PNG file named is whole and well formed, as strict readers want it: the
signature, every chunk's CRC, IHDR first and IEND last, and image data that inflates to exactly
the size its header gives (8-bit RGBA or RGB, not interlaced). Decoders that look only at the
pixels let a broken CRC or a short stream pass; browsers and libpng do not.
    scripts/png-verify.py FILE...   exit 0 when all are good, 1 with a line per bad one"""
import sys
import zlib

CHANNELS = {2: 3, 6: 4}  # colour type: RGB, RGBA


def problem(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return "no PNG signature"
    pos, chunks, idat = 8, [], b""
    while pos < len(data):
        if pos + 12 > len(data):
            return "truncated chunk at byte %d" % pos
        size = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + size]
        if len(body) != size or pos + 12 + size > len(data):
            return "chunk %r runs past the end" % kind
        crc = int.from_bytes(data[pos + 8 + size:pos + 12 + size], "big")
        if zlib.crc32(kind + body) != crc:
            return "chunk %r has a bad CRC" % kind
        chunks.append((kind, body))
        if kind == b"IDAT":
            idat += body
        pos += 12 + size
    if not chunks or chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        return "IHDR is not first or IEND not last"
    header = chunks[0][1]
    width = int.from_bytes(header[0:4], "big")
    height = int.from_bytes(header[4:8], "big")
    depth, colour, interlace = header[8], header[9], header[12]
    if depth != 8 or colour not in CHANNELS or interlace != 0 or width == 0 or height == 0:
        return "not a non-empty, non-interlaced 8-bit RGB or RGBA image"
    try:
        raw = zlib.decompress(idat)
    except zlib.error as error:
        return "image data does not inflate: %s" % error
    expected = height * (1 + width * CHANNELS[colour])
    if len(raw) != expected:
        return "image data inflates to %d bytes, not %d" % (len(raw), expected)
    return None


def main(paths):
    bad = 0
    for path in paths:
        why = problem(path)
        if why:
            print("%s: %s" % (path, why))
            bad += 1
    return 1 if bad or not paths else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
