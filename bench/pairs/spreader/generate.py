#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target of the panner pairs: here (spreader) and
in ../orbiter.

spreader: 100 [spreader~ 2] on one [osc~ 220], panned by one [phasor~ 0.3],
against 100 of the host's equal-power pans: [*~ 0.25] -> [cos~] for the first
gain and [-~ 0.25] -> [cos~] for the second, each gain on a [*~].

orbiter: 50 [orbiter~ 8] on eight [osc~], rotated by one [phasor~ 0.3],
against 50 host meshes: the position times 8, wrapped, gives two [cos~] gains
(as above), and each input k goes through two [*~] onto outputs k and k + 1,
summed by eight [+~].

Every output is summed into one [snapshot~]."""
import os

PANS = 100
RINGS = 50
RING = 8


class Patch:
    def __init__(self):
        self.boxes, self.wires = [], []

    def add(self, text, x=20, y=20, kind="obj"):
        self.boxes.append(f"#X {kind} {x} {y} {text};")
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


here = os.path.dirname(os.path.abspath(__file__))
pairs = {
    "spreader": (spreader, "1.5", f"{PANS} spreader~ 2 panned by one phasor~, against {PANS} host pans: "
                 "*~ 0.25 -> cos~ and -~ 0.25 -> cos~, each gain on a *~"),
    "orbiter": (orbiter, "2.0", f"{RINGS} orbiter~ {RING} rotated by one phasor~, against {RINGS} host meshes: "
                "two cos~ gains, 16 *~ and 8 +~"),
}
for name, (build, target, description) in pairs.items():
    folder = os.path.join(here, "..", name)
    os.makedirs(folder, exist_ok=True)
    build(True).write(os.path.join(folder, "ours.pd"))
    build(False).write(os.path.join(folder, "host.pd"))
    with open(os.path.join(folder, "target"), "w") as out:
        out.write(f"{target}\n{description}\n")
