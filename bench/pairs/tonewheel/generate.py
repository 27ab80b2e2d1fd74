#!/usr/bin/env python3
"""Writes ours.pd and host.pd into the folder given: 100 interpolating tonewheel~ against 100 of the
host's tabosc4~ on an 8192-point sine table, at the same 100 frequencies
(100 Hz to 3792.7 Hz), every outlet summed into one [snapshot~]."""
import os
import sys

FREQUENCIES = [round(100 + 37.3 * k, 1) for k in range(100)]  # Hz


def patch(head, oscillator, message):
    """[loadbang] sends message(f) to each oscillator; `head` holds extra boxes
    (kind, text) that the [loadbang] also bangs when they are messages."""
    boxes, wires = [], []

    def add(kind, x, y, text):
        boxes.append(f"#X {kind} {x} {y} {text};")
        return len(boxes) - 1

    load = add("obj", 20, 20, "loadbang")
    for i, (kind, text) in enumerate(head):
        box = add(kind, 140 + 300 * i, 20, text)
        if kind == "msg":
            wires.append((load, box))
    total = add("obj", 20, 860, "snapshot~")
    for k, f in enumerate(FREQUENCIES):
        x, y = 20 + 135 * (k % 10), 80 + 75 * (k // 10)
        box = add("msg", x, y, message(f))
        osc = add("obj", x, y + 30, oscillator)
        wires += [(load, box), (box, osc), (osc, total)]
    return "\n".join(["#N canvas 0 0 1400 900 12;"] + boxes +
                     [f"#X connect {a} 0 {b} 0;" for a, b in wires]) + "\n"


if len(sys.argv) != 2:
    sys.exit(f"usage: {sys.argv[0]} <folder>")
folder = sys.argv[1]
with open(os.path.join(folder, "ours.pd"), "w") as out:
    out.write(patch([], "tonewheel~ 440 8192", lambda f: f"interpolate 1 \\, {f:g}"))
with open(os.path.join(folder, "host.pd"), "w") as out:
    # tabosc4~ reads a power-of-two period plus three guard points: sinesum makes 8192 + 3.
    out.write(patch([("obj", "table bench_tonewheel 8195"),
                     ("msg", "\\; bench_tonewheel sinesum 8192 1")],
                    "tabosc4~ bench_tonewheel", lambda f: f"{f:g}"))
