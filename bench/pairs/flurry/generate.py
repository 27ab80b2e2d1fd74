#!/usr/bin/env python3
"""Writes ours.pd and host.pd into the folder given (by default this one).

Both sides run on one click train made of Pd's own objects, [phasor~ 8] ->
[rzero~ 1] -> [min~ 0] -> [*~ -1]: a click of about 1.0 at every wrap, 8 per
second, so that about 5 flams of each object sound at any time.

ours: 100 [flurry~] with their default flam (8 attacks, gaps from 25 to
100 ms, gain 0.8 per attack), the gate held at 1.

host: 100 fixed flams of the same size: the train into a [delwrite~], 7
[delread~] taps at the default attack times, each times its gain, summed
with the train in a [+~]."""
import math
import os
import sys

COUNT = 100
SR = 44100.0
SOURCE = ["obj 20 20 phasor~ 8", "obj 20 50 rzero~ 1", "obj 20 80 min~ 0", "obj 20 110 *~ -1"]
SOURCE_WIRES = [(0, 0, 1, 0), (1, 0, 2, 0), (2, 0, 3, 0)]
TRAIN = 3


def default_attacks(n=8, start=0.025, end=0.1, slope=-3.0, factor=0.8):
    """(milliseconds, gain) of attacks 1 ... n - 1 of the default flam."""
    k = 1.0 / (n - 1)
    c = (end - start) / (1.0 - math.exp(slope))
    t, out = 0.0, []
    for v in range(1, n):
        t += (1.0 - math.exp(v * slope * k)) * c + start
        out.append((t * 1000.0, factor ** v))
    return out


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + [f"#X {b};" for b in boxes] +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def ours():
    boxes, wires = SOURCE + ["obj 200 20 sig~ 1"], list(SOURCE_WIRES)
    for k in range(COUNT):
        boxes.append(f"obj {20 + 130 * (k % 10)} {160 + 40 * (k // 10)} flurry~")
        wires += [(TRAIN, 0, len(boxes) - 1, 0), (4, 0, len(boxes) - 1, 1)]
    return boxes, wires


def host():
    boxes, wires = list(SOURCE), list(SOURCE_WIRES)
    taps = default_attacks()
    for k in range(COUNT):
        x, y = 20 + 130 * (k % 10), 160 + 300 * (k // 10)
        boxes.append(f"obj {x} {y} delwrite~ flam{k} 600")
        wires.append((TRAIN, 0, len(boxes) - 1, 0))
        boxes.append(f"obj {x} {y + 270} +~")
        total = len(boxes) - 1
        wires.append((TRAIN, 0, total, 0))
        for v, (ms, gain) in enumerate(taps):
            boxes.append(f"obj {x} {y + 30 + 30 * v} delread~ flam{k} {ms:.4f}")
            boxes.append(f"obj {x + 60} {y + 30 + 30 * v} *~ {gain:.6f}")
            wires += [(len(boxes) - 2, 0, len(boxes) - 1, 0), (len(boxes) - 1, 0, total, 0)]
    return boxes, wires


folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
write(os.path.join(folder, "ours.pd"), *ours())
write(os.path.join(folder, "host.pd"), *host())
