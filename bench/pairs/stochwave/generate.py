#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target here (stochwave) and in ../stochwave64.

stochwave: 100 [stochwave~] with the default 6 points at 100 Hz, deviations
0.1, against 100 [osc~ 100]. stochwave64: the worst case, COUNT64 [stochwave~]
with 64 points and both deviations 1 at 30000 Hz (1-sample periods at 44100
Hz: a walk of 62 points, 124 draws of the C runtime's generator and a sort at
every sample), against as many [noise~]. Each patch sums every outlet into one
[snapshot~]."""
import os

COUNT64 = 10


def patch(count, message, oscillator):
    """[loadbang] sends `message` (or nothing, when empty) to each of `count`
    oscillators, whose outlets all go into one [snapshot~]."""
    boxes, wires = [], []

    def add(kind, x, y, text):
        boxes.append(f"#X {kind} {x} {y} {text};")
        return len(boxes) - 1

    load = add("obj", 20, 20, "loadbang")
    total = add("obj", 20, 860, "snapshot~")
    for k in range(count):
        x, y = 20 + 135 * (k % 10), 80 + 75 * (k // 10)
        osc = add("obj", x, y + 30, oscillator)
        if message:
            box = add("msg", x, y, message)
            wires += [(load, box), (box, osc)]
        wires.append((osc, total))
    return "\n".join(["#N canvas 0 0 1400 900 12;"] + boxes +
                     [f"#X connect {a} 0 {b} 0;" for a, b in wires]) + "\n"


def write(folder, ours, host, target):
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", folder)
    os.makedirs(here, exist_ok=True)
    for name, text in (("ours.pd", ours), ("host.pd", host), ("target", target)):
        with open(os.path.join(here, name), "w") as out:
            out.write(text)


write("stochwave",
      patch(100, "devx 0.1 \\, devy 0.1", "stochwave~"),
      patch(100, "", "osc~ 100"),
      "1.0\n100 stochwave~ (6 points, 100 Hz, deviations 0.1) against 100 osc~ at 100 Hz\n")
write("stochwave64",
      patch(COUNT64, "freq 30000 \\, pointcount 64 \\, devx 1 \\, devy 1", "stochwave~"),
      patch(COUNT64, "", "noise~"),
      f"3.0\n{COUNT64} stochwave~ (64 points, deviations 1, 1-sample periods) against {COUNT64} noise~\n")
