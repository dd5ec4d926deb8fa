#!/usr/bin/env python3
"""Writes the seed palette files for the LoadPalette fuzz target into fuzz/corpus/.

Small valid files of every accepted kind, so the fuzzer starts past the header checks.
Standard library only; run it again after changing it and commit what it writes.
"""
import os
import struct

WIDTH = 256
HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, 'corpus')


def pixel(x, y, channels):
    """Blue, green, red (and alpha) of pixel x in stored row y: every byte tells its place."""
    bgra = (255 - x, 16 + 64 * y, x, 200 - 50 * y)
    return bytes(bgra[:channels])


def rows(height, channels):
    return b''.join(pixel(x, y, channels) for y in range(height) for x in range(WIDTH))


def bmp(height):
    pixels = rows(height, 3)  # 768 bytes a row: already a multiple of 4, no padding
    info = struct.pack('<IiiHHIIiiII', 40, WIDTH, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def tga(height, depth, ident=b'', descriptor=None):
    channels = depth // 8
    if descriptor is None:
        descriptor = 8 if depth == 32 else 0
    header = struct.pack('<BBBHHBHHHHBB', len(ident), 0, 2, 0, 0, 0, 0, 0, WIDTH, height, depth,
                         descriptor)
    return header + ident + rows(height, channels)


SEEDS = {
    'bmp_256x1.bmp': bmp(1),
    'bmp_256x2.bmp': bmp(2),
    'tga24_256x2.tga': tga(2, 24),
    'tga32_256x2.tga': tga(2, 32),
    'tga24_id_256x1.tga': tga(1, 24, ident=b'palette seed'),
}


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for name, data in sorted(SEEDS.items()):
        with open(os.path.join(CORPUS, name), 'wb') as out:
            out.write(data)
        print(f'{name}: {len(data)} bytes')


if __name__ == '__main__':
    main()
