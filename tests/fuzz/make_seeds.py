#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus (run once; the output is committed).

corpus/fuzz_inflate (also the seeds of fuzz_inflate_portable): 3-byte
little-endian output size, then a raw Deflate stream.  corpus/fuzz_archive: small Zip files made with zipfile.  corpus/fuzz_font: the
shipped font description and broken variants of it.  corpus/fuzz_import: one byte for
the kind (0 PNG, 1 raw 16-bit), then small heightmap files, PNGs of every colour type
written here.  corpus/fuzz_fine_cache: one byte (1: expect the file's own identity),
then fine cache files of sides 17 and 33 (header, base vertices, records).
"""
import io
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT = (b"The terrain is refined every frame against the view; "
        b"the strip is drawn as a wireframe. " * 12)
SOURCE = open(os.path.join(HERE, "fuzz_inflate.cpp"), "rb").read()
BINARY = bytes((i * 7 + (i >> 5)) & 0xFF for i in range(3000)) + bytes(700) + b"\x01\x02" * 300


def raw(data, level, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    return c.compress(data) + c.flush()


def write(folder, name, content):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(content)


def inflate_seed(name, data, stream):
    write("fuzz_inflate", name, len(data).to_bytes(3, "little") + stream)


inflate_seed("stored", TEXT[:300], raw(TEXT[:300], 0))
inflate_seed("text6", TEXT, raw(TEXT, 6))
inflate_seed("source9", SOURCE, raw(SOURCE, 9))
inflate_seed("binary1", BINARY, raw(BINARY, 1))
inflate_seed("fixed", TEXT[:500], raw(TEXT[:500], 6, zlib.Z_FIXED))
inflate_seed("huffman", BINARY[:800], raw(BINARY[:800], 6, zlib.Z_HUFFMAN_ONLY))
inflate_seed("run", b"\0" * 5000, raw(b"\0" * 5000, 9))
inflate_seed("empty", b"", raw(b"", 6))
# Outputs of megabytes: long runs of the fast loop and copies far into a
# large buffer.
LONG = (TEXT + BINARY) * 60
inflate_seed("long6", LONG, raw(LONG, 6))
inflate_seed("run1m", b"\0" * (1 << 20), raw(b"\0" * (1 << 20), 9))


def archive(name, entries, comment=b"", stream=False):
    buf = io.BytesIO()
    target = buf
    if stream:
        # An unseekable target makes zipfile write data descriptors.
        class Unseekable(io.RawIOBase):
            def writable(self):
                return True

            def write(self, b):
                return buf.write(b)
        target = Unseekable()
    with zipfile.ZipFile(target, "w") as z:
        for entry_name, data, method in entries:
            z.writestr(zipfile.ZipInfo(entry_name), data, compress_type=method)
        z.comment = comment
    write("fuzz_archive", name, buf.getvalue())


D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
archive("mixed.zip", [("a.txt", TEXT, D), ("dir/b.bin", BINARY[:600], S), ("empty", b"", D)])
archive("descriptor.zip", [("s.cpp", SOURCE[:2000], D), ("r", b"x" * 900, D)], stream=True)
archive("comment.zip", [("c", TEXT[:200], S)], comment=b"PK\x05\x06 a comment")
archive("none.zip", [])
archive("large.zip", [("long", LONG, D)])


SHIPPED_FONT = open(os.path.join(HERE, "..", "..", "data", "verdana.fnt"), "rb").read()
write("fuzz_font", "shipped.fnt", SHIPPED_FONT)
write("fuzz_font", "short.fnt", SHIPPED_FONT[:200])
write("fuzz_font", "nul.fnt", SHIPPED_FONT[:40] + b"\0" + SHIPPED_FONT[41:])
write("fuzz_font", "signs.fnt", b"a.raw +20 -24 " + b"2147483647 -2147483648 " * 48)
write("fuzz_font", "wide.fnt", b"x" * 300 + b" 1 1 " + b"9 " * 96)


def png(width, height, depth, colour, rows, palette=None):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body)))
    head = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    data = b"".join(b"\0" + row for row in rows)  # filter 0 on every row
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head)
    if palette:
        out += chunk(b"PLTE", palette)
    return out + chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b"")


def ramp_rows(width, height, channels, depth):
    full = (1 << depth) - 1
    rows = []
    for y in range(height):
        samples = []
        for x in range(width):
            samples += [(x * full // (width - 1) + y) % (full + 1)] * channels
        if depth == 16:
            rows.append(b"".join(struct.pack(">H", v) for v in samples))
        elif depth == 8:
            rows.append(bytes(samples))
        else:  # packed, most significant bits first
            bits = "".join(format(v, "0%db" % depth) for v in samples)
            bits += "0" * (-len(bits) % 8)
            rows.append(bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)))
    return rows


def import_seed(name, kind, content):
    write("fuzz_import", name, bytes([kind]) + content)


import_seed("grey8.png", 0, png(17, 17, 8, 0, ramp_rows(17, 17, 1, 8)))
import_seed("grey16.png", 0, png(9, 5, 16, 0, ramp_rows(9, 5, 1, 16)))
import_seed("grey2.png", 0, png(12, 6, 2, 0, ramp_rows(12, 6, 1, 2)))
import_seed("grey_alpha.png", 0, png(6, 6, 8, 4, ramp_rows(6, 6, 2, 8)))
import_seed("rgb8.png", 0, png(7, 9, 8, 2, ramp_rows(7, 9, 3, 8)))
import_seed("rgba16.png", 0, png(4, 4, 16, 6, ramp_rows(4, 4, 4, 16)))
import_seed("palette.png", 0, png(4, 4, 8, 3, ramp_rows(4, 4, 1, 8), bytes(range(256)) * 3))
import_seed("cliff.r16", 1, b"".join(struct.pack("<H", 60000 if x >= 4 else 0)
                                     for y in range(9) for x in range(9)))
import_seed("steep.r16", 5, b"".join(struct.pack("<H", (x * 7919 + y * 104729) % 65536)
                                     for y in range(12) for x in range(12)))


def fine_cache(side, vscale=1.0, version=1):
    records = round(side * side * 4 / 3)
    header = b"FLYFINE\0" + struct.pack("<IIIfffQ", version, side, 256, vscale, 0.0, 0.0,
                                          0x0123456789ABCDEF)
    last, half = side - 1, side // 2
    base = b"".join(struct.pack("<hhf", x, y, 10.0 * k) for k, (x, y) in enumerate(
        [(0, 0), (last, 0), (last, last), (0, last), (half, half), (0, half), (half, 0),
         (last, half), (half, last)]))
    body = b"".join(struct.pack("<iHH", (i * 37) % 1000 - 500, i % 300, i % 64)
                    for i in range(records))
    return header + base + body


write("fuzz_fine_cache", "own17", b"\x01" + fine_cache(17))
write("fuzz_fine_cache", "fixed17", b"\x00" + fine_cache(17))
write("fuzz_fine_cache", "own33", b"\x01" + fine_cache(33, 2.0))
write("fuzz_fine_cache", "version2", b"\x01" + fine_cache(17, 1.0, 2))
