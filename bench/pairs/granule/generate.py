#!/usr/bin/env python3
"""Writes ours.pd and host.pd into the folder given: 512 wavetable grains sounding at once.

ours: one [granule~] on a 512-point table and a 2-second window; at load a
parameter set of 512 grains of 1990 ms between 220 and 880 Hz and a horizon
of 0, and a [metro 2000] that sprays a new burst every 2 s, so the pool
stays full. host: 512 chains, each a [tabosc4~] on the table at its own
frequency times a [vline~] ramp through the grain's 1990 ms read by
[tabread~] (window), panned by two [*~] onto the two outputs."""
import os
import sys

COUNT = 512
TABLE, WINDOW = "bench-granule-table", "bench-granule-window"
TABLE_FRAMES, WINDOW_FRAMES = 515, 87759  # 512 points and tabosc4~'s 3 guard points; 1990 ms at 44100 Hz


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + [f"#X {b};" for b in boxes] +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def place(k, row=0):
    return f"{20 + 130 * (k % 10)} {160 + 130 * (k // 10) + 25 * row}"


HEAD = ["obj 20 20 loadbang", "obj 20 50 metro 2000", f"obj 400 20 table {TABLE} {TABLE_FRAMES}",
        f"obj 400 50 table {WINDOW} {WINDOW_FRAMES}", "obj 20 860 dac~ 1 2", "obj 100 20 t b b"]
LOAD, METRO, _, _, DAC, ORDER = range(6)


def ours():
    boxes = HEAD + ["msg 100 80 grist 512 0 220 880 0 1 1 1 1990 1990", "msg 20 80 spray",
                    f"obj 20 120 granule~ {TABLE} {WINDOW}"]
    grist, spray, cloud = 6, 7, 8
    wires = [(LOAD, 0, ORDER, 0), (ORDER, 1, grist, 0), (ORDER, 0, METRO, 0), (grist, 0, cloud, 0),
             (METRO, 0, spray, 0), (spray, 0, cloud, 0), (cloud, 0, DAC, 0), (cloud, 1, DAC, 1)]
    return boxes, wires


def host():
    boxes = HEAD + [f"msg 20 80 0 \\, {WINDOW_FRAMES} 1990"]
    ramp = 6
    wires = [(LOAD, 0, METRO, 0), (METRO, 0, ramp, 0)]
    for k in range(COUNT):
        base = len(boxes)
        frequency = 220 + 660 * k / COUNT
        boxes += [f"obj {place(k)} vline~", f"obj {place(k, 1)} tabosc4~ {TABLE}",
                  f"obj {place(k, 2)} tabread~ {WINDOW}", f"obj {place(k, 3)} *~",
                  f"obj {place(k, 4)} *~ 0.5", f"obj {place(k, 4)} *~ 0.5", f"obj {place(k, 1)} sig~ {frequency:.3f}"]
        line, osc, window, times, left, right, pitch = range(base, base + 7)
        wires += [(ramp, 0, line, 0), (pitch, 0, osc, 0), (line, 0, window, 0), (osc, 0, times, 0),
                  (window, 0, times, 1), (times, 0, left, 0), (times, 0, right, 0), (left, 0, DAC, 0),
                  (right, 0, DAC, 1)]
    return boxes, wires


if len(sys.argv) != 2:
    sys.exit(f"usage: {sys.argv[0]} <folder>")
folder = sys.argv[1]
write(os.path.join(folder, "ours.pd"), *ours())
write(os.path.join(folder, "host.pd"), *host())
