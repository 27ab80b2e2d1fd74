#!/usr/bin/env python3
"""Writes ours.pd and host.pd into the folder given, for the pair that folder
is named after, tabsmith1024 or tabsmith2048 (that pair's generate.py is this
file): detect_onsets over a 60-second array (2,646,000 frames at 44100 Hz)
once a second at FFT size M, against the host's bare rfft~ on the same number
of frames in real time.

ours: at load, sinesum fills the array (every bin of every frame sounding);
[metro 1000] then sends `detect_onsets 0 2646000 0.5 M` every second: each
analyses 2,646,000 / (M / 2) frames of M points (its working memory is the
analyser's 10.5 M + 5 floats and 2 M ints, whatever the array's length).

host: 60 copies of [block~ M 2] with rfft~ on [noise~]: each transforms
44100 / (M / 2) frames of M points per second, so the 60 do the frames of 60
seconds of audio per second, as ours. The target is at most four times the
host's FFT time."""
import os
import sys

FRAMES = 2646000
COPIES = 60


def write(path, lines):
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def ours(M):
    name = f"bench-tabsmith{M}-src"
    return [
        "#N canvas 0 0 900 400 12;",
        f"#X text 20 10 tabsmith~ detects onsets in a 60-second array once a second at FFT size {M}., f 90;",
        "#X obj 20 80 loadbang;",
        "#X obj 20 110 t b b;",
        f"#X msg 120 140 \\; {name} sinesum {FRAMES - 3} 1 0.5 0.25 0.125 0.0625;",
        f"#X obj 20 290 table {name} {FRAMES};",
        "#X obj 20 170 metro 1000;",
        f"#X msg 20 200 detect_onsets 0 {FRAMES} 0.5 {M};",
        f"#X obj 20 230 tabsmith~ {name};",
        # Boxes: 0 text, 1 loadbang, 2 t b b, 3 msg, 4 table, 5 metro, 6 detect_onsets, 7 tabsmith~.
        "#X connect 1 0 2 0;",
        "#X connect 2 1 3 0;",
        "#X connect 2 0 5 0;",
        "#X connect 5 0 6 0;",
        "#X connect 6 0 7 0;",
    ]


def fft_subpatch(M, x, y):
    """One re-blocked real FFT: inlet~ -> rfft~ -> outlet~."""
    return [
        "#N canvas 0 0 400 200 fft 0;",
        "#X obj 20 20 inlet~;",
        f"#X obj 150 20 block~ {M} 2;",
        "#X obj 20 60 rfft~;",
        "#X obj 20 100 outlet~;",
        "#X connect 0 0 2 0;",
        "#X connect 2 0 3 0;",
        f"#X restore {x} {y} pd fft;",
    ]


def host(M):
    # Top-level boxes: 0 text, 1 noise~, 2 dac~, then the subpatches.
    lines = [
        "#N canvas 0 0 1400 500 12;",
        f"#X text 20 10 {COPIES} rfft~ in [block~ {M} 2] on noise~: the frames of 60 seconds of audio"
        " per second., f 110;",
        "#X obj 20 60 noise~;",
        "#X obj 20 440 dac~ 1;",
    ]
    wires = []
    for c in range(COPIES):
        lines += fft_subpatch(M, 20 + 20 * c, 200 + 2 * c)
        wires += [f"#X connect 1 0 {3 + c} 0;", f"#X connect {3 + c} 0 2 0;"]
    return lines + wires


if len(sys.argv) != 2:
    sys.exit(f"usage: {sys.argv[0]} <folder>")
folder = sys.argv[1]
M = int(os.path.basename(os.path.normpath(folder))[len("tabsmith"):])
write(os.path.join(folder, "ours.pd"), ours(M))
write(os.path.join(folder, "host.pd"), host(M))
