"""Stacks read from raw, PGM, TIFF and PNG files: the same frames as were
written, mapped where the format allows, and the tool's errors for files
that are not whole."""
import sys

import numpy as np
import pytest

import y16index

A, B = (4, 3, 12, 9), (0, 0, 3, 3)


def frames(count, height=10, width=14):
    return np.random.default_rng(5).integers(0, 65536, size=(count, height, width),
                                             dtype=np.uint16)


def pgm(images, header=lambda h, w, i: f"P5\n{w} {h}\n65535\n", between=b""):
    data = b""
    for i, image in enumerate(images):
        data += header(*image.shape, i).encode() + image.astype(">u2").tobytes() + between
    return data


def test_a_raw_file_is_mapped_as_its_frames(tmp_path):
    stack = frames(5)
    stack.astype("<u2").tofile(tmp_path / "clip.y16")
    mapped = y16index.read_raw(tmp_path / "clip.y16", 14, 10)
    assert mapped.shape == (5, 10, 14) and not mapped.flags.writeable
    assert isinstance(mapped.base, np.memmap)
    assert (mapped == stack).all()
    assert (y16index.evaluate_many(mapped, A, B) == y16index.evaluate_many(stack, A, B)).all()


@pytest.mark.parametrize("size, words", [
    (0, "empty file"),
    (2 * 140 * 3 + 17, "a partial last frame of 17 bytes after 3 whole frames "
                       r"\(a 14x10 frame is 280 bytes\)"),
    (200, "a partial last frame of 200 bytes after 0 whole frames"),
])
def test_a_raw_file_that_is_not_whole_frames_is_refused_in_the_tools_words(tmp_path, size, words):
    path = tmp_path / "clip.y16"
    path.write_bytes(bytes(size))
    with pytest.raises(ValueError, match=f"clip.y16: {words}"):
        y16index.read_raw(path, 14, 10)


@pytest.mark.parametrize("header, between", [
    (lambda h, w, i: f"P5\n{w} {h}\n65535\n", b""),
    (lambda h, w, i: f"P5 # camera 7\n{w}\t{h}\r4095 ", b"\n# next\n"),
], ids=["plain", "comments and other whitespace"])
def test_a_pgm_sequence_is_mapped_as_its_frames(tmp_path, header, between):
    stack = frames(4)
    stack[0, 0, :3] = [0, 1, 65535]
    (tmp_path / "clip.pgm").write_bytes(pgm(stack, header, between))
    mapped = y16index.read_pgm(tmp_path / "clip.pgm")
    assert mapped.dtype == np.dtype(">u2") and isinstance(mapped.base, np.memmap)
    assert (mapped == stack).all()
    assert (y16index.evaluate_many(mapped, A, B) == y16index.evaluate_many(stack, A, B)).all()


def header_of(text):
    return lambda h, w, i: text.format(w=w, h=h, i=i)


@pytest.mark.parametrize("data, words", [
    (b"", "empty file"),
    (b"P2\n2 2\n65535\n0 0 0 0\n", r"not a binary 16-bit PGM \(P2\)"),
    (b"GIF89a", "not a PGM file"),
    (pgm(frames(1), header_of("P5\n{w} {h}\n255\n")), r"not a 16-bit PGM \(maxval 255\)"),
    (pgm(frames(1), header_of("P5\n{w}\n")), "corrupt PGM header"),
    (pgm(frames(1), header_of("P5\n{w} {h}\n65535")), "corrupt PGM header"),
    (pgm(frames(1), header_of("P5\n{w} 1\n65535\n")), "at least 1 column and 2 rows"),
    (pgm(frames(2))[:-5], r"truncated PGM: 275 of 280 sample bytes \(image 1\)"),
    (pgm(frames(2)) + pgm(frames(1, 10, 13)), r"different sizes in one PGM file \(image 2\)"),
    (pgm(frames(2), header_of("P5\n{w} {h}\n6553{i}\n")),
     r"different maxval in one PGM file \(65531, the first 65530\)"),
    (pgm(frames(3), lambda h, w, i: f"P5\n#{'x' * i}\n{w} {h}\n65535\n"),
     "headers differ in length"),
], ids=["empty", "P2", "not PGM", "8-bit", "short header", "no end of header", "one row",
        "truncated", "sizes differ", "maxvals differ", "headers differ"])
def test_a_pgm_file_the_tool_refuses_is_refused_with_its_words(tmp_path, data, words):
    (tmp_path / "clip.pgm").write_bytes(data)
    with pytest.raises(ValueError, match=words):
        y16index.read_pgm(tmp_path / "clip.pgm")


def test_a_tiff_stack_is_read_mapped_or_decoded(tmp_path):
    tifffile = pytest.importorskip("tifffile")
    stack = frames(3)
    tifffile.imwrite(tmp_path / "plain.tif", stack, photometric="minisblack")
    tifffile.imwrite(tmp_path / "packed.tif", stack, photometric="minisblack",
                     compression="zlib")
    plain, packed = (y16index.read_tiff(tmp_path / name) for name in ("plain.tif", "packed.tif"))
    assert isinstance(plain, np.memmap) or isinstance(plain.base, np.memmap)
    for read in (plain, packed):
        assert read.shape == stack.shape and (read == stack).all()
    tifffile.imwrite(tmp_path / "one.tif", stack[0], photometric="minisblack")
    assert (y16index.read_tiff(tmp_path / "one.tif") == stack[:1]).all()
    tifffile.imwrite(tmp_path / "rgb.tif", np.zeros((10, 14, 3), np.uint16), photometric="rgb")
    tifffile.imwrite(tmp_path / "bytes.tif", np.zeros((10, 14), np.uint8),
                     photometric="minisblack")
    for name in ("rgb.tif", "bytes.tif"):
        with pytest.raises(ValueError, match="not a 16-bit grayscale TIFF"):
            y16index.read_tiff(tmp_path / name)


def test_png_files_are_read_as_a_stack(tmp_path):
    image = pytest.importorskip("PIL.Image")
    stack = frames(2)
    stack[1, 0, :2] = [0, 65535]
    paths = [tmp_path / f"{i}.png" for i in range(2)]
    for path, frame in zip(paths, stack):
        image.fromarray(frame).save(path)
    assert (y16index.read_png(paths) == stack).all()
    assert (y16index.read_png(paths[1]) == stack[1:]).all()
    image.fromarray(np.zeros((10, 14), np.uint8)).save(tmp_path / "gray8.png")
    image.fromarray(np.zeros((10, 14, 3), np.uint8)).save(tmp_path / "rgb.png")
    for name in ("gray8.png", "rgb.png"):
        with pytest.raises(ValueError, match="not a 16-bit grayscale PNG"):
            y16index.read_png([paths[0], tmp_path / name])
    image.fromarray(stack[0, :, :9]).save(tmp_path / "narrow.png")
    with pytest.raises(ValueError, match="narrow.png: a frame of 9x10, the first is 14x10"):
        y16index.read_png([paths[0], tmp_path / "narrow.png"])


@pytest.mark.parametrize("read, module, package", [
    (y16index.read_tiff, "tifffile", "python3-tifffile"),
    (y16index.read_png, "PIL.Image", "python3-pil"),
])
def test_a_missing_decoder_names_the_debian_package(monkeypatch, tmp_path, read, module, package):
    monkeypatch.setitem(sys.modules, module, None)  # import fails as if not installed
    with pytest.raises(ImportError, match=f"needs {module}.*apt-get install {package}"):
        read(tmp_path / "any")
