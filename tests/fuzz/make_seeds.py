#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus (run once; the output is committed).

corpus/fuzz_inflate (also the seeds of fuzz_inflate_portable): 3-byte
little-endian output size, then a raw Deflate stream.  corpus/fuzz_archive: small Zip files made with zipfile.  corpus/fuzz_font: the
shipped font description and broken variants of it.
"""
import io
import os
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
