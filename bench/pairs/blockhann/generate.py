#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target here (blockhann) and in ../bingain.

blockhann: 100 [blockhann~] on one [noise~] in a [block~ 1024], against 100
of the host's [tabreceive~] of a 1024-point Hann table times [*~] in the
same [block~ 1024] (one pass against two).

bingain: 100 [bingain~] on two [noise~] in a [block~ 1024] with a 513-point
gain array (one gain per bin of a 1024-point spectrum), against 100
[tabreceive~] of that array times [*~] plus the passed signal. Ours looks
the array up in every block.

Every output is summed into one [snapshot~]."""
import math
import os

COUNT = 100
HANN = "bench_blockhann"
GAINS = "bench_bingain"
BINS = 513  # bins 0 ... 512 of a 1024-point spectrum
# A comb of gains between 0 and 1, written into the array at load.
CURVE = " ".join(f"{0.5 + 0.5 * math.cos(2 * math.pi * k / 32):.4f}" for k in range(BINS))


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + [f"#X {b};" for b in boxes] +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def place(k, row=0):
    return f"{20 + 130 * (k % 10)} {100 + 60 * (k // 10) + 30 * row}"


def blockhann_ours():
    boxes = ["obj 20 20 block~ 1024", "obj 200 20 noise~", "obj 20 860 snapshot~"]
    wires = []
    for k in range(COUNT):
        boxes.append(f"obj {place(k)} blockhann~")
        wires += [(1, 0, len(boxes) - 1, 0), (len(boxes) - 1, 0, 2, 0)]
    return boxes, wires


def blockhann_host():
    # cosinesum writes 1024 points plus three guard points, the first of them
    # before the period: [tabreceive~] reads the window one sample late.
    boxes = ["obj 20 20 block~ 1024", "obj 200 20 noise~", "obj 20 860 snapshot~", "obj 400 20 loadbang",
             f"msg 400 50 \\; {HANN} cosinesum 1024 0.5 -0.5", f"obj 700 20 table {HANN} 1024"]
    wires = [(3, 0, 4, 0)]
    for k in range(COUNT):
        boxes.append(f"obj {place(k)} tabreceive~ {HANN}")
        boxes.append(f"obj {place(k, 1)} *~")
        t, m = len(boxes) - 2, len(boxes) - 1
        wires += [(1, 0, m, 0), (t, 0, m, 1), (m, 0, 2, 0)]
    return boxes, wires


# Both bingain sides: block~, two noises, the sum, and the gain array filled at load.
BINGAIN_HEAD = ["obj 20 20 block~ 1024", "obj 200 20 noise~", "obj 300 20 noise~", "obj 20 860 snapshot~",
                "obj 400 20 loadbang", f"msg 400 50 \\; {GAINS} 0 {CURVE}", f"obj 700 20 table {GAINS} {BINS}"]


def bingain_ours():
    boxes, wires = list(BINGAIN_HEAD), [(4, 0, 5, 0)]
    for k in range(COUNT):
        boxes.append(f"obj {place(k)} bingain~ {GAINS}")
        g = len(boxes) - 1
        wires += [(1, 0, g, 0), (2, 0, g, 1), (g, 0, 3, 0), (g, 1, 3, 0)]
    return boxes, wires


def bingain_host():
    boxes, wires = list(BINGAIN_HEAD), [(4, 0, 5, 0)]
    for k in range(COUNT):
        boxes.append(f"obj {place(k)} tabreceive~ {GAINS}")
        boxes.append(f"obj {place(k, 1)} *~")
        t, m = len(boxes) - 2, len(boxes) - 1
        wires += [(1, 0, m, 0), (t, 0, m, 1), (m, 0, 3, 0), (2, 0, 3, 0)]
    return boxes, wires


here = os.path.dirname(os.path.abspath(__file__))
pairs = {
    "blockhann": (blockhann_ours, blockhann_host, "0.8",
                  f"{COUNT} blockhann~ in [block~ 1024], against {COUNT} tabreceive~ of a Hann table -> *~"),
    "bingain": (bingain_ours, bingain_host, "1.2",
                f"{COUNT} bingain~ in [block~ 1024] with a {BINS}-point array, against {COUNT} tabreceive~ "
                "of the array -> *~ plus the passed signal"),
}
for name, (ours, host, target, description) in pairs.items():
    folder = os.path.join(here, "..", name)
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "ours.pd"), *ours())
    write(os.path.join(folder, "host.pd"), *host())
    with open(os.path.join(folder, "target"), "w") as out:
        out.write(f"{target}\n{description}\n")
