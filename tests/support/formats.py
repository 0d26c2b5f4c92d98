"""Frames written in the file formats the tool reads, by this code's own struct
packing rather than by the tool's idea of each format."""
import struct
import zlib

import numpy as np


def raw_bytes(frames):
    return b"".join(f.astype("<u2").tobytes() for f in frames)


def pgm_bytes(frame, maxval=65535, magic=b"P5"):
    h, w = frame.shape
    body = frame.astype(">u2").tobytes() if maxval > 255 else frame.astype(np.uint8).tobytes()
    return magic + b"\n# written by the test\n%d %d\n%d\n" % (w, h, maxval) + body


def png_bytes(frame, colour=0, depth=16, size=None, interlace=0):
    """`size` overrides the width and height written in the header."""
    h, w = frame.shape
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    channels = {0: 1, 2: 3}[colour]
    pixels = np.repeat(frame[:, :, None], channels, axis=2)
    rows = pixels.astype(">u2" if depth == 16 else np.uint8).reshape(h, -1)
    raw = b"".join(b"\0" + row.tobytes() for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", *(size or (w, h)), depth, colour, 0, 0, interlace)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def tiff_bytes(frame, order="<", bits=16, size=None):
    """A baseline one-strip grayscale TIFF in either byte order; `size`
    overrides the width and height written in the header."""
    h, w = frame.shape
    data = frame.astype(order + "u2").tobytes() if bits == 16 else frame.astype(np.uint8).tobytes()
    w, h = size or (w, h)
    tags = [(256, 4, w), (257, 4, h), (258, 3, bits), (259, 3, 1), (262, 3, 1), (273, 4, 8),
            (277, 3, 1), (278, 4, h), (279, 4, len(data))]
    ifd = struct.pack(order + "H", len(tags))
    for tag, kind, value in tags:
        packed = struct.pack(order + ("HH" if kind == 3 else "I"), *((value, 0) if kind == 3 else (value,)))
        ifd += struct.pack(order + "HHI", tag, kind, 1) + packed
    ifd += struct.pack(order + "I", 0)
    head = (b"II*\0" if order == "<" else b"MM\0*") + struct.pack(order + "I", 8 + len(data))
    return head + data + ifd
