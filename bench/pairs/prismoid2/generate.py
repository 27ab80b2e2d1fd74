#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target here (prismoid2), in ../prismoid8 and in
../prismoidhop64.

ours: white noise into [prismoid~ CH] at the default overlap 8, threshold 0,
every transposition 1, in a [block~ 512]: N = 4096, and at 44100 Hz the
default band 0 ... 15000 Hz synthesises bins 0 ... 1394. Noise gives every
bin an amplitude above 0, so exactly 1395 oscillators sound per sample, each
bin in one channel. host: the same noise and 1395 [osc~], one at the centre
of each of those bins, in the same [block~ 512]. Both sum everything into
one [snapshot~], so the whole-patch ratio is the cost per oscillator-sample
with ours paying its analysis too (one 4096-point frame per 512 samples,
about a tenth of its cost; at block 64 the same per-sample analysis cost
would weigh against 176 oscillators instead, half the host's whole cost).

prismoidhop64 is that small hop: [prismoid~ 2] at Pd's own block of 64 and
overlap 8 (N = 512, one analysis per 64 samples), bins 0 ... 175 sounding,
against 176 [osc~]: the analysis (polar conversion above all) weighs as
much as the oscillators there."""
import os
import struct

RATE = 44100


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def sounding(N):
    """hi_bin for 15000 Hz: one past the first bin whose running float sum of
    bin spacings reaches 15000 (the bank's count)."""
    spacing, total, c = f32(RATE / N), 0.0, 0
    while True:
        c += 1
        total = f32(total + spacing)
        if total >= 15000:
            return min(c + 1, N // 2)



def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + [f"#X {b};" for b in boxes] +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def ours(channels, block):
    boxes = [f"obj 20 20 block~ {block}", "obj 20 50 noise~", f"obj 20 80 prismoid~ {channels}",
             "obj 20 200 snapshot~", "obj 200 20 sig~ 1", "obj 300 20 sig~ 0"]
    wires = [(1, 0, 2, 0), (5, 0, 2, 1 + channels)]
    wires += [(4, 0, 2, 1 + c) for c in range(channels)]
    wires += [(2, c, 3, 0) for c in range(channels)]
    return boxes, wires


def host(block):
    N = block * 8
    boxes = [f"obj 20 20 block~ {block}", "obj 20 50 noise~", "obj 20 860 snapshot~"]
    wires = [(1, 0, 2, 0)]
    for k in range(sounding(N)):
        boxes.append(f"obj {20 + 110 * (k % 12)} {80 + 30 * (k // 12)} osc~ {k * RATE / N:.6f}")
        wires.append((len(boxes) - 1, 0, 2, 0))
    return boxes, wires


here = os.path.dirname(os.path.abspath(__file__))
# (folder, channels, block, target)
pairs = [("prismoid2", 2, 512, "0.5"), ("prismoid8", 8, 512, "0.5"), ("prismoidhop64", 2, 64, "0.7")]
for name, channels, block, target in pairs:
    folder = os.path.join(here, "..", name)
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "ours.pd"), *ours(channels, block))
    write(os.path.join(folder, "host.pd"), *host(block))
    bins = sounding(block * 8)
    with open(os.path.join(folder, "target"), "w") as out:
        out.write(f"{target}\n")
        out.write(f"prismoid~ {channels} on noise, block {block} overlap 8: {bins} bins sounding "
                  f"vs {bins} osc~, so ratio = cost per oscillator-sample (analysis charged to ours)\n")
