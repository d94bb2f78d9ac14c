#!/usr/bin/env python3
"""Makes the checked-in seed corpus of the fuzz harnesses from our own game data.

    tests/fuzz/seed_corpus.py BUILD_DIR [DEMO]

BUILD_DIR/gamedata is the staged game data of a normal build; DEMO is a short
".qkdemo" recorded by "ruttmoor-sim race --record" (its track line is rewritten to
the harness's small track). Seeds are cut small: libFuzzer mutates small inputs
fastest, and the harnesses put them into a small track."""
import gzip
import os
import struct
import sys
import zlib

build = sys.argv[1]
game = os.path.join(build, "gamedata")
here = os.path.dirname(os.path.abspath(__file__))


def read(rel, limit=None):
    with open(os.path.join(game, rel), "rb") as f:
        data = f.read()
    if limit and len(data) > limit:
        data = data[:limit]
        data = data[: data.rfind(b"\n") + 1] or data
    return data


def put(harness, name, data):
    folder = os.path.join(here, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def gz(data, name=None, extra=None, comment=None, hcrc=False):
    flags = (2 if hcrc else 0) | (4 if extra else 0) | (8 if name else 0) | (16 if comment else 0)
    out = b"\x1f\x8b\x08" + bytes([flags]) + b"\0\0\0\0\0\3"
    if extra:
        out += struct.pack("<H", len(extra)) + extra
    if name:
        out += name + b"\0"
    if comment:
        out += comment + b"\0"
    if hcrc:
        out += b"\0\0"
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return out + c.compress(data) + c.flush() + struct.pack("<II", zlib.crc32(data), len(data))


def saf(members):
    head = b"".join(b"%d %s\n" % (len(d), n) for n, d in members) + b"-\n"
    return head + b"".join(d for _, d in members)


def hf(k=1, colon=True):
    n = 2 ** (k + 1) + 1
    body = b"".join(struct.pack("<H", (i % n) * 8000 % 65536) for i in range(n * n))
    return b"%d 32.0 0.0 8.0\n" % k + (b":" + body if colon else b"\n")


def png16(w, h):
    raw = b"".join(b"\0" + b"".join(struct.pack(">H", (x * 4000 + y) % 65536) for x in range(w))
                   for y in range(h))

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


track = "fernbottom"
gates = read(f"{track}/timing_gates")
tileinfo = read(f"{track}/tileinfo")
lighting = read(f"{track}/lighting")
series = read("moorland.series")
shape = read("generic_frame.shp")

put("archive", "game_members", saf([(b"moorland.series", series), (b"generic_frame.shp", shape),
                                    (b"t/lighting.gz", gzip.compress(lighting, mtime=0)),
                                    (b"t/desc", read(f"{track}/desc"))]))
put("archive", "empty", b"-\n")

put("gzip", "timing_gates", gz(gates))
put("gzip", "tileinfo_all_flags", gz(tileinfo, name=b"tileinfo", extra=b"ab", comment=b"c",
                                     hcrc=True))
stored = zlib.compressobj(0, zlib.DEFLATED, -15)
put("gzip", "stored_block", b"\x1f\x8b\x08\0\0\0\0\0\0\3" + stored.compress(lighting) + stored.flush())

put("scram", "plain", b"\0" + lighting)
put("scram", "gzip", b"\1" + gz(tileinfo))

for name, data in [("lighting", lighting), ("tileinfo", tileinfo), ("gates", gates[:600]),
                   ("series", series[:600]), ("statues", read(f"{track}/statues", 400))]:
    put("scan", name, data)

ppm = b"P6\n5 5\n255\n" + bytes(range(75))
put("image", "ppm_raw", b"\0" + ppm)
put("image", "ppm_text", b"\0P3\n# ours\n2 2\n255\n" + b" ".join(b"%d" % (i * 20) for i in range(12)))
put("image", "pgm_raw", b"\1P5\n5 5\n255\n" + bytes(range(25)))
put("image", "pgm_text", b"\1P2\n3 2\n# max\n65535\n0 1000 65535\n7 8 9\n")
put("image", "png16", b"\2" + png16(5, 5))
put("image", "shadows_head", b"\1" + read(f"{track}/shadows.pgm", 200))

put("desc", "fernbottom", read(f"{track}/desc"))

shading = b"P6\n5 5\n255\n" + b"\100" * 75
shadows = b"P5\n5 5\n255\n" + bytes(range(0, 250, 10))
put("terrain", "colon_samples", hf() + b"\n%%\n" + shading + b"\n%%\n" + shadows)
put("terrain", "png_heights", hf(colon=False) + b"\n%%\n" + shading + b"\n%%\nP2\n5 5\n255\n"
    + b" ".join(b"%d" % (i * 9) for i in range(25)) + b"\n%%\n\0\0\0\0\n%%\n"
    + b"[ 40 40 ] 0.5 8 1 decal.png\n")
put("terrain", "game_header", read(f"{track}/terrain.hf", 64)[:40])

put("tiles", "tileinfo", tileinfo)
put("tiles", "texturelist", b"%%\n1.0 5 15 ground.png\nrock.png\n")
put("tiles", "ranges", b"roost count=1e9 size=-2 fast_speed=3 slow_speed=9 drag=nan\n"
    b"roost splash=1 fast_speed=0 slow_speed=0 randomize=1e30\n"
    b"erode_radius 64\nerode_depth 16\nerode_lower 90\nerode_upper 90\n"
    b"erode_off_speed 20\nerode_on_speed 5\naddtile\nerode_radius -1\nerode_depth nan\naddtile\n")

objects = [lighting, read(f"{track}/billboards", 300), read(f"{track}/statues", 300),
           read(f"{track}/flaggers"), read(f"{track}/cameras")]
put("track", "fernbottom_objects", b"\n%%\n".join(objects))

put("gates", "fernbottom", gates[:900] + b"\ncheckpoints:\n" + gates[gates.find(b"checkpoints:") + 13:][:700])
put("gates", "millbrook", read("millbrook/timing_gates"))

for name in ["generic_frame.shp", "front_wheel.shp", "generic_rider.shp", "startgate.shp",
             f"{track}/tuffblock.shp"]:
    put("shape", os.path.basename(name), read(name))

# Lines for the small track: 6 segments (3 first-lap, 3 normal-lap), a few short
# lines each, points taken from the game's own lines.
lines = read(f"{track}/lines_amateur").decode().split("\n")
points = [l for l in lines if l.startswith("[")][:40]
out = ["ct03 6"]
p = 0
for seg in range(6):
    out.append("2")
    for _ in range(2):
        out.append("3 %d %d 1 %d %d %d %d 0" % (300 + seg, 600, 300, 600, 300, 600))
        out += points[p:p + 3]
        p += 3
put("lines", "six_segments", ("\n".join(out) + "\n").encode())
put("lines", "game_head", read(f"{track}/lines_amateur", 500))

put("series", "moorland", series + b"\n%%\n1 2 3 4 5 6 7 8\n8 7 6 5 4 3 2 1\n")


def engine_seeds(cls):
    """A two-cell table over the first samples of our own engine's table, cut short;
    raw pieces are cut to an odd length since the split keeps the newline before "%%"."""
    lines = read(f"engine_{cls}.table").split(b"\n")
    cells = [line for line in lines[3:] if line][:2]
    names = [c.split()[-1] for c in cells]
    table = (b"SOUNDTABLE 1 2\n" + lines[1].split()[0] + b"\n" + b" ".join(lines[2].split()[:2])
             + b"\n" + cells[0].replace(names[0], b"@a.raw") + b"\n"
             + cells[1].replace(names[1], b"@b.raw") + b"\n")
    a = read(names[0][1:].decode())[:3999]
    b = read(names[1][1:].decode())[:4000]
    braap = read(f"default{cls}.braap").replace(f"@engine_{cls}.table".encode(), b"@fuzz.table")
    put("braap", f"default{cls}", braap + b"%%\n" + table + b"%%\n" + a + b"\n%%\n" + b)
    put("soundtable", f"engine_{cls}", table + b"%%\n" + a + b"\n%%\n" + b)


engine_seeds("450f")
engine_seeds("125")
put("braap", "definition_only", read("default450f.braap"))

if len(sys.argv) > 2:
    with open(sys.argv[2], "rb") as f:
        demo = f.read()
    lines = demo.split(b"\n", 2)
    demo = lines[0] + b"\nt\n" + lines[2]
    put("demo", "recorded", demo[:6000])
    put("demo", "header_only", demo[: demo.find(b"\n\n") + 2])
