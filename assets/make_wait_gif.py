#!/usr/bin/env python3
"""Draws the program's wait animation, "wait30.gif": a 30 x 30 ring of twelve
dots with one bright dot going round, 12 frames, looping. Standard library only."""
import math
import struct
import sys

SIZE = 30
FRAMES = 12
# Palette: white background, four greens from pale to the label green.
PALETTE = [(255, 255, 255), (214, 234, 214), (150, 200, 150), (70, 150, 70), (0, 128, 0)]


def frame_pixels(step):
    pixels = bytearray(SIZE * SIZE)
    centre = (SIZE - 1) / 2.0
    for dot in range(12):
        angle = 2 * math.pi * dot / 12 - math.pi / 2
        cx = centre + 10 * math.cos(angle)
        cy = centre + 10 * math.sin(angle)
        age = (step - dot) % 12
        shade = 4 if age == 0 else 3 if age == 1 else 2 if age < 4 else 1
        for y in range(SIZE):
            for x in range(SIZE):
                if (x - cx) ** 2 + (y - cy) ** 2 <= 5.0:
                    pixels[y * SIZE + x] = max(pixels[y * SIZE + x], shade)
    return pixels


def lzw_uncompressed(pixels, min_code_size=3):
    """LZW stream that never grows past the first code width: a clear code
    before the table would widen the codes, so every pixel is one code."""
    clear = 1 << min_code_size
    end = clear + 1
    width = min_code_size + 1
    codes = [clear]
    run = 0
    for value in pixels:
        if run == (1 << width) - end - 2:
            codes.append(clear)
            run = 0
        codes.append(value)
        run += 1
    codes.append(end)
    out = bytearray()
    bits = 0
    nbits = 0
    for code in codes:
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    blocks = bytearray()
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks.append(len(chunk))
        blocks += chunk
    blocks.append(0)
    return bytes([min_code_size]) + bytes(blocks)


def main(path):
    table = bytearray()
    for colour in PALETTE + [(0, 0, 0)] * (8 - len(PALETTE)):
        table += bytes(colour)
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", SIZE, SIZE, 0xF2, 0, 0)  # global table of 8 colours
    data += table
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for step in range(FRAMES):
        data += b"\x21\xF9\x04\x04" + struct.pack("<H", 8) + b"\x00\x00"  # 80 ms a frame
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        data += lzw_uncompressed(frame_pixels(step))
    data += b"\x3B"
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "wait30.gif")
