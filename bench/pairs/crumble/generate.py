#!/usr/bin/env python3
"""Writes ours.pd and host.pd into the folder given.

Both sides shift one [noise~] up by a fifth (rate 1.5) with 50-ms grains.

ours: 50 [crumble~ 50] with the rate from one [sig~ 1.5].

host: 50 copies of the host's three-head pitch shifter: a [delwrite~] of
200 ms; a [phasor~] at the grain rate (44100 / 2205 = 20 Hz, falling for an
upward shift); per head a [+~] offset of a third, [wrap~], [*~] to the 25 ms
a grain sweeps ((1.5 - 1) * 2205 samples), [delread4~], and a Hann window
from [cos~] ((1 - cos) / 2) multiplying the read. The three heads summed."""
import os
import sys

COUNT = 50
GRAIN_HZ = 20.0
SWEEP_MS = 25.0


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + [f"#X {b};" for b in boxes] +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def ours():
    boxes, wires = ["obj 20 20 noise~", "obj 120 20 sig~ 1.5"], []
    for k in range(COUNT):
        boxes.append(f"obj {20 + 130 * (k % 10)} {80 + 40 * (k // 10)} crumble~ 50")
        wires += [(0, 0, len(boxes) - 1, 0), (1, 0, len(boxes) - 1, 1)]
    return boxes, wires


def host():
    boxes, wires = ["obj 20 20 noise~"], []
    for k in range(COUNT):
        x, y = 20 + 130 * (k % 10), 80 + 300 * (k // 10)
        boxes.append(f"obj {x} {y} delwrite~ shift{k} 200")
        wires.append((0, 0, len(boxes) - 1, 0))
        boxes.append(f"obj {x} {y + 25} phasor~ {-GRAIN_HZ}")
        phasor = len(boxes) - 1
        boxes.append(f"obj {x} {y + 270} +~")
        total = len(boxes) - 1
        for h in range(3):
            hy = y + 50 + 70 * h
            first = len(boxes)
            boxes += [f"obj {x} {hy} +~ {h / 3.0:.6f}", f"obj {x} {hy + 10} wrap~",
                      f"obj {x} {hy + 20} *~ {SWEEP_MS}", f"obj {x} {hy + 30} delread4~ shift{k}",
                      f"obj {x + 60} {hy + 20} cos~", f"obj {x + 60} {hy + 30} *~ -0.5",
                      f"obj {x + 60} {hy + 40} +~ 0.5", f"obj {x} {hy + 50} *~"]
            a = first
            wires += [(phasor, 0, a, 0), (a, 0, a + 1, 0), (a + 1, 0, a + 2, 0), (a + 2, 0, a + 3, 0),
                      (a + 1, 0, a + 4, 0), (a + 4, 0, a + 5, 0), (a + 5, 0, a + 6, 0),
                      (a + 3, 0, a + 7, 0), (a + 6, 0, a + 7, 1), (a + 7, 0, total, 0)]
    return boxes, wires


if len(sys.argv) != 2:
    sys.exit(f"usage: {sys.argv[0]} <folder>")
folder = sys.argv[1]
write(os.path.join(folder, "ours.pd"), *ours())
write(os.path.join(folder, "host.pd"), *host())
