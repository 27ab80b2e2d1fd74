#!/usr/bin/env python3
"""Writes ours.pd and host.pd into the folder given.

Both sides play 900 ms notes once a second from a 10-second array at speed 1,
note k of the 100 starting 80k ms into the array (wrapped inside its first
9 s), with 5 ms fades at both ends.

ours: 100 [voicer~ snd 5], each sent its note list by one [metro 1000].

host: 100 chains of [vline~] (the read position, jumping to the start and
ramping over the note) -> [tabread4~], times a [vline~] envelope (5 ms up,
5 ms down before the end)."""
import os
import sys

COUNT = 100
SR = 44100.0
NOTE_MS = 900
TAPER_MS = 5


def start_ms(k):
    return (80 * k) % 9000


def write(path, boxes, wires):
    with open(path, "w") as out:
        out.write("\n".join(["#N canvas 0 0 1400 900 12;"] + [f"#X {b};" for b in boxes] +
                            [f"#X connect {a} {o} {b} {i};" for a, o, b, i in wires]) + "\n")


def common(name):
    # 0 loadbang, 1 fill the array, 2 the array, 3 metro
    boxes = ["obj 20 20 loadbang", f"msg 120 20 \\; {name} const 0.25", f"obj 400 20 table {name} 441000",
             "obj 20 50 metro 1000"]
    return boxes, [(0, 0, 1, 0), (0, 0, 3, 0)]


def ours():
    boxes, wires = common("bench-voicer-ours")
    for k in range(COUNT):
        x, y = 20 + 130 * (k % 10), 100 + 70 * (k // 10)
        boxes.append(f"msg {x} {y} {start_ms(k)} {NOTE_MS} 1 1")
        boxes.append(f"obj {x} {y + 25} voicer~ bench-voicer-ours {TAPER_MS}")
        wires += [(3, 0, len(boxes) - 2, 0), (len(boxes) - 2, 0, len(boxes) - 1, 0)]
    return boxes, wires


def host():
    boxes, wires = common("bench-voicer-host")
    for k in range(COUNT):
        x, y = 20 + 130 * (k % 10), 100 + 130 * (k // 10)
        first = start_ms(k) * SR / 1000.0
        last = first + NOTE_MS * SR / 1000.0
        boxes.append(f"msg {x} {y} {first:.1f} \\, {last:.1f} {NOTE_MS}")
        boxes.append(f"obj {x} {y + 25} vline~")
        boxes.append(f"obj {x} {y + 50} tabread4~ bench-voicer-host")
        boxes.append(f"msg {x + 60} {y} 1 {TAPER_MS} \\, 0 {TAPER_MS} {NOTE_MS - TAPER_MS}")
        boxes.append(f"obj {x + 60} {y + 25} vline~")
        boxes.append(f"obj {x} {y + 75} *~")
        b = len(boxes) - 6
        wires += [(3, 0, b, 0), (b, 0, b + 1, 0), (b + 1, 0, b + 2, 0), (b + 2, 0, b + 5, 0),
                  (3, 0, b + 3, 0), (b + 3, 0, b + 4, 0), (b + 4, 0, b + 5, 1)]
    return boxes, wires


if len(sys.argv) != 2:
    sys.exit(f"usage: {sys.argv[0]} <folder>")
folder = sys.argv[1]
write(os.path.join(folder, "ours.pd"), *ours())
write(os.path.join(folder, "host.pd"), *host())
