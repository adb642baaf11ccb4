#!/usr/bin/env python3
"""Makes Zip archives with real tools for the reader's tests.

Usage: make_fixtures.py OUTDIR.  Writes the original files, archives made by
the zip command and by Python's zipfile, and OUTDIR/manifest.txt with one
line per entry: archive, entry name, original file.
"""
import io
import os
import random
import subprocess
import sys
import zipfile
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.chdir(out)
rng = random.Random(5)

words = [b"terrain", b"strip", b"vertex", b"error", b"radius", b"frame", b"view", b"the", b"a"]
text = b" ".join(rng.choice(words) for _ in range(40000)) + b"\n"
noise = bytes(rng.getrandbits(8) for _ in range(70000))
# Several megabytes mixing runs, repeats at every distance, text and noise.
parts = []
for i in range(300):
    kind = i % 4
    if kind == 0:
        parts.append(bytes([i & 255]) * rng.randint(1, 40000))
    elif kind == 1:
        parts.append(text[rng.randint(0, 100000):][:rng.randint(1000, 30000)])
    elif kind == 2:
        parts.append(noise[:rng.randint(1, 20000)])
    else:
        seed = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 9)))
        parts.append(seed * rng.randint(1, 3000))
large = b"".join(parts)
originals = {"text.txt": text, "noise.bin": noise, "large.bin": large, "empty": b"", "one": b"x"}
for name, data in originals.items():
    with open(name, "wb") as f:
        f.write(data)

manifest = []

# The zip command at every level; -X leaves out the extra attribute fields.
for level in range(10):
    archive = "zip%d.zip" % level
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(["zip", "-q", "-X", "-%d" % level, archive] + list(originals), check=True)
    manifest += [(archive, name, name) for name in originals]

# The zip command streaming to a pipe writes data descriptors; without -fz-
# it also marks the entry as needing Zip64 (version 4.5), which the reader
# refuses: manifest lines with "-" as the original expect that refusal.
for archive, options, original in (("zipstream.zip", ["-fz-"], "text.txt"), ("zipstream64.zip", [], "-")):
    result = subprocess.run(["zip", "-q", "-X", "-6"] + options + ["-", "-"], input=text,
                            stdout=subprocess.PIPE, check=True)
    with open(archive, "wb") as f:
        f.write(result.stdout)
    manifest.append((archive, "-", original))

# zipfile: stored, and deflated at levels 0 to 9.
with zipfile.ZipFile("py_stored.zip", "w", zipfile.ZIP_STORED) as z:
    for name, data in originals.items():
        z.writestr(name, data)
manifest += [("py_stored.zip", name, name) for name in originals]
for level in range(10):
    archive = "py_deflate%d.zip" % level
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=level) as z:
        for name, data in originals.items():
            z.writestr("dir/" + name, data)
    manifest += [(archive, "dir/" + name, name) for name in originals]


# zipfile writing to an unseekable stream: every entry gets a data descriptor.
class Unseekable(io.RawIOBase):
    def __init__(self, target):
        self.target = target

    def writable(self):
        return True

    def write(self, b):
        return self.target.write(b)


with open("py_descriptor.zip", "wb") as f:
    with zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in originals.items():
            with z.open(name, "w") as entry:
                entry.write(data)
manifest += [("py_descriptor.zip", name, name) for name in originals]


# One entry each with one byte of its data changed, stored and deflated (a
# changed byte the stream still decodes, to the same size), for the CRC-32
# check.
def damage(source, target, name, deflated):
    archive = bytearray(open(source, "rb").read())
    with zipfile.ZipFile(source) as z:
        info = z.getinfo(name)
    local = info.header_offset
    start = local + 30 + int.from_bytes(archive[local + 26:local + 28], "little") + \
        int.from_bytes(archive[local + 28:local + 30], "little")
    for at in range(start + info.compress_size // 2, start + info.compress_size):
        changed = archive[:at] + bytes([archive[at] ^ 0x10]) + archive[at + 1:]
        if deflated:
            try:
                d = zlib.decompressobj(-15)
                data = d.decompress(bytes(changed[start:start + info.compress_size]))
                if not d.eof or len(data) != info.file_size:
                    continue
            except zlib.error:
                continue
        with open(target, "wb") as f:
            f.write(changed)
        return
    raise SystemExit("no byte to change in %s" % source)


damage("py_stored.zip", "damaged_stored.zip", "text.txt", False)
damage("zip9.zip", "damaged_deflated.zip", "text.txt", True)

with open("manifest.txt", "w") as f:
    for line in manifest:
        f.write("%s %s %s\n" % line)
