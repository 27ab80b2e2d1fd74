#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target: 100 [mask~] with a 16-value mask on one
shared click train (a click every 64 samples: [tabreceive~] of a 64-point
table whose first point is 1), against 100 chains of the host's own objects
doing the same lookup: [rpole~ 1] counts the clicks, [*~ 1/16] -> [wrap~] ->
[*~ 16] makes the index, [tabread~] reads the mask from a table and [*~] by
the click keeps the value at the click samples only. Every output is summed
into one [snapshot~]."""
import os

COUNT = 100
MASK = [1, 0, 0.5, 0, 0.75, 0, 0.25, 0, 1, 0, 0.5, 0.5, 0.8, 0, 0.3, 0.1]
CLICK = "bench_mask_click"
TABLE = "bench_mask_values"
VALUES = " ".join(f"{v:g}" for v in MASK)


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + [f"#X {b};" for b in boxes] +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def place(k, row=0):
    return f"{20 + 130 * (k % 10)} {100 + 75 * (k // 10) + 12 * row}"


# Both sides: the click table, filled at load, read into every block.
HEAD = [f"obj 20 20 table {CLICK} 64", "obj 200 20 loadbang", f"msg 200 50 \\; {CLICK} 0 1",
        f"obj 20 50 tabreceive~ {CLICK}", "obj 20 860 snapshot~"]
HEAD_WIRES = [(1, 0, 2, 0)]


def ours():
    boxes, wires = list(HEAD), list(HEAD_WIRES)
    for k in range(COUNT):
        boxes.append(f"obj {place(k)} mask~ {VALUES}")
        m = len(boxes) - 1
        wires += [(3, 0, m, 0), (m, 0, 4, 0)]
    return boxes, wires


def host():
    boxes = HEAD + [f"obj 500 20 table {TABLE} {len(MASK)}", f"msg 500 50 \\; {TABLE} 0 {VALUES}"]
    wires = HEAD_WIRES + [(1, 0, 6, 0)]

    def add(box):
        boxes.append(box)
        return len(boxes) - 1

    for k in range(COUNT):
        count = add(f"obj {place(k)} rpole~ 1")
        scale = add(f"obj {place(k, 1)} *~ 0.0625")
        wrap = add(f"obj {place(k, 2)} wrap~")
        index = add(f"obj {place(k, 3)} *~ 16")
        read = add(f"obj {place(k, 4)} tabread~ {TABLE}")
        gate = add(f"obj {place(k, 5)} *~")
        wires += [(3, 0, count, 0), (count, 0, scale, 0), (scale, 0, wrap, 0), (wrap, 0, index, 0),
                  (index, 0, read, 0), (read, 0, gate, 0), (3, 0, gate, 1), (gate, 0, 4, 0)]
    return boxes, wires


here = os.path.dirname(os.path.abspath(__file__))
write(os.path.join(here, "ours.pd"), *ours())
write(os.path.join(here, "host.pd"), *host())
with open(os.path.join(here, "target"), "w") as out:
    out.write(f"0.5\n{COUNT} mask~ with {len(MASK)}-value masks on one click train (a click every 64 samples), "
              f"against {COUNT} rpole~ 1 -> *~ 1/16 -> wrap~ -> *~ 16 -> tabread~ -> *~ click\n")
