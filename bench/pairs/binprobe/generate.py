#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target: 16 [binprobe~] at the defaults (N = 256,
hop 64, a 512-sample stretched window) on one [noise~], against 16
subpatches doing the same per 64 samples with Pd's own objects inside
[block~ 256 4]: a 256-point Hann window from [tabreceive~], [*~], [rfft~],
the magnitude ([*~], [+~], [sqrt~]) and the phase ([expr~ atan2($v2, $v1)]).
Every amplitude and phase output is summed into one [snapshot~]. Ours
converts 129 bins per hop; the host chain runs 256 samples through each of
its objects."""
import os

COUNT = 16
HANN = "bench_binprobe_hann"


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + boxes +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def ours():
    boxes = ["#X obj 200 20 noise~;", "#X obj 20 860 snapshot~;"]
    wires = []
    for k in range(COUNT):
        boxes.append(f"#X obj {20 + 130 * (k % 8)} {100 + 60 * (k // 8)} binprobe~;")
        b = len(boxes) - 1
        wires += [(0, 0, b, 0), (b, 0, 1, 0), (b, 1, 1, 0)]
    return boxes, wires


def analysis(x, y):
    """One subpatch: its lines (they count as one box of the parent)."""
    inner = ["inlet~", "block~ 256 4", f"tabreceive~ {HANN}", "*~", "rfft~", "*~", "*~", "+~", "sqrt~",
             "expr~ atan2(\\$v2 \\, \\$v1)", "outlet~", "outlet~"]
    lines = ["#N canvas 0 0 450 400 analysis 0;"]
    lines += [f"#X obj 10 {10 + 30 * i} {text};" for i, text in enumerate(inner)]
    lines += [f"#X connect {a} {o} {b} {i};" for a, o, b, i in
              [(0, 0, 3, 0), (2, 0, 3, 1), (3, 0, 4, 0),
               (4, 0, 5, 0), (4, 0, 5, 1), (4, 1, 6, 0), (4, 1, 6, 1), (5, 0, 7, 0), (6, 0, 7, 1),
               (7, 0, 8, 0), (8, 0, 10, 0), (4, 0, 9, 1), (4, 1, 9, 0), (9, 0, 11, 0)]]
    lines.append(f"#X restore {x} {y} pd analysis;")
    return "\n".join(lines)


def host():
    boxes = ["#X obj 20 20 loadbang;", f"#X msg 20 50 \\; {HANN} cosinesum 256 0.5 -0.5;",
             f"#X obj 300 20 table {HANN} 256;", "#X obj 200 20 noise~;", "#X obj 20 860 snapshot~;"]
    wires = [(0, 0, 1, 0)]
    for k in range(COUNT):
        boxes.append(analysis(20 + 130 * (k % 8), 100 + 60 * (k // 8)))
        a = len(boxes) - 1
        wires += [(3, 0, a, 0), (a, 0, 4, 0), (a, 1, 4, 0)]
    return boxes, wires


here = os.path.dirname(os.path.abspath(__file__))
write(os.path.join(here, "ours.pd"), *ours())
write(os.path.join(here, "host.pd"), *host())
with open(os.path.join(here, "target"), "w") as out:
    out.write("1.0\n")
    out.write(f"{COUNT} binprobe~ (N 256, hop 64) on noise, against {COUNT} [block~ 256 4] subpatches: "
              "Hann -> rfft~ -> magnitude and expr~ atan2 phase\n")
