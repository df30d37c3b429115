#!/usr/bin/env python3
"""Writes a tree of source-like files of mixed sizes (about TOTAL bytes) for the archive benchmarks.

Content is cut from the system's own headers and documentation, so it compresses like real
source code; a tenth of the files are random bytes (already-compressed media)."""
import os, random, sys

target, total = sys.argv[1], int(float(sys.argv[2]) * 1e6) if len(sys.argv) > 2 else 1_000_000_000
rng = random.Random(42)
corpus = bytearray()
for root in ("/usr/include", "/usr/share/doc"):
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            try:
                if os.path.isfile(path) and not os.path.islink(path):
                    corpus += open(path, "rb").read(200_000)
            except OSError:
                pass
        if len(corpus) > 64_000_000:
            break
sizes = [200, 2_000, 20_000, 200_000, 2_000_000, 20_000_000]
written, index = 0, 0
while written < total:
    size = min(rng.choice(sizes) * rng.randint(1, 4), total - written)
    folder = os.path.join(target, "d%02d" % (index % 37), "s%d" % (index % 5))
    os.makedirs(folder, exist_ok=True)
    if index % 10 == 9:
        data = rng.randbytes(size)
    else:
        start = rng.randrange(0, max(1, len(corpus) - size))
        data = bytes(corpus[start:start + size])
        while len(data) < size:
            data += corpus[: size - len(data)]
    with open(os.path.join(folder, "f%05d.src" % index), "wb") as out:
        out.write(data)
    written += size
    index += 1
print(f"{index} files, {written / 1e6:.0f} MB in {target}")
