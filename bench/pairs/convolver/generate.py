#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target: the same overlap-add FFT convolution
work, 0.1-s impulse (4410 frames, segments of H = 8192 in 16384-point
transforms), done offline by convolver~ and in real time by the host's own
objects.

ours: at load, noiseimp fills a 4410-frame impulse; [metro 1000] then sends
`convolve` every second: each convolves a 10-second source (441,000 frames)
into a 524,288-frame destination, 55 segments. Over a render of T seconds that
is 55 T segments.

host: ten copies of an overlap-add convolver in [block~ 16384 2]: each frame
is multiplied by a gate table (the one that zeroes a segment's older half),
goes through rfft~, a complex product with the
impulse spectrum tables and rifft~, and is overlap-added by the host at a hop
of 8192, on [noise~]. Over T seconds that is 10 x 44100 T / 8192 = 53.8 T
segments. The source and spectrum values do not change the work: the tables
hold constants."""
import os

H = 8192
N = 2 * H
SOURCE = 441000
IMPULSE = 4410
DESTINATION = 524288  # the smallest power of two >= SOURCE + IMPULSE
COPIES = 10


def write(path, lines):
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def ours():
    names = "bench-convolver-src bench-convolver-imp bench-convolver-dst"
    return [
        "#N canvas 0 0 900 400 12;",
        "#X text 20 10 convolver~ convolves a 10-second array with a 0.1-second noise impulse once a second"
        " (55 segments of 8192 frames each time)., f 90;",
        "#X obj 20 80 loadbang;",
        "#X obj 20 110 t b b;",
        "#X msg 120 140 \\; bench-convolver-src const 0.25;",
        f"#X obj 20 260 table bench-convolver-src {SOURCE};",
        f"#X obj 300 260 table bench-convolver-imp {IMPULSE};",
        f"#X obj 580 260 table bench-convolver-dst {DESTINATION};",
        "#X msg 420 140 noiseimp -3;",
        "#X obj 20 170 metro 1000;",
        "#X msg 20 200 convolve;",
        f"#X obj 20 230 convolver~ {names};",
        # Boxes: 0 text, 1 loadbang, 2 t b b, 3 msg, 4-6 tables, 7 noiseimp, 8 metro, 9 convolve, 10 convolver~.
        "#X connect 1 0 2 0;",
        "#X connect 2 1 3 0;",
        "#X connect 2 1 7 0;",
        "#X connect 7 0 10 0;",
        "#X connect 2 0 8 0;",
        "#X connect 8 0 9 0;",
        "#X connect 9 0 10 0;",
    ]


def convolver_subpatch(x, y):
    """One real-time overlap-add convolver: inlet~ -> outlet~."""
    return [
        "#N canvas 0 0 600 420 convolve 0;",
        "#X obj 20 20 inlet~;",
        f"#X obj 200 20 block~ {N} 2;",
        "#X obj 100 50 tabreceive~ bench-convolver-gate;",
        "#X obj 20 80 *~;",
        "#X obj 20 110 rfft~;",
        "#X obj 200 110 tabreceive~ bench-convolver-re;",
        "#X obj 400 110 tabreceive~ bench-convolver-im;",
        "#X obj 20 150 *~;",
        "#X obj 110 150 *~;",
        "#X obj 200 150 *~;",
        "#X obj 290 150 *~;",
        "#X obj 20 190 -~;",
        "#X obj 200 190 +~;",
        "#X obj 20 230 rifft~;",
        "#X obj 20 260 outlet~;",
        "#X connect 0 0 3 0;",
        "#X connect 2 0 3 1;",
        "#X connect 3 0 4 0;",
        # re x re', im x im', re x im', im x re'
        "#X connect 4 0 7 0;",
        "#X connect 5 0 7 1;",
        "#X connect 4 1 8 0;",
        "#X connect 6 0 8 1;",
        "#X connect 4 0 9 0;",
        "#X connect 6 0 9 1;",
        "#X connect 4 1 10 0;",
        "#X connect 5 0 10 1;",
        "#X connect 7 0 11 0;",
        "#X connect 8 0 11 1;",
        "#X connect 9 0 12 0;",
        "#X connect 10 0 12 1;",
        "#X connect 11 0 13 0;",
        "#X connect 12 0 13 1;",
        "#X connect 13 0 14 0;",
        f"#X restore {x} {y} pd convolve;",
    ]


def host():
    # Top-level boxes in order: 0 text, 1 loadbang, 2 msg, 3-5 tables, 6 noise~, 7 dac~, then the subpatches.
    lines = [
        "#N canvas 0 0 1400 500 12;",
        f"#X text 20 10 {COPIES} overlap-add FFT convolvers in [block~ {N} 2] on noise~: a gate \\, rfft~ \\,"
        f" a complex product with the spectrum tables \\, rifft~ \\, at a hop of {H}. The table values do not"
        " change the work., f 110;",
        "#X obj 20 80 loadbang;",
        "#X msg 120 80 \\; bench-convolver-gate const 1 \\; bench-convolver-re const 0.001"
        " \\; bench-convolver-im const 0.001;",
        f"#X obj 20 120 table bench-convolver-gate {N};",
        f"#X obj 320 120 table bench-convolver-re {N};",
        f"#X obj 620 120 table bench-convolver-im {N};",
        "#X obj 20 160 noise~;",
        "#X obj 20 440 dac~ 1;",
    ]
    wires = ["#X connect 1 0 2 0;"]
    for c in range(COPIES):
        lines += convolver_subpatch(20 + 130 * c, 300)
        wires += [f"#X connect 6 0 {8 + c} 0;", f"#X connect {8 + c} 0 7 0;"]
    return lines + wires


here = os.path.dirname(os.path.abspath(__file__))
write(os.path.join(here, "ours.pd"), ours())
write(os.path.join(here, "host.pd"), host())
with open(os.path.join(here, "target"), "w") as out:
    out.write("0.8\n")
    out.write("convolver~: a 10-s array with a 0.1-s impulse once a second, against 10 real-time rfft~/rifft~"
              " overlap-add convolvers in [block~ 16384 2]\n")
