#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target here (ringdelay) and in ../tabdelay.

100 interpolating feedback delays on one [noise~]: 50 with 50 ms of memory
at a delay of 30 ms, 50 with 1 s of memory at a delay of 700 ms, all at
feedback 0.5, every output summed into one [snapshot~].

ringdelay: 100 [ringdelay~] (private memory). tabdelay: 100 [tabdelay~], each
on its own [table] of 2205 or 44100 frames, redrawn after every block as it
is by default. The host side of both: 100 [delwrite~] + [delread4~] pairs at
the same memories and delays, the read times 0.5 written back with the input
(the host's feedback is a block late; ours feeds back per sample)."""
import os

COUNT = 100
LINES = [(50, 30), (1000, 700)]  # (memory ms, delay ms), half the delays each
FEEDBACK = 0.5
RATE = 44100


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + [f"#X {b};" for b in boxes] +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def place(k, row=0):
    return f"{20 + 130 * (k % 10)} {100 + 80 * (k // 10) + 25 * row}"


# Both sides: the input, the sum, the feedback factor and one delay signal per line kind.
HEAD = ["obj 20 20 noise~", "obj 20 880 snapshot~", f"obj 200 20 sig~ {FEEDBACK}"] + \
       [f"obj {400 + 150 * j} 20 sig~ {delay}" for j, (_, delay) in enumerate(LINES)]
NOISE, TOTAL, GAIN = 0, 1, 2


def kind(k):
    return k * len(LINES) // COUNT  # the first half 50 ms, the second 1 s


def ours(cls):
    boxes, wires = list(HEAD), []
    for k in range(COUNT):
        memory, _ = LINES[kind(k)]
        if cls == "ringdelay~":
            boxes.append(f"obj {place(k)} ringdelay~ {memory} 0 0 1")
        else:
            name = f"bench-tabdelay-{k}"
            boxes.append(f"obj {place(k, 1)} table {name} {memory * RATE // 1000}")
            boxes.append(f"obj {place(k)} tabdelay~ {name} {memory} 0 0 1")
        d = len(boxes) - 1
        wires += [(NOISE, 0, d, 0), (3 + kind(k), 0, d, 1), (GAIN, 0, d, 2), (d, 0, TOTAL, 0)]
    return boxes, wires


def host():
    boxes, wires = list(HEAD), []
    for k in range(COUNT):
        memory, _ = LINES[kind(k)]
        name = f"bench-delay-{k}"
        boxes.append(f"obj {place(k)} delwrite~ {name} {memory}")
        boxes.append(f"obj {place(k, 1)} delread4~ {name}")
        boxes.append(f"obj {place(k, 2)} *~ {FEEDBACK}")
        w, r, g = len(boxes) - 3, len(boxes) - 2, len(boxes) - 1
        wires += [(NOISE, 0, w, 0), (3 + kind(k), 0, r, 0), (r, 0, g, 0), (g, 0, w, 0), (r, 0, TOTAL, 0)]
    return boxes, wires


here = os.path.dirname(os.path.abspath(__file__))
description = (f"{COUNT} interpolating {{}} (50 ms and 1 s of memory, feedback {FEEDBACK}), against "
               f"{COUNT} delwrite~ + delread4~ pairs at the same delays")
for name, cls in (("ringdelay", "ringdelay~"), ("tabdelay", "tabdelay~")):
    folder = os.path.join(here, "..", name)
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "ours.pd"), *ours(cls))
    write(os.path.join(folder, "host.pd"), *host())
    with open(os.path.join(folder, "target"), "w") as out:
        out.write(f"0.8\n{description.format(cls)}\n")
