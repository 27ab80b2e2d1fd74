#!/usr/bin/env python3
"""Writes ours.pd and host.pd into the folder given (by default this one).

ours: 100 [chainwalk~ 16] at tempo 120, subdiv 4 (an event every 5512
samples), set at load; both outlets write their vectors.

host: 100 pairs of the same per-sample work: a [phasor~ 8] for the ramp and
a [noise~] into a [samphold~] clocked by that phasor, a value held per
event."""
import os
import sys

COUNT = 100


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + [f"#X {b};" for b in boxes] +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def ours():
    boxes = ["obj 20 20 loadbang", "msg 20 50 tempo 120, subdiv 4"]
    wires = [(0, 0, 1, 0)]
    for k in range(COUNT):
        boxes.append(f"obj {20 + 130 * (k % 10)} {100 + 40 * (k // 10)} chainwalk~ 16")
        wires.append((1, 0, len(boxes) - 1, 0))
    return boxes, wires


def host():
    boxes, wires = [], []
    for k in range(COUNT):
        x, y = 20 + 130 * (k % 10), 20 + 90 * (k // 10)
        boxes += [f"obj {x} {y} phasor~ 8", f"obj {x + 60} {y} noise~", f"obj {x} {y + 30} samphold~"]
        phasor, noise, hold = len(boxes) - 3, len(boxes) - 2, len(boxes) - 1
        wires += [(noise, 0, hold, 0), (phasor, 0, hold, 1)]
    return boxes, wires


folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
write(os.path.join(folder, "ours.pd"), *ours())
write(os.path.join(folder, "host.pd"), *host())
