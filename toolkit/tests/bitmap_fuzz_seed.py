#!/usr/bin/env python3
"""Fills a corpus folder for the bitmap fuzzer with one small .bmp file of
every kind the reader accepts.

    bitmap_fuzz_seed.py <folder>
"""
import os
import struct
import sys


def bmp(bits, width, height, header=40, top_down=False, core=False, table=0, masks=None):
    stride = (width * bits + 31) // 32 * 4
    pixels = bytes((i * 37 + 11) & 0xFF for i in range(stride * height))
    if core:
        info = struct.pack('<IHHHH', 12, width, height, 1, bits)
        colours = b''.join(struct.pack('<BBB', i, 255 - i, i // 2) for i in range(table))
    else:
        compression = 3 if masks else 0
        info = struct.pack('<IiiHHIIiiII', header, width, -height if top_down else height, 1,
                           bits, compression, len(pixels), 2835, 2835, table, 0)
        fields = struct.pack('<III', *masks) if masks else b''
        if header == 40:
            info += fields
        else:
            info += (fields + bytes(header - 40))[:header - 40]
        colours = b''.join(struct.pack('<BBBB', i, 255 - i, i // 2, 0) for i in range(table))
    offset = 14 + len(info) + len(colours)
    head = b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset)
    return head + info + colours + pixels


SEEDS = {
    'i1.bmp': bmp(1, 13, 3, table=2),
    'i4.bmp': bmp(4, 5, 4, table=16),
    'i8-top.bmp': bmp(8, 7, 3, top_down=True, table=256),
    'i8-core.bmp': bmp(8, 3, 3, core=True, table=256),
    'rgb16.bmp': bmp(16, 5, 3),
    'rgb16-565.bmp': bmp(16, 5, 3, masks=(0xF800, 0x07E0, 0x001F)),
    'rgb16-444-v3.bmp': bmp(16, 4, 2, header=56, masks=(0x0F00, 0x00F0, 0x000F)),
    'rgb24.bmp': bmp(24, 3, 2),
    'rgb32-top.bmp': bmp(32, 3, 3, top_down=True),
    'rgb32-fields.bmp': bmp(32, 3, 2, masks=(0x3FF00000, 0x000FFC00, 0x000003FF)),
    'rgb32-v4.bmp': bmp(32, 2, 2, header=108, masks=(0x000000FF, 0x0000FF00, 0x00FF0000)),
    'rgb32-v5.bmp': bmp(32, 2, 3, header=124, masks=(0x00FF0000, 0x0000FF00, 0x000000FF)),
}

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(folder, name), 'wb') as out:
        out.write(data)
