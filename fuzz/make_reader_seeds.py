"""Writes the seed files of the reader fuzz targets into fuzz/reader_seeds/:
small valid files of each format, by struct packing and by ImageMagick.
Run with Debian's /usr/bin/python3 (numpy) and imagemagick installed."""
import os
import pathlib
import struct
import subprocess
import tempfile
import zlib

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent / "reader_seeds"


def frame(w, h, seed):
    rng = np.random.default_rng(seed)
    f = rng.normal(6000, 300, (h, w)) + np.arange(w)[None, :] * 40
    f = np.clip(f, 0, 65535).astype(np.uint16)
    f.flat[0], f.flat[-1] = 0, 65535
    return f


def pgm(f, maxval=65535):
    h, w = f.shape
    return b"P5\n# seed\n%d %d\n%d\n" % (w, h, maxval) + np.minimum(f, maxval).astype(">u2").tobytes()


def png(f):
    h, w = f.shape
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row.astype(">u2").tobytes() for row in f)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def tiff(f, order="<"):
    h, w = f.shape
    data = f.astype(order + "u2").tobytes()
    tags = [(256, 4, w), (257, 4, h), (258, 3, 16), (259, 3, 1), (262, 3, 1), (273, 4, 8), (277, 3, 1),
            (278, 4, h), (279, 4, len(data))]
    ifd = struct.pack(order + "H", len(tags))
    for tag, kind, value in tags:
        packed = struct.pack(order + ("HH" if kind == 3 else "I"), *((value, 0) if kind == 3 else (value,)))
        ifd += struct.pack(order + "HHI", tag, kind, 1) + packed
    head = (b"II*\0" if order == "<" else b"MM\0*") + struct.pack(order + "I", 8 + len(data))
    return head + data + ifd + struct.pack(order + "I", 0)


def write(kind, name, data):
    (HERE / kind).mkdir(parents=True, exist_ok=True)
    (HERE / kind / name).write_bytes(data)


def main():
    a, b = frame(9, 6, 1), frame(9, 6, 2)
    write("raw", "9x6-two-frames", struct.pack("<HH", 8, 4) + a.astype("<u2").tobytes() + b.astype("<u2").tobytes())
    write("raw", "1x2", struct.pack("<HH", 0, 0) + b"\x01\x00\xff\xff")
    write("pgm", "9x6", pgm(a))
    write("pgm", "two-images-12-bit", pgm(a, 4095) + b"\n" + pgm(b, 4095))
    write("png", "9x6", png(a))
    write("tiff", "9x6-little", tiff(a, "<"))
    write("tiff", "9x6-big", tiff(a, ">"))
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "a.pgm")
        two = os.path.join(scratch, "b.pgm")
        pathlib.Path(source).write_bytes(pgm(a))
        pathlib.Path(two).write_bytes(pgm(b))
        for kind, name, options in [("png", "magick.png", []), ("png", "magick-interlaced.png", ["-interlace", "PNG"]),
                                    ("tiff", "magick.tif", []), ("tiff", "magick-lzw.tif", ["-compress", "lzw"]),
                                    ("tiff", "magick-zip.tif", ["-compress", "zip"])]:
            out = os.path.join(scratch, name)
            subprocess.run(["convert", source, *options, out], check=True)
            write(kind, name, pathlib.Path(out).read_bytes())
        out = os.path.join(scratch, "pages.tif")
        subprocess.run(["convert", source, two, out], check=True)
        write("tiff", "magick-two-pages.tif", pathlib.Path(out).read_bytes())


if __name__ == "__main__":
    main()
