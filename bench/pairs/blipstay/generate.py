#!/usr/bin/env python3
"""Writes ours.pd and host.pd for the pair a folder is named after: blipstay
or blipcue (that pair's generate.py is this file). With a folder given, into
that folder; without, into both pairs' own folders.

Both sides of both pairs run on one click train made of Pd's own objects,
[phasor~ 8] -> [rzero~ 1] -> [min~ 0] -> [*~ -1]: a click of about 1.0 at
every wrap, 8 per second.

blipstay: 100 [blipstay~] on the train, against 100 [samphold~] with the
train on both inlets (one compare and one store per sample).

blipcue: 100 [blipcue~] on the train, against 100 [threshold~ 0.5 0 0.4 0]
(a scan of the block and a clock for each crossing)."""
import os
import sys

COUNT = 100
SOURCE = ["obj 20 20 phasor~ 8", "obj 20 50 rzero~ 1", "obj 20 80 min~ 0", "obj 20 110 *~ -1"]
SOURCE_WIRES = [(0, 0, 1, 0), (1, 0, 2, 0), (2, 0, 3, 0)]
TRAIN = 3  # the box whose outlet is the click train


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + [f"#X {b};" for b in boxes] +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def many(text, inlets):
    boxes, wires = list(SOURCE), list(SOURCE_WIRES)
    for k in range(COUNT):
        boxes.append(f"obj {20 + 130 * (k % 10)} {160 + 40 * (k // 10)} {text}")
        wires += [(TRAIN, 0, len(boxes) - 1, i) for i in range(inlets)]
    return boxes, wires


PAIRS = {
    "blipstay": (many("blipstay~", 1), many("samphold~", 2),
                 "100 blipstay~ on a click train, against 100 samphold~ on the same train"),
    "blipcue": (many("blipcue~", 1), many("threshold~ 0.5 0 0.4 0", 1),
                "100 blipcue~ on a click train, against 100 threshold~ 0.5 0 0.4 0 on the same train"),
}

here = os.path.dirname(os.path.abspath(__file__))
folders = sys.argv[1:] or [os.path.join(here, "..", name) for name in PAIRS]
for folder in folders:
    ours, host, _ = PAIRS[os.path.basename(os.path.normpath(folder))]
    write(os.path.join(folder, "ours.pd"), *ours)
    write(os.path.join(folder, "host.pd"), *host)
