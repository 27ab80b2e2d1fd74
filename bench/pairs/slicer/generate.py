#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target: 64 loopers on a 10-second array
(441,000 frames at 44100 Hz).

ours: 64 locked slicer~, each perturbing its loop's length, start and
increment at every repeat (rdur, jitter and rinc on), so every repeat runs the
perturbations and every sample the locked two-point read under the taper.

host: 64 chains phasor~ -> *~ span -> +~ start -> tabread4~ -> *~, the last
*~ the taper read by tabread~ from a window table on the same phasor: a loop
of 0.4 s (17,640 frames) repeated from its own start. The array's values do
not change the work."""
import os

FRAMES = 441000
LOOPERS = 64
SPAN = 17640


def write(path, lines):
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def ours():
    lines = [
        "#N canvas 0 0 1400 460 12;",
        "#X text 20 10 64 locked slicer~ on a 10-second array \\, each perturbing length \\, start and increment"
        " at every repeat., f 110;",
        "#X obj 20 80 loadbang;",
        "#X msg 120 80 \\; bench-slicer-ours const 0.25;",
        f"#X obj 400 80 table bench-slicer-ours {FRAMES};",
        "#X msg 20 110 lockme 1 \\, rdur 0.3 \\, jitter 1 \\, rinc 0.2;",
        "#X obj 20 420 dac~ 1;",
    ]
    wires = ["#X connect 1 0 2 0;", "#X connect 1 0 4 0;"]
    for k in range(LOOPERS):
        x, y = 20 + 170 * (k % 8), 150 + 30 * (k // 8)
        box = len(lines) - 1
        lines.append(f"#X obj {x} {y} slicer~ bench-slicer-ours;")
        wires += [f"#X connect 4 0 {box} 0;", f"#X connect {box} 0 5 0;"]
    return lines + wires


def host():
    lines = [
        "#N canvas 0 0 1400 900 12;",
        "#X text 20 10 64 chains phasor~ -> *~ -> +~ -> tabread4~ -> *~ with a taper from tabread~ of a window"
        " on the same phasor: 0.4 s loops from their own starts., f 110;",
        "#X obj 20 80 loadbang;",
        "#X msg 120 80 \\; bench-slicer-host const 0.25 \\; bench-slicer-window const 1;",
        f"#X obj 400 80 table bench-slicer-host {FRAMES};",
        "#X obj 700 80 table bench-slicer-window 1024;",
        "#X obj 20 880 dac~ 1;",
    ]
    wires = ["#X connect 1 0 2 0;"]
    for k in range(LOOPERS):
        x, y = 20 + 170 * (k % 8), 120 + 95 * (k // 8)
        box = len(lines) - 1
        lines += [
            f"#X obj {x} {y} phasor~ 2.5;",
            f"#X obj {x} {y + 20} *~ {SPAN};",
            f"#X obj {x} {y + 40} +~ {(k * 6000) % (FRAMES - SPAN - 4)};",
            f"#X obj {x} {y + 60} tabread4~ bench-slicer-host;",
            f"#X obj {x + 80} {y + 20} *~ 1023;",
            f"#X obj {x + 80} {y + 40} tabread~ bench-slicer-window;",
            f"#X obj {x} {y + 80} *~;",
        ]
        ph, sp, st, rd, ws, wr, tp = range(box, box + 7)
        wires += [f"#X connect {ph} 0 {sp} 0;", f"#X connect {sp} 0 {st} 0;", f"#X connect {st} 0 {rd} 0;",
                  f"#X connect {rd} 0 {tp} 0;", f"#X connect {ph} 0 {ws} 0;", f"#X connect {ws} 0 {wr} 0;",
                  f"#X connect {wr} 0 {tp} 1;", f"#X connect {tp} 0 5 0;"]
    return lines + wires


here = os.path.dirname(os.path.abspath(__file__))
write(os.path.join(here, "ours.pd"), ours())
write(os.path.join(here, "host.pd"), host())
write(os.path.join(here, "target"), [
    "0.8",
    "64 locked slicer~ with rdur, jitter and rinc over a 10-second array, against 64 phasor~ -> tabread4~ loops"
    " with a tabread~ taper",
])
