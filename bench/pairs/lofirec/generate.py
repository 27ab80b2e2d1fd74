#!/usr/bin/env python3
"""Writes ours.pd and host.pd into the folder given.

ours: 100 [lofirec~] (1280 values at 128 per second) looping at speed 1 from
[loadbang], each with both of its outlets running.

host: 100 [phasor~ 0.1] -> [*~ 1280] -> [tabread~] of one 1280-point table:
the phasor as the position, read without interpolation as lofirec~ reads."""
import os
import sys

COUNT = 100


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + [f"#X {b};" for b in boxes] +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def ours():
    boxes, wires = ["obj 20 20 loadbang", "msg 20 50 loop"], [(0, 0, 1, 0)]
    for k in range(COUNT):
        boxes.append(f"obj {20 + 130 * (k % 10)} {100 + 40 * (k // 10)} lofirec~")
        wires.append((1, 0, len(boxes) - 1, 0))
    return boxes, wires


def host():
    boxes = ["obj 20 20 loadbang", "msg 120 20 \\; bench-lofirec-host const 0.25",
             "obj 400 20 table bench-lofirec-host 1280"]
    wires = [(0, 0, 1, 0)]
    for k in range(COUNT):
        x, y = 20 + 130 * (k % 10), 100 + 100 * (k // 10)
        boxes += [f"obj {x} {y} phasor~ 0.1", f"obj {x} {y + 25} *~ 1280",
                  f"obj {x} {y + 50} tabread~ bench-lofirec-host"]
        b = len(boxes) - 3
        wires += [(b, 0, b + 1, 0), (b + 1, 0, b + 2, 0)]
    return boxes, wires


if len(sys.argv) != 2:
    sys.exit(f"usage: {sys.argv[0]} <folder>")
folder = sys.argv[1]
write(os.path.join(folder, "ours.pd"), *ours())
write(os.path.join(folder, "host.pd"), *host())
