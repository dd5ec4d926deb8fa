#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

Small valid inputs of every kind each target accepts, so the fuzzers start past the first
checks: palette files for fuzz_load_palette, parameter texts (the bundled examples and the
reader's corner cases) for fuzz_string_params, and whole effect inputs (control byte, text,
NUL, palette file) for fuzz_effect. Standard library only; run it again after changing it and
commit what it writes.
"""
import glob
import os
import shutil
import struct

WIDTH = 256
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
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


PALETTES = {
    'bmp_256x1.bmp': bmp(1),
    'bmp_256x2.bmp': bmp(2),
    'tga24_256x2.tga': tga(2, 24),
    'tga32_256x2.tga': tga(2, 32),
    'tga24_id_256x1.tga': tga(1, 24, ident=b'palette seed'),
}


def examples():
    """The bundled parameter files, by name."""
    texts = {}
    for path in sorted(glob.glob(os.path.join(ROOT, 'examples', '*.params'))):
        with open(path, 'rb') as source:
            texts[os.path.basename(path)] = source.read()
    return texts


# The reader's corner cases: quoting, separators, CR LF, number forms and the length limits.
PARAMS = {
    'crlf.params': b'width = 64\r\nheight = 32;\r\nspeed = 25 ; slow\r\nPaletteFromFile = a.bmp 1\r\n',
    'quotes.params': (b'PaletteFromFile = "pal.bmp 3";\n'
                      b'name = "a b"  \n'
                      b'k = "a;b"\n'
                      b'q = " a "\n'
                      b'r = "a" b\n'
                      b'"k" = v\n'
                      b'a = b = c\n'
                      b'a==b\n'),
    'keys_only.params': b'key\nkey=\n  key   \n=value\n; comment\n# width = 8\nk v w\n\n',
    'numbers.params': (b'width = 0x100000010\n'
                       b'height = 4294967360\n'
                       b'mipmaps = -2147483649\n'
                       b'speed = 1e40\n'
                       b'hex = 0x\n'
                       b'hexg = 0xg1\n'
                       b'upper = 0X1F\n'
                       b'int = 12abc\n'
                       b'frac = 2.5\n'
                       b'neg = -0x10\n'),
    'limits.params': (b'k' * 300 + b' = ' + b'v' * 600 + b'\n'
                      + b'width = ' + b'9' * 520 + b';\n'
                      + b'last = ' + b'x' * 1204),
    'empty.params': b'',
}


def effect_input(control, text, palette, fault_byte=0):
    """One fuzz_effect input: the control and fault bytes, the parameter text, NUL, the palette
    file."""
    assert b'\0' not in text
    return bytes([control, fault_byte]) + text + b'\0' + palette


def control(mode, tga_name=False, number=1, step=0):
    """The control byte; its fields are described at the top of fuzz_effect.cpp."""
    return mode | (int(tga_name) << 2) | ((number - 1) << 3) | (step << 5)


# The kinds of fault_byte's bits 0-2, as fuzz_effect.cpp numbers them.
FAULT_KINDS = {'heap': 1, 'texture_create': 2, 'texture_lock': 3, 'file_read': 4,
               'short_read': 5, 'file_size': 6}


def fault(kind=None, at=1, from_there=False, second_create=False):
    """The fault byte; its fields are described at the top of fuzz_effect.cpp."""
    nkind = FAULT_KINDS[kind] if kind else 0
    return nkind | (int(from_there) << 3) | ((at - 1) << 4) | (int(second_create) << 7)


def effect_seeds(texts):
    bmp2, tga24, tga32 = PALETTES['bmp_256x2.bmp'], PALETTES['tga24_256x2.tga'], PALETTES[
        'tga32_256x2.tga']
    seeds = {
        # The examples, their palette line overridden by one naming the seed file.
        'plasma.in': effect_input(control(1, False, 1, 3), texts['plasma.params'], bmp2),
        'fire.in': effect_input(control(1, True, 2, 4), texts['fire.params'], tga24),
        'ghost.in': effect_input(control(3, True, 1, 2), texts['ghost.params'], tga32),
        'mipmapped.in': effect_input(control(1, False, 2, 5), texts['mipmapped.params'], bmp2),
        'ocean.in': effect_input(control(1, False, 1, 6), texts['ocean.params'],
                                 PALETTES['bmp_256x1.bmp']),
        # The text names the palette itself; a small, non-square mip chain.
        'small.in': effect_input(
            control(0, step=3),
            b'width = 16\nheight = 0x8\nmipmaps = 1\nspeed = 50\nPaletteFromFile = p.tga 1\n',
            PALETTES['tga24_id_256x1.tga']),
        # The text's own palette line wins over the one put after it.
        'own_line.in': effect_input(control(2, True, 4, 3),
                                    b'PaletteFromFile = P.Bmp   2;\nwidth = 32\n', bmp2),
        # Create fails; the host then misuses the effect by drawing with it.
        'bad_width.in': effect_input(control(1, False, 1, 3), b'width = 100\n', bmp2),
        'bad_height.in': effect_input(control(1, False, 1, 3), b'width = 16\nheight = 48\n', bmp2),
        'no_palette.in': effect_input(control(0, step=3), b'width = 64\nheight = 64\n', bmp2),
        'bad_number.in': effect_input(control(0, step=3), b'PaletteFromFile = p.bmp x\n', bmp2),
        # A speed of 0: an infinite interval, so the image never updates.
        'speed_zero.in': effect_input(control(1, False, 1, 7), b'speed = 0\nwidth = 8\nheight = 8\n',
                                      bmp2),
        # Narrower than the eight lanes: drawn pixel by pixel, with and without a mip chain.
        'narrow_4x4.in': effect_input(control(1, False, 2, 3), b'width = 4\nheight = 4\n', bmp2),
        'narrow_1x1.in': effect_input(control(1, True, 1, 4), b'width = 1\nheight = 1\n', tga24),
        'narrow_2x16_mip.in': effect_input(control(1, False, 1, 3),
                                           b'width = 2\nheight = 16\nmipmaps = 1\n', bmp2),
        # Wide enough for the row-by-row kernels.
        'wide_1024x8.in': effect_input(control(1, False, 1, 3), b'width = 1024\nheight = 8\n',
                                       bmp2),
    }
    # Faults from Create on. The text's allocations are: the list, its line array, its three
    # lines (the palette line first), the palette buffer, the reader's buffer, the pixel buffer.
    faulted = b'width = 8\nheight = 4'
    for at, step in ((1, 'list'), (2, 'lines'), (3, 'line'), (6, 'palette'), (7, 'reader'),
                     (8, 'pixels')):
        seeds[f'fault_heap_{step}.in'] = effect_input(control(1, False, 1, 3), faulted, bmp2,
                                                      fault('heap', at))
    seeds['fault_heap_from_there.in'] = effect_input(control(1, False, 1, 3), faulted, bmp2,
                                                     fault('heap', 4, from_there=True))
    seeds['fault_texture_create.in'] = effect_input(control(1, False, 1, 3), faulted, bmp2,
                                                    fault('texture_create'))
    seeds['fault_texture_lock.in'] = effect_input(control(1, False, 1, 3), faulted, bmp2,
                                                  fault('texture_lock', 2, from_there=True))
    seeds['fault_file_read.in'] = effect_input(control(1, False, 1, 3), faulted, bmp2,
                                               fault('file_read'))
    seeds['fault_file_read_rows.in'] = effect_input(control(1, False, 1, 3), faulted, bmp2,
                                                    fault('file_read', 2))
    seeds['fault_heap_tga_reader.in'] = effect_input(control(1, True, 1, 3), faulted, tga24,
                                                     fault('heap', 7))
    seeds['fault_short_read.in'] = effect_input(control(1, True, 1, 3), faulted, tga24,
                                                fault('short_read', 2))
    seeds['fault_file_size.in'] = effect_input(control(1, True, 1, 3), faulted, tga24,
                                               fault('file_size'))
    # A second Create after one that succeeded, after one that failed on its palette (having
    # read a speed), and after one a fault failed.
    seeds['second_after_good.in'] = effect_input(control(1, False, 1, 3), faulted, bmp2,
                                                 fault(second_create=True))
    seeds['second_after_failed.in'] = effect_input(
        control(0, step=3), b'speed = 5\nPaletteFromFile = missing.bmp 1\n', bmp2,
        fault(second_create=True))
    seeds['second_after_fault.in'] = effect_input(control(1, False, 1, 3), faulted, bmp2,
                                                  fault('heap', 1, second_create=True))
    return seeds


def write(folder, seeds):
    path = os.path.join(CORPUS, folder)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for name, data in sorted(seeds.items()):
        with open(os.path.join(path, name), 'wb') as out:
            out.write(data)
        print(f'{folder}/{name}: {len(data)} bytes')


def main():
    texts = examples()
    write('fuzz_load_palette', PALETTES)
    write('fuzz_string_params', {**texts, **PARAMS})
    write('fuzz_effect', effect_seeds(texts))


if __name__ == '__main__':
    main()
