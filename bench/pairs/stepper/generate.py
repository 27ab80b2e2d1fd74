#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target: 100 [stepper~ 120 16] (steps of 1378
samples, the default 5-10-200 ms envelope restarting at every step) against
100 sequencers of the host's own objects doing the same per step: a
[metro 31.25] steps a counter over three values into [sig~], and sends the
envelope's segments to [vline~]. The value outlets are summed into one
[snapshot~], the envelope outlets into another."""
import os

COUNT = 100
ENVELOPE = "1 5 \\, 0.707 10 5 \\, 0 200 21.25"  # attack, decay, release (ms), as vline~ segments


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + [f"#X {b};" for b in boxes] +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def place(k, row=0):
    return f"{20 + 130 * (k % 10)} {100 + 80 * (k // 10) + 20 * row}"


HEAD = ["obj 20 20 loadbang", "obj 20 860 snapshot~", "obj 200 860 snapshot~"]


def ours():
    boxes, wires = list(HEAD), []
    for k in range(COUNT):
        boxes.append(f"obj {place(k)} stepper~ 120 16")
        s = len(boxes) - 1
        wires += [(s, 0, 1, 0), (s, 1, 2, 0)]
    return boxes, wires


def host():
    boxes, wires = list(HEAD), []

    def add(box):
        boxes.append(box)
        return len(boxes) - 1

    for k in range(COUNT):
        metro = add(f"obj {place(k)} metro 31.25")
        count = add(f"obj {place(k, 1)} f")
        step = add(f"obj {place(k, 1)} + 1")
        wrap = add(f"obj {place(k, 1)} mod 3")
        value = add(f"obj {place(k, 2)} sig~")
        segments = add(f"msg {place(k, 2)} {ENVELOPE}")
        envelope = add(f"obj {place(k, 3)} vline~")
        wires += [(0, 0, metro, 0), (metro, 0, count, 0), (count, 0, step, 0), (step, 0, wrap, 0),
                  (wrap, 0, count, 1), (wrap, 0, value, 0), (metro, 0, segments, 0), (segments, 0, envelope, 0),
                  (value, 0, 1, 0), (envelope, 0, 2, 0)]
    return boxes, wires


here = os.path.dirname(os.path.abspath(__file__))
write(os.path.join(here, "ours.pd"), *ours())
write(os.path.join(here, "host.pd"), *host())
with open(os.path.join(here, "target"), "w") as out:
    out.write(f"0.8\n{COUNT} stepper~ 120 16 (value and envelope), against {COUNT} metro 31.25 -> counter -> sig~ "
              "plus an ADSR message -> vline~\n")
