#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target: sixteen notes sounding at once, each
reading a 4-second array (176,400 frames at 44100 Hz) once at its own speed.

ours: [metrogrid~ 240 1] clicks every 11025 samples (4 Hz) into clamorix~ in
block mode (which reads the array directly and never runs the process chain),
16 voices, latency 0: a voice is free again on the sample before the
seventeenth click, so nothing is stolen.

host: 16 vline~ -> tabread4~ chains on a table of the same length: every 4 s
each chain jumps to 0 and, k x 250 ms later, ramps through the table in 4 s;
each chain feeds both channels, as a clamorix~ voice does. The array's values
do not change the work."""
import os

FRAMES = 176400
VOICES = 16


def write(path, lines):
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def ours():
    return [
        "#N canvas 0 0 760 400 12;",
        "#X text 20 10 clamorix~ in block mode: a note every 250 ms into 16 voices reading a 4-second array"
        " at speed 1 on both outlets \\, 16 always sounding., f 90;",
        "#X obj 20 80 loadbang;",
        "#X msg 20 110 block_dsp 1;",
        "#X msg 160 110 \\; bench-clamorix-ours const 0.25;",
        f"#X obj 20 150 table bench-clamorix-ours {FRAMES};",
        "#X obj 20 190 metrogrid~ 240 1;",
        f"#X obj 20 230 clamorix~ bench-clamorix-ours 4000 0 {VOICES};",
        "#X obj 20 270 dac~ 1 2;",
        "#X connect 1 0 2 0;",
        "#X connect 1 0 3 0;",
        "#X connect 5 0 6 0;",
        "#X connect 2 0 6 0;",
        "#X connect 6 0 7 0;",
        "#X connect 6 1 7 1;",
    ]


def host():
    lines = [
        "#N canvas 0 0 1400 460 12;",
        "#X text 20 10 16 vline~ -> tabread4~ chains: every 4 s chain k jumps to 0 and \\, k x 250 ms later \\,"
        " ramps through the 4-second table in 4 s \\, into both channels., f 110;",
        "#X obj 20 80 loadbang;",
        "#X msg 120 80 \\; bench-clamorix-host const 0.25;",
        f"#X obj 400 80 table bench-clamorix-host {FRAMES};",
        "#X obj 20 110 metro 4000;",
        "#X obj 20 420 dac~ 1 2;",
    ]
    wires = ["#X connect 1 0 2 0;", "#X connect 1 0 4 0;"]
    for k in range(VOICES):
        x, y = 20 + 170 * (k % 8), 150 + 65 * (k // 8)
        box = len(lines) - 1  # the message's object index (the canvas line is no object)
        lines.append(f"#X msg {x} {y} 0 \\, {FRAMES} 4000 {250 * k};")
        lines.append(f"#X obj {x} {y + 22} vline~;")
        lines.append(f"#X obj {x + 60} {y + 22} tabread4~ bench-clamorix-host;")
        wires += [f"#X connect 4 0 {box} 0;", f"#X connect {box} 0 {box + 1} 0;",
                  f"#X connect {box + 1} 0 {box + 2} 0;", f"#X connect {box + 2} 0 5 0;",
                  f"#X connect {box + 2} 0 5 1;"]
    return lines + wires


here = os.path.dirname(os.path.abspath(__file__))
write(os.path.join(here, "ours.pd"), ours())
write(os.path.join(here, "host.pd"), host())
write(os.path.join(here, "target"), [
    "0.6",
    "16 clamorix~ voices in block mode over a 4-second array, against 16 vline~ -> tabread4~",
])
