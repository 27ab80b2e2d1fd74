#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target: 32 recorders on one [noise~], each
into its own 10-second array (441000 frames), restarted every 10 s.

ours: 32 [tapedeck~] in record mode, started by a click (a one-point table
played by [tabplay~] each time a [metro 10000] fires), their position
outlets summed into one [snapshot~]. host: 32 [tabwrite~] banged by the
same [metro 10000]."""
import os

COUNT = 32
FRAMES = 441000  # 10 s at 44100 Hz
CLICK = "bench-tapedeck-click"


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + [f"#X {b};" for b in boxes] +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def place(k, row=0):
    return f"{20 + 130 * (k % 8)} {140 + 100 * (k // 8) + 25 * row}"


# Both sides: the input, a [metro 10000] started at load.
HEAD = ["obj 20 20 loadbang", "obj 20 50 metro 10000", "obj 200 20 noise~"]
LOAD, METRO, NOISE = 0, 1, 2


def ours():
    # The click's table is written before the metro's first bang plays it.
    boxes = HEAD + ["obj 20 860 snapshot~", f"obj 400 20 table {CLICK} 1", f"msg 400 50 \\; {CLICK} 0 1",
                    f"obj 20 80 tabplay~ {CLICK}", "obj 100 20 t b b"]
    total, play, order = 3, 6, 7
    wires = [(LOAD, 0, order, 0), (order, 1, 5, 0), (order, 0, METRO, 0), (METRO, 0, play, 0)]
    for k in range(COUNT):
        name = f"bench-tapedeck-{k}"
        boxes.append(f"obj {place(k, 1)} table {name} {FRAMES}")
        boxes.append(f"obj {place(k)} tapedeck~ {name}")
        d = len(boxes) - 1
        wires += [(play, 0, d, 0), (NOISE, 0, d, 1), (d, 0, total, 0)]
    return boxes, wires


def host():
    boxes, wires = list(HEAD), [(LOAD, 0, METRO, 0)]
    for k in range(COUNT):
        name = f"bench-tapedeck-{k}"
        boxes.append(f"obj {place(k, 1)} table {name} {FRAMES}")
        boxes.append(f"obj {place(k)} tabwrite~ {name}")
        w = len(boxes) - 1
        wires += [(METRO, 0, w, 0), (NOISE, 0, w, 0)]
    return boxes, wires


here = os.path.dirname(os.path.abspath(__file__))
write(os.path.join(here, "ours.pd"), *ours())
write(os.path.join(here, "host.pd"), *host())
with open(os.path.join(here, "target"), "w") as out:
    out.write(f"1.5\n{COUNT} tapedeck~ recording 10-second arrays, restarted every 10 s, against {COUNT} tabwrite~ "
              "banged every 10 s on the same arrays\n")
