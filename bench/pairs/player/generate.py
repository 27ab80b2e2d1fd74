#!/usr/bin/env python3
"""Writes host.pd into the folder given: 32 vline~ -> tabread4~
chains over a 10-second table. Every 10 s chain k jumps to 0 and, 2k samples
later, ramps through the table at 0.73 frames per sample: the positions the
32 player~ voices of ours.pd read."""
import os
import sys

RATE = 44100
FRAMES = 441000
INCREMENT = 0.73
CHAINS = 32


def host():
    lines = ["#N canvas 0 0 1400 460 12;",
             "#X text 20 10 32 vline~ -> tabread4~ chains: every 10 s chain k jumps to 0 and \\, 2k samples "
             "later \\, ramps through the 10-second array at 0.73 frames per sample: the positions the 32 "
             "player~ voices read., f 110;",
             "#X obj 20 80 loadbang;",
             "#X msg 120 80  \\; bench-player-host const 0.25;",
             "#X obj 400 80 table bench-player-host 441000;",
             "#X obj 20 110 metro 10000;",
             "#X obj 20 420 dac~ 1;"]
    wires = [(1, 2), (1, 4)]
    ramp_ms = FRAMES / INCREMENT / (RATE / 1000)
    for k in range(CHAINS):
        x, y = 20 + 170 * (k % 8), 150 + 65 * (k // 8)
        box = len(lines) - 1
        lines += [f"#X msg {x} {y} 0 \\, {FRAMES} {ramp_ms:.6f} {2 * k / (RATE / 1000):.6f};",
                  f"#X obj {x} {y + 22} vline~;",
                  f"#X obj {x + 60} {y + 22} tabread4~ bench-player-host;"]
        wires += [(4, box), (box, box + 1), (box + 1, box + 2), (box + 2, 5)]
    return "\n".join(lines + [f"#X connect {a} 0 {b} 0;" for a, b in wires]) + "\n"


if len(sys.argv) != 2:
    sys.exit(f"usage: {sys.argv[0]} <folder>")
folder = sys.argv[1]
with open(os.path.join(folder, "host.pd"), "w") as out:
    out.write(host())
