#!/usr/bin/env python3
"""Writes ours.pd, host.pd and target here (beatloom8) and in ../beatloom32.

ours: one [beatloom~ 120 SLOTS] playing a dense pattern over and over: four
beats with 16 attacks per beat in every slot (64 attacks per slot per bar,
amplitudes 1 and 0.5 in turn, increments cycling 1, 1.5, 2, 0.5), stored
at load. host: as many signal vectors written by Pd's own objects as
beatloom~ writes, 2 x SLOTS + 1 [phasor~]. Every outlet is left unconnected
on both sides: each still writes its vector every block."""
import os

ATTACKS = 64  # per slot: 16 per beat over 4 beats
INCREMENTS = [1, 1.5, 2, 0.5]


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + [f"#X {b};" for b in boxes] +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def store(slots):
    words = ["store", "0", "4"]
    for k in range(slots):
        amps = ["1" if i % 2 == 0 else "0.5" for i in range(ATTACKS)]
        incs = [f"{INCREMENTS[(i + k) % len(INCREMENTS)]:g}" for i in range(ATTACKS)]
        words += [str(k), "4", str(ATTACKS)] + amps + incs
    return " ".join(words)


def ours(slots):
    boxes = ["obj 20 20 loadbang", f"msg 20 50 {store(slots)}", f"obj 20 200 beatloom~ 120 {slots}"]
    return boxes, [(0, 0, 1, 0), (1, 0, 2, 0)]


def host(slots):
    boxes = []
    for i in range(2 * slots + 1):
        boxes.append(f"obj {20 + 110 * (i % 12)} {20 + 30 * (i // 12)} phasor~ {1 + 0.5 * i:g}")
    return boxes, []


here = os.path.dirname(os.path.abspath(__file__))
for slots in (8, 32):
    folder = os.path.join(here, "..", f"beatloom{slots}")
    write(os.path.join(folder, "ours.pd"), *ours(slots))
    write(os.path.join(folder, "host.pd"), *host(slots))
    with open(os.path.join(folder, "target"), "w") as out:
        out.write("1.0\n")
        out.write(f"beatloom~ with {slots} slots, 16 attacks per beat in every slot, against "
                  f"{2 * slots + 1} phasor~ writing as many signal vectors\n")
