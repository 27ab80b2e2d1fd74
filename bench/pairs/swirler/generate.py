#!/usr/bin/env python3
"""ours.pd and host.pd: 50 [swirler~ 50] on one noise~ with shared controls
(feedback 0.3, LFO speeds 0.136 and 0.183 Hz, depth 1), against 50 flangers
from the host's objects: two 50 ms delwrite~/vd~ lines in series, each tap
swept by an osc~ over 2 ... 49 ms (the 0.04 ... 0.98 of swirler~'s LFO
table), feedback (vd1 + vd2) * 0.3 into the first line, and the output
(x + vd2) * 0.2. Every output is summed into one [snapshot~]."""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import chains  # noqa: E402

COUNT = 50


class Canvas:
    def __init__(self):
        self.boxes, self.wires = [], []

    def obj(self, text):
        k = len(self.boxes)
        self.boxes.append(f"#X obj {20 + 90 * (k % 15)} {20 + 25 * (k // 15)} {text};")
        return k

    def wire(self, a, b, outlet=0, inlet=0):
        self.wires.append(f"#X connect {a} {outlet} {b} {inlet};")

    def text(self):
        return "\n".join(["#N canvas 0 0 1400 900 12;"] + self.boxes + self.wires) + "\n"


def ours():
    c = Canvas()
    noise, total = c.obj("noise~"), c.obj("snapshot~")
    controls = [c.obj(f"sig~ {v}") for v in ("0.3", "0.136", "0.183", "1")]
    for _ in range(COUNT):
        s = c.obj("swirler~ 50")
        c.wire(noise, s)
        for inlet, control in enumerate(controls, 1):
            c.wire(control, s, inlet=inlet)
        c.wire(s, total)
    return c.text()


def host():
    c = Canvas()
    noise, total = c.obj("noise~"), c.obj("snapshot~")
    for k in range(COUNT):
        lines = []
        for line, hz in ((1, 0.136), (2, 0.183)):
            name = f"bench-swirler-{k}-{line}"
            write = c.obj(f"delwrite~ {name} 50")
            osc, scale, shift = c.obj(f"osc~ {hz}"), c.obj("*~ -23.5"), c.obj("+~ 25.5")
            tap = c.obj(f"vd~ {name}")
            c.wire(osc, scale)
            c.wire(scale, shift)
            c.wire(shift, tap)
            lines.append((write, tap))
        (write1, tap1), (write2, tap2) = lines
        into, fed, gain = c.obj("+~"), c.obj("+~"), c.obj("*~ 0.3")
        c.wire(noise, into)
        c.wire(gain, into, inlet=1)
        c.wire(into, write1)
        c.wire(tap1, write2)
        c.wire(tap1, fed)
        c.wire(tap2, fed, inlet=1)
        c.wire(fed, gain)
        dry, scaled = c.obj("+~"), c.obj("*~ 0.2")
        c.wire(noise, dry)
        c.wire(tap2, dry, inlet=1)
        c.wire(dry, scaled)
        c.wire(scaled, total)
    return c.text()


chains.write(__file__, ours(), host())
