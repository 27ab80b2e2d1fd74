#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target: 50 [evener~] at ratio 0.5 on one
[noise~], against 50 subpatches that do the same framing with Pd's own
objects: [block~ 256 4] (frames of four 64-sample blocks, one per block),
the input times a 256-point Hann window, [env~ 256 256] for the frame's
level, the gain (rms / 0.1)^(0.5 - 1) from it in [expr] (0.1 below the
level floor, as the gate), [sig~], the windowed frame times the gain and
times the Hann window again, overlap-added by [outlet~]. Every output is
summed into one [snapshot~]."""
import os

COUNT = 50
HANN = "bench_evener_hann"
# env~ gives 100 + 20 log10(rms); the gain in dB is (level - threshold) (ratio - 1)
# with the threshold 0.1 at 80 dB and ratio 0.5.
GAIN = "expr if(\\$f1 > 0 \\, pow(10 \\, (\\$f1 - 80) * -0.025) \\, 0.1)"


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + boxes +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def ours():
    boxes = ["#X obj 20 20 loadbang;", "#X msg 20 50 ratio 0.5;", "#X obj 200 20 noise~;",
             "#X obj 20 860 snapshot~;"]
    wires = []
    for k in range(COUNT):
        boxes.append(f"#X obj {20 + 130 * (k % 10)} {100 + 60 * (k // 10)} evener~;")
        e = len(boxes) - 1
        wires += [(1, 0, e, 0), (2, 0, e, 0), (e, 0, 3, 0)]
    wires.append((0, 0, 1, 0))
    return boxes, wires


def framing(x, y):
    """One subpatch: its lines (they count as one box of the parent)."""
    inner = ["inlet~", "block~ 256 4", f"tabreceive~ {HANN}", "*~", "env~ 256 256", GAIN, "sig~",
             "*~", "*~", "outlet~"]
    lines = ["#N canvas 0 0 450 400 framing 0;"]
    lines += [f"#X obj 10 {10 + 30 * i} {text};" for i, text in enumerate(inner)]
    lines += [f"#X connect {a} {o} {b} {i};" for a, o, b, i in
              [(0, 0, 3, 0), (2, 0, 3, 1), (3, 0, 4, 0), (4, 0, 5, 0), (5, 0, 6, 0), (3, 0, 7, 0),
               (6, 0, 7, 1), (7, 0, 8, 0), (2, 0, 8, 1), (8, 0, 9, 0)]]
    lines.append(f"#X restore {x} {y} pd framing;")
    return "\n".join(lines)


def host():
    boxes = ["#X obj 20 20 loadbang;", f"#X msg 20 50 \\; {HANN} cosinesum 256 0.5 -0.5;",
             f"#X obj 300 20 table {HANN} 256;", "#X obj 200 20 noise~;", "#X obj 20 860 snapshot~;"]
    wires = [(0, 0, 1, 0)]
    for k in range(COUNT):
        boxes.append(framing(20 + 130 * (k % 10), 100 + 60 * (k // 10)))
        f = len(boxes) - 1
        wires += [(3, 0, f, 0), (f, 0, 4, 0)]
    return boxes, wires


here = os.path.dirname(os.path.abspath(__file__))
write(os.path.join(here, "ours.pd"), *ours())
write(os.path.join(here, "host.pd"), *host())
with open(os.path.join(here, "target"), "w") as out:
    out.write("0.5\n")
    out.write(f"{COUNT} evener~ (ratio 0.5) on noise, against {COUNT} [block~ 256 4] subpatches: "
              "Hann -> env~ -> expr gain -> *~ -> Hann\n")
