#!/usr/bin/env python3
"""Writes host.pd into the folder given: 64 sample-accurate
pulse trains from the host's own objects, one per stream of ours.pd
(divisors 0.25 to 16 at 120 BPM): phasor~ at 2 x divisor Hz, rzero~ 1 turns
each wrap into a negative spike, min~ 0 keeps only the spike."""
import os
import sys

STREAMS = 64


def host():
    lines = ["#N canvas 0 0 1400 560 12;",
             "#X text 20 10 64 sample-accurate pulse trains from Pd's own objects: phasor~ at 2 x divisor Hz \\, "
             "rzero~ 1 turns each wrap into a negative spike \\, min~ 0 keeps only the spike., f 110;"]
    wires = []
    for k in range(STREAMS):
        x, y = 20 + 170 * (k % 8), 100 + 55 * (k // 8)
        box = len(lines) - 1
        lines += [f"#X obj {x} {y} phasor~ {0.5 * (k + 1):g};",
                  f"#X obj {x} {y + 22} rzero~ 1;",
                  f"#X obj {x + 70} {y + 22} min~ 0;"]
        wires += [(box, box + 1), (box + 1, box + 2)]
    return "\n".join(lines + [f"#X connect {a} 0 {b} 0;" for a, b in wires]) + "\n"


if len(sys.argv) != 2:
    sys.exit(f"usage: {sys.argv[0]} <folder>")
folder = sys.argv[1]
with open(os.path.join(folder, "host.pd"), "w") as out:
    out.write(host())
