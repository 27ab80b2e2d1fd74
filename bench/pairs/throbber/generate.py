#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target here (throbber) and in ../warptone.

throbber: 50 [throbber~ 0 8] at 50 frequencies (55 Hz to 412.7 Hz), one
[sig~ 0.3] on every width inlet, against 50 voices of 8 [osc~] at k times the
frequency, each [*~] by its weight sin(pi k 0.3), summed into a [*~ 0.125].
warptone: 100 [warptone~] at 100 frequencies (100 Hz to 3792.7 Hz), one
[sig~ 2] on every slope inlet, against 100 host chains of the same warp:
[phasor~] -> [*~ 2] -> [exp~] -> [*~ -1/h] -> [+~ 1/h - 0.25] -> [cos~] with
h = 1 - e^2, that is sin(2 pi (1 - e^(2p)) / h). Each patch sums every voice
into one [snapshot~]."""
import math
import os


class Patch:
    def __init__(self):
        self.boxes, self.wires = [], []

    def add(self, kind, x, y, text):
        self.boxes.append(f"#X {kind} {x} {y} {text};")
        return len(self.boxes) - 1

    def wire(self, a, b, inlet=0):
        self.wires.append((a, b, inlet))

    def text(self):
        return "\n".join(["#N canvas 0 0 1400 900 12;"] + self.boxes +
                         [f"#X connect {a} 0 {b} {i};" for a, b, i in self.wires]) + "\n"


def voices(count, first, step, shared, voice):
    """[loadbang] sends each frequency to `voice(patch, x, y, box)`, which
    returns the box that feeds the [snapshot~] and the box that takes the
    shared signal (or None); `shared` is that signal's object text."""
    p = Patch()
    load = p.add("obj", 20, 20, "loadbang")
    total = p.add("obj", 20, 860, "snapshot~")
    common = p.add("obj", 140, 20, shared) if shared else None
    for k in range(count):
        f = round(first + step * k, 1)
        x, y = 20 + 135 * (k % 10), 80 + 75 * (k // 10)
        box = p.add("msg", x, y, f"{f:g}")
        p.wire(load, box)
        out, side = voice(p, x, y, box, f)
        p.wire(out, total)
        if side is not None:
            p.wire(common, side, 1)
    return p.text()


def throbber_ours(p, x, y, box, f):
    t = p.add("obj", x, y + 30, "throbber~ 0 8")
    p.wire(box, t)
    return t, t


WEIGHTS = [math.sin(math.pi * k * 0.3) for k in range(1, 9)]


def throbber_host(p, x, y, box, f):
    gain = p.add("obj", x, y + 60, "*~ 0.125")
    for k in range(1, 9):
        osc = p.add("obj", x, y + 30, f"osc~ {f * k:g}")
        weight = p.add("obj", x, y + 45, f"*~ {WEIGHTS[k - 1]:.9g}")
        p.wire(osc, weight)
        p.wire(weight, gain)
    return gain, None


H = 1 - math.exp(2)


def warptone_ours(p, x, y, box, f):
    w = p.add("obj", x, y + 30, "warptone~")
    p.wire(box, w)
    return w, w


def warptone_host(p, x, y, box, f):
    chain = ["phasor~", "*~ 2", "exp~", f"*~ {-1 / H:.9g}", f"+~ {1 / H - 0.25:.9g}", "cos~"]
    boxes = [p.add("obj", x, y + 30 + 5 * i, text) for i, text in enumerate(chain)]
    p.wire(box, boxes[0])
    for a, b in zip(boxes, boxes[1:]):
        p.wire(a, b)
    return boxes[-1], None


def write(folder, ours, host, target):
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", folder)
    os.makedirs(here, exist_ok=True)
    for name, text in (("ours.pd", ours), ("host.pd", host), ("target", target)):
        with open(os.path.join(here, name), "w") as out:
            out.write(text)


write("throbber",
      voices(50, 55, 7.3, "sig~ 0.3", throbber_ours),
      voices(50, 55, 7.3, None, throbber_host),
      "1.0\n50 throbber~ (8 harmonics, width 0.3) against 50 x 8 weighted osc~\n")
write("warptone",
      voices(100, 100, 37.3, "sig~ 2", warptone_ours),
      voices(100, 100, 37.3, None, warptone_host),
      "1.5\n100 warptone~ at slope 2 against 100 phasor~ -> exp~ -> cos~ chains of the same warp\n")
