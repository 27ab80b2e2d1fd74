#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target: 100 loopers on a 10-second array
(441,000 frames at 44100 Hz).

ours: 100 locked stutter~ with their default bounds: the first loop of every
object, 2558 samples from frame 0, repeated under its 88-sample taper.

host: 100 chains phasor~ -> *~ 2558 -> +~ start -> tabread~, times tabread~ of
a trapezoid window on the same phasor: loops of the same length. The array's
values do not change the work."""
import os

FRAMES = 441000
LOOPERS = 100
LOOP = 2558
TAPER = 88
WINDOW = 1024


def write(path, lines):
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def ours():
    lines = [
        "#N canvas 0 0 1400 700 12;",
        "#X text 20 10 100 locked stutter~ on a 10-second array \\, each repeating its 2558-sample loop under"
        " the taper., f 110;",
        "#X obj 20 80 loadbang;",
        "#X msg 120 80 \\; bench-stutter-ours const 0.25;",
        f"#X obj 400 80 table bench-stutter-ours {FRAMES};",
        "#X msg 20 110 lockme 1;",
        "#X obj 20 680 dac~ 1;",
    ]
    wires = ["#X connect 1 0 2 0;", "#X connect 1 0 4 0;"]
    for k in range(LOOPERS):
        x, y = 20 + 170 * (k % 8), 150 + 30 * (k // 8)
        box = len(lines) - 1
        lines.append(f"#X obj {x} {y} stutter~ bench-stutter-ours;")
        wires += [f"#X connect 4 0 {box} 0;", f"#X connect {box} 0 5 0;"]
    return lines + wires


def host():
    # The trapezoid: up over the first TAPER / LOOP of the table, down over the last.
    edge = round(WINDOW * TAPER / LOOP)
    window = [min(1.0, i / edge, (WINDOW - 1 - i) / edge) for i in range(WINDOW)]
    values = " ".join(f"{v:.6f}" for v in window)
    lines = [
        "#N canvas 0 0 1400 900 12;",
        "#X text 20 10 100 chains phasor~ -> *~ -> +~ -> tabread~ times tabread~ of a trapezoid window on the"
        " same phasor: 2558-sample loops., f 110;",
        "#X obj 20 80 loadbang;",
        f"#X msg 120 80 \\; bench-stutter-host const 0.25 \\; bench-stutter-window 0 {values};",
        f"#X obj 400 80 table bench-stutter-host {FRAMES};",
        f"#X obj 700 80 table bench-stutter-window {WINDOW};",
        "#X obj 20 880 dac~ 1;",
    ]
    wires = ["#X connect 1 0 2 0;"]
    for k in range(LOOPERS):
        x, y = 20 + 170 * (k % 10), 120 + 75 * (k // 10)
        box = len(lines) - 1
        lines += [
            f"#X obj {x} {y} phasor~ {44100 / LOOP:.6f};",
            f"#X obj {x} {y + 15} *~ {LOOP};",
            f"#X obj {x} {y + 30} +~ {(k * 4000) % (FRAMES - LOOP - 4)};",
            f"#X obj {x} {y + 45} tabread~ bench-stutter-host;",
            f"#X obj {x + 80} {y + 15} *~ {WINDOW - 1};",
            f"#X obj {x + 80} {y + 30} tabread~ bench-stutter-window;",
            f"#X obj {x} {y + 60} *~;",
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
    "0.7",
    "100 locked stutter~ over a 10-second array, against 100 phasor~ -> tabread~ loops times a tabread~ trapezoid",
])
