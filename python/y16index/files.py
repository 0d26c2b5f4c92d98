"""Stacks of frames from files, as the command-line tool reads them: raw
little-endian Y16 and binary 16-bit PGM memory-mapped (nothing is read until
a frame is used), TIFF and PNG decoded through tifffile and Pillow.

Every reader returns a (frames, height, width) array of 16-bit unsigned
samples for evaluate_many, which reads a mapped stack where it lies."""
import mmap
import os
from dataclasses import dataclass

import numpy as np

__all__ = ["read_raw", "read_pgm", "read_tiff", "read_png"]

INT32_MAX = 2**31 - 1


@dataclass(frozen=True)
class Layout:
    """Where a file's frames lie: `frames` frames of width x height samples of
    `dtype`, the first at byte `offset`, each `step` bytes after the one before."""
    frames: int
    width: int
    height: int
    offset: int
    step: int
    dtype: str

    def map(self, path, first=0, count=None):
        """Frames first to first + count of the file, memory-mapped read-only."""
        count = self.frames - first if count is None else count
        frame_bytes = 2 * self.width * self.height
        if count == 0:
            return np.empty((0, self.height, self.width), self.dtype)
        start = self.offset + first * self.step
        length = (count - 1) * self.step + frame_bytes
        mapped = np.memmap(path, dtype=np.uint8, mode="r", offset=start, shape=(length,))
        return np.ndarray((count, self.height, self.width), dtype=self.dtype, buffer=mapped,
                          strides=(self.step, 2 * self.width, 2))


def check_frame_size(width, height):
    if width < 1 or height < 2:
        raise ValueError(f"a frame needs at least 1 column and 2 rows, got width {width} "
                         f"and height {height}")
    if width > INT32_MAX or height > INT32_MAX:
        raise ValueError(f"width and height must each be at most {INT32_MAX}")


def raw_layout(size, width, height):
    """The frames of a raw file of `size` bytes. A partial last frame or an
    empty file is an error, in the tool's words."""
    check_frame_size(width, height)
    frame_bytes = 2 * width * height
    frames, partial = divmod(size, frame_bytes)
    if size == 0:
        raise ValueError("empty file")
    if partial:
        raise ValueError(f"a partial last frame of {partial} bytes after {frames} whole frames "
                         f"(a {width}x{height} frame is {frame_bytes} bytes)")
    return Layout(frames, width, height, 0, frame_bytes, "<u2")


def read_raw(path, width, height):
    """A raw file of little-endian Y16 frames back to back, memory-mapped as a
    read-only (frames, height, width) stack. A partial last frame raises
    ValueError naming its byte count: a whole frame short means a wrong width
    or height, or a file still being written."""
    try:
        layout = raw_layout(os.path.getsize(path), width, height)
    except ValueError as error:
        raise ValueError(f"{os.fspath(path)}: {error}") from None
    return layout.map(path)


class _Header:
    """Reads PGM header fields from a bytes-like object, from `at` on."""

    SPACE = b" \t\n\r\v\f"

    def __init__(self, data, at):
        self.data, self.at = data, at

    @classmethod
    def is_space(cls, c):
        return len(c) == 1 and c in cls.SPACE

    def peek(self):
        return self.data[self.at:self.at + 1]

    def skip_space(self):
        while self.at < len(self.data):
            c = self.peek()
            if c == b"#":
                while self.at < len(self.data) and self.peek() not in (b"\n", b"\r"):
                    self.at += 1
            elif self.is_space(c):
                self.at += 1
            else:
                return

    def number(self):
        """A decimal field; -1 when missing or absurdly long."""
        self.skip_space()
        start = self.at
        while self.peek().isdigit():
            self.at += 1
            if self.at - start > 9:
                return -1
        return int(self.data[start:self.at]) if self.at > start else -1


def pgm_layout(data):
    """The frames of a binary 16-bit PGM sequence held in `data` (bytes or a
    mapping): images of one size and one maxval back to back, each its header
    then big-endian samples. Their headers must be of one length, so that the
    frames lie a fixed step apart. Returns (layout, maxval)."""
    offsets, first = [], None
    header = _Header(data, 0)
    while True:
        where = f" (image {len(offsets)})" if offsets else ""
        if data[header.at:header.at + 1] != b"P":
            raise ValueError("not a PGM file" + where)
        kind = data[header.at + 1:header.at + 2]
        if kind != b"5":
            raise ValueError(f"not a binary 16-bit PGM (P{kind.decode('latin-1')})" + where)
        header.at += 2
        width, height, maxval = header.number(), header.number(), header.number()
        if min(width, height, maxval) < 0:
            raise ValueError("corrupt PGM header" + where)
        if not 256 <= maxval <= 65535:
            raise ValueError(f"not a 16-bit PGM (maxval {maxval})" + where)
        try:
            check_frame_size(width, height)
        except ValueError as error:
            raise ValueError(f"{error}{where}") from None
        if first is not None and (width, height) != first[:2]:
            raise ValueError("images of different sizes in one PGM file" + where)
        if first is not None and maxval != first[2]:
            raise ValueError(f"images of different maxval in one PGM file ({maxval}, the first "
                             f"{first[2]})" + where)
        # Exactly one whitespace character ends the header.
        if not _Header.is_space(data[header.at:header.at + 1]):
            raise ValueError("corrupt PGM header" + where)
        header.at += 1
        first = first or (width, height, maxval)
        frame_bytes = 2 * width * height
        left = len(data) - header.at
        if left < frame_bytes:
            raise ValueError(f"truncated PGM: {left} of {frame_bytes} sample bytes" + where)
        offsets.append(header.at)
        header.at += frame_bytes
        header.skip_space()
        if header.at >= len(data):
            break
    steps = {b - a for a, b in zip(offsets, offsets[1:])}
    if len(steps) > 1:
        raise ValueError("the images' headers differ in length, so the frames do not lie a "
                         "fixed step apart and cannot be mapped as one stack; rewrite the "
                         "file with one header form, or read the images one by one")
    step = steps.pop() if steps else 2 * first[0] * first[1]
    return Layout(len(offsets), first[0], first[1], offsets[0], step, ">u2"), first[2]


def read_pgm(path):
    """A binary 16-bit PGM file (P5, maxval from 256 to 65535), one image or a
    sequence of images of one size back to back, memory-mapped as a read-only
    (frames, height, width) stack of big-endian samples. The samples are not
    checked against the maxval: that would read the whole file up front."""
    try:
        layout = pgm_file_layout(path)
    except ValueError as error:
        raise ValueError(f"{os.fspath(path)}: {error}") from None
    return layout.map(path)


def pgm_file_layout(path):
    """The layout of a PGM file's frames (see pgm_layout), its headers read
    through a mapping."""
    with open(path, "rb") as file:
        if os.fstat(file.fileno()).st_size == 0:
            raise ValueError("empty file")
        with mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as data:
            return pgm_layout(data)[0]


def _optional(module, function, package):
    import importlib
    try:
        return importlib.import_module(module)
    except ImportError as error:
        raise ImportError(f"y16index.{function} needs {module}, which is not installed "
                          f"(Debian: apt-get install {package})") from error


def read_tiff(path):
    """The pages of a 16-bit unsigned grayscale TIFF as a (pages, height,
    width) stack: memory-mapped where the file is uncompressed and its pages
    lie back to back, decoded into memory otherwise. Needs tifffile."""
    tifffile = _optional("tifffile", "read_tiff", "python3-tifffile")
    with tifffile.TiffFile(path) as tiff:
        pages = tiff.pages
        shapes = set()
        for number, page in enumerate(pages):
            if page.dtype != np.uint16 or page.samplesperpixel != 1:
                raise ValueError(f"{os.fspath(path)}: not a 16-bit grayscale TIFF (page "
                                 f"{number}: {page.dtype}, {page.samplesperpixel} samples a "
                                 "pixel)")
            shapes.add(page.shape)
        if len(shapes) > 1:
            raise ValueError(f"{os.fspath(path)}: pages of different sizes in one TIFF file")
        height, width = shapes.pop()
        check_frame_size(width, height)
        mappable = len(tiff.series) == 1 and tiff.series[0].dataoffset is not None
    if mappable:
        stack = tifffile.memmap(path, mode="r")
    else:
        stack = tifffile.imread(path, key=range(len(pages)))
    return stack.reshape(-1, height, width)


def read_png(paths):
    """One 16-bit grayscale PNG, or a sequence of them of one size, as a
    (frames, height, width) stack in memory. Needs Pillow."""
    image_module = _optional("PIL.Image", "read_png", "python3-pil")
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    frames = []
    for path in paths:
        with image_module.open(path) as image:
            if image.format != "PNG":
                raise ValueError(f"{os.fspath(path)}: not a PNG file")
            # Pillow opens 16-bit grayscale as "I" (32-bit) or "I;16"; anything
            # else has fewer bits or more channels.
            if image.mode not in ("I", "I;16", "I;16B"):
                raise ValueError(f"{os.fspath(path)}: not a 16-bit grayscale PNG (Pillow mode "
                                 f"{image.mode})")
            frame = np.asarray(image).astype(np.uint16)
        if frames and frame.shape != frames[0].shape:
            raise ValueError(f"{os.fspath(path)}: a frame of {frame.shape[1]}x{frame.shape[0]}, "
                             f"the first is {frames[0].shape[1]}x{frames[0].shape[0]}")
        check_frame_size(frame.shape[1], frame.shape[0])
        frames.append(frame)
    if not frames:
        raise ValueError("no PNG files given")
    return np.stack(frames)
