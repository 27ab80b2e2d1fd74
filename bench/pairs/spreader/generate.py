#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target of the panner and selector pairs: here
(spreader) and in ../orbiter, ../cornerer, ../funnel, ../glideswitch and
../unifier.

spreader: 100 [spreader~ 2] on one [osc~ 220], panned by one [phasor~ 0.3],
against 100 of the host's equal-power pans: [*~ 0.25] -> [cos~] for the first
gain and [-~ 0.25] -> [cos~] for the second, each gain on a [*~].

orbiter: 50 [orbiter~ 8] on eight [osc~], rotated by one [phasor~ 0.3],
against 50 host meshes: the position times 8, wrapped, gives two [cos~] gains
(as above), and each input k goes through two [*~] onto outputs k and k + 1,
summed by eight [+~].

cornerer: 100 [cornerer~] on one [osc~ 220], placed by two [phasor~] (x and
y), against 100 host chains: the squares x^2, (x - 1)^2, y^2 and (y - 1)^2
([-~ 1] and [*~]), and per corner [+~] -> [sqrt~] -> [clip~ 0 1] -> [-~ 1] ->
[*~] with the negated input, (1 - d) times the input.

funnel: 50 [funnel~ 8 16] on eight [osc~], against 50 host meshes of fixed
[*~] gains, two per inner input (the edge inputs go straight to the sum).

glideswitch: 100 [glideswitch~ 2] on two [osc~], each in a fade of 1000 s
that runs through the whole render, against 100 host equal-power fades:
[line~] -> two [cos~] gains (as above) -> two [*~] -> [+~].

unifier: 10 [unifier~ 256] on 256 shared [noise~], against 10 host chains of
256 [abs~] and 255 [max~] (the largest magnitude alone).

Every output is summed into one [snapshot~]."""
import math
import os

PANS = 100
RINGS = 50
RING = 8
SQUARES = 100
LINES = 50
LINE_IN, LINE_OUT = 8, 16
SWITCHES = 100
PICKERS = 10
PICKED = 256
QUARTER = 1.570796326794895


class Patch:
    def __init__(self):
        self.boxes, self.wires = [], []

    def add(self, text, x=20, y=20, message=None):
        """An object box with `text`, or, when `text` is "msg", a message box holding `message`."""
        if text == "msg":
            self.boxes.append(f"#X msg {x} {y} {message};")
        else:
            self.boxes.append(f"#X obj {x} {y} {text};")
        return len(self.boxes) - 1

    def wire(self, a, b, outlet=0, inlet=0):
        self.wires.append(f"#X connect {a} {outlet} {b} {inlet};")

    def write(self, path):
        with open(path, "w") as out:
            out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + self.boxes + self.wires) + "\n")


def place(k):
    return 20 + 130 * (k % 10), 100 + 150 * (k // 10)


def host_gains(p, position, x, y):
    """[*~ 0.25] -> [cos~] and [-~ 0.25] -> [cos~]: cos and sin of position * pi/2."""
    quarter = p.add("*~ 0.25", x, y)
    lagged = p.add("-~ 0.25", x + 60, y + 25)
    near, far = p.add("cos~", x, y + 50), p.add("cos~", x + 60, y + 50)
    p.wire(position, quarter)
    p.wire(quarter, lagged)
    p.wire(quarter, near)
    p.wire(lagged, far)
    return near, far


def spreader(ours):
    p = Patch()
    source, position, total = p.add("osc~ 220"), p.add("phasor~ 0.3", 200), p.add("snapshot~", 20, 860)
    for k in range(PANS):
        x, y = place(k)
        if ours:
            pan = p.add("spreader~ 2", x, y)
            p.wire(source, pan)
            p.wire(position, pan, 0, 1)
            outs = [(pan, 0), (pan, 1)]
        else:
            near, far = host_gains(p, position, x, y)
            outs = []
            for gain in (near, far):
                product = p.add("*~", x, y + 75)
                p.wire(source, product)
                p.wire(gain, product, 0, 1)
                outs.append((product, 0))
        for box, outlet in outs:
            p.wire(box, total, outlet)
    return p


def orbiter(ours):
    p = Patch()
    sources = [p.add(f"osc~ {110 * (k + 1)}", 20 + 80 * k) for k in range(RING)]
    position, total = p.add("phasor~ 0.3", 700), p.add("snapshot~", 20, 860)
    for k in range(RINGS):
        x, y = place(k)
        if ours:
            ring = p.add(f"orbiter~ {RING}", x, y)
            for j, s in enumerate(sources):
                p.wire(s, ring, 0, j)
            p.wire(position, ring, 0, RING)
            for m in range(RING):
                p.wire(ring, total, m)
            continue
        scaled = p.add(f"*~ {RING}", x, y)
        fraction = p.add("wrap~", x, y + 25)
        p.wire(position, scaled)
        p.wire(scaled, fraction)
        near, far = host_gains(p, fraction, x, y + 50)
        sums = [p.add("+~", x, y + 125) for _ in range(RING)]
        for j, s in enumerate(sources):
            for gain, out in ((near, j), (far, (j + 1) % RING)):
                product = p.add("*~", x, y + 100)
                p.wire(s, product)
                p.wire(gain, product, 0, 1)
                p.wire(product, sums[out], 0, 0 if gain == near else 1)
        for s in sums:
            p.wire(s, total)
    return p


def cornerer(ours):
    p = Patch()
    source, total = p.add("osc~ 220"), p.add("snapshot~", 20, 860)
    across, up = p.add("phasor~ 0.3", 200), p.add("phasor~ 0.17", 350)
    for k in range(SQUARES):
        x, y = place(k)
        if ours:
            square = p.add("cornerer~", x, y)
            p.wire(source, square)
            p.wire(across, square, 0, 1)
            p.wire(up, square, 0, 2)
            for corner in range(4):
                p.wire(square, total, corner)
            continue
        squares = {}
        for name, position in (("x", across), ("y", up)):
            plain = p.add("*~", x, y)
            p.wire(position, plain)
            p.wire(position, plain, 0, 1)
            shifted = p.add("-~ 1", x + 40, y)
            rest = p.add("*~", x + 40, y + 25)
            p.wire(position, shifted)
            p.wire(shifted, rest)
            p.wire(shifted, rest, 0, 1)
            squares[name], squares[name + "1"] = plain, rest
        negated = p.add("*~ -1", x + 80, y)
        p.wire(source, negated)
        for first, second in (("x", "y1"), ("x1", "y1"), ("y", "x1"), ("x", "y")):
            chain = [p.add(text, x, y + 50 + 20 * i) for i, text in enumerate(("+~", "sqrt~", "clip~ 0 1", "-~ 1"))]
            p.wire(squares[first], chain[0])
            p.wire(squares[second], chain[0], 0, 1)
            for a, b in zip(chain, chain[1:]):
                p.wire(a, b)
            gain = p.add("*~", x, y + 130)
            p.wire(chain[-1], gain)
            p.wire(negated, gain, 0, 1)
            p.wire(gain, total)
    return p


def funnel(ours):
    p = Patch()
    sources = [p.add(f"osc~ {110 * (k + 1)}", 20 + 80 * k) for k in range(LINE_IN)]
    total = p.add("snapshot~", 20, 860)
    spacing = (LINE_OUT - 1) / (LINE_IN - 1)
    for k in range(LINES):
        x, y = place(k)
        if ours:
            line = p.add(f"funnel~ {LINE_IN} {LINE_OUT}", x, y)
            for j, s in enumerate(sources):
                p.wire(s, line, 0, j)
            for o in range(LINE_OUT):
                p.wire(line, total, o)
            continue
        p.wire(sources[0], total)
        p.wire(sources[-1], total)
        for j in range(1, LINE_IN - 1):
            h = j * spacing
            theta = QUARTER * (h - math.floor(h))
            for gain in (math.cos(theta), math.sin(theta)):
                product = p.add(f"*~ {gain:.9f}", x, y + 20 * j)
                p.wire(sources[j], product)
                p.wire(product, total)
    return p


def glideswitch(ours):
    p = Patch()
    load = p.add("loadbang")
    first, second = p.add("osc~ 220", 200), p.add("osc~ 330", 300)
    total = p.add("snapshot~", 20, 860)
    for k in range(SWITCHES):
        x, y = place(k)
        if ours:
            start = p.add("msg", x, y, "fadetime 1e+06 \\, channel 1")
            switch = p.add("glideswitch~ 2", x, y + 30)
            p.wire(load, start)
            p.wire(start, switch)
            p.wire(first, switch)
            p.wire(second, switch, 0, 1)
            p.wire(switch, total)
            continue
        start = p.add("msg", x, y, "0 \\, 1 1e+06")
        ramp = p.add("line~", x, y + 20)
        p.wire(load, start)
        p.wire(start, ramp)
        near, far = host_gains(p, ramp, x, y + 40)
        mixed = p.add("+~", x, y + 120)
        for gain, source, inlet in ((near, first, 0), (far, second, 1)):
            product = p.add("*~", x, y + 100)
            p.wire(source, product)
            p.wire(gain, product, 0, 1)
            p.wire(product, mixed, 0, inlet)
        p.wire(mixed, total)
    return p


def unifier(ours):
    p = Patch()
    sources = [p.add("noise~", 20 + 40 * (k % 32), 20 + 20 * (k // 32)) for k in range(PICKED)]
    total = p.add("snapshot~", 20, 860)
    for k in range(PICKERS):
        x, y = 20 + 130 * k, 300
        if ours:
            picker = p.add(f"unifier~ {PICKED}", x, y)
            for j, s in enumerate(sources):
                p.wire(s, picker, 0, j)
            p.wire(picker, total, 0)
            p.wire(picker, total, 1)
            continue
        magnitudes = [p.add("abs~", x, y + 2 * j) for j in range(PICKED)]
        for s, m in zip(sources, magnitudes):
            p.wire(s, m)
        largest = magnitudes[0]
        for m in magnitudes[1:]:
            bigger = p.add("max~", x, y + 600)
            p.wire(largest, bigger)
            p.wire(m, bigger, 0, 1)
            largest = bigger
        p.wire(largest, total)
    return p


here = os.path.dirname(os.path.abspath(__file__))
pairs = {
    "spreader": (spreader, "1.5", f"{PANS} spreader~ 2 panned by one phasor~, against {PANS} host pans: "
                 "*~ 0.25 -> cos~ and -~ 0.25 -> cos~, each gain on a *~"),
    "orbiter": (orbiter, "2.0", f"{RINGS} orbiter~ {RING} rotated by one phasor~, against {RINGS} host meshes: "
                "two cos~ gains, 16 *~ and 8 +~"),
    "cornerer": (cornerer, "1.5", f"{SQUARES} cornerer~ moved by two phasor~, against {SQUARES} host chains: "
                 "squares, then per corner +~ -> sqrt~ -> clip~ 0 1 -> -~ 1 -> *~"),
    "funnel": (funnel, "1.0", f"{LINES} funnel~ {LINE_IN} {LINE_OUT}, against {LINES} host meshes of fixed *~ "
               "gains, two per inner input"),
    "glideswitch": (glideswitch, "1.5", f"{SWITCHES} glideswitch~ 2 in a 1000 s fade, against {SWITCHES} host "
                    "equal-power fades: line~ -> two cos~ -> two *~ -> +~"),
    "unifier": (unifier, "1.0", f"{PICKERS} unifier~ {PICKED} on {PICKED} noise~, against {PICKERS} host chains of "
                f"{PICKED} abs~ and {PICKED - 1} max~"),
}
for name, (build, target, description) in pairs.items():
    folder = os.path.join(here, "..", name)
    os.makedirs(folder, exist_ok=True)
    build(True).write(os.path.join(folder, "ours.pd"))
    build(False).write(os.path.join(folder, "host.pd"))
    with open(os.path.join(folder, "target"), "w") as out:
        out.write(f"{target}\n{description}\n")
