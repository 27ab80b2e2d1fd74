"""Pair patches made of many parallel chains: one source object feeding
`count` copies of a chain of objects (each box feeding the next), every
chain's end summed into one [snapshot~]. Used by the pairs' generate.py,
which name the folder to write into as their one optional argument (default:
the pair's own folder)."""
import os
import sys


def patch(source, chain, count, extra=()):
    """The patch text: `source` (an object box's text), the chains, and any
    `extra` object boxes (tables the chains read)."""
    boxes = [f"#X obj 20 20 {source};", "#X obj 20 860 snapshot~;"]
    boxes += [f"#X obj {300 + 300 * i} 20 {text};" for i, text in enumerate(extra)]
    wires = []
    for k in range(count):
        x, y = 20 + 70 * (k % 20), 60 + 75 * (k // 20)
        previous = 0
        for j, text in enumerate(chain):
            boxes.append(f"#X obj {x} {y + 18 * j} {text};")
            wires.append((previous, len(boxes) - 1))
            previous = len(boxes) - 1
        wires.append((previous, 1))
    return "\n".join(["#N canvas 0 0 1400 900 12;"] + boxes +
                     [f"#X connect {a} 0 {b} 0;" for a, b in wires]) + "\n"


def write(script, ours, host):
    """Writes ours.pd and host.pd into the folder named on the command line of
    `script` (a generate.py), or into the script's own folder."""
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(script))
    for name, text in (("ours.pd", ours), ("host.pd", host)):
        with open(os.path.join(folder, name), "w") as out:
            out.write(text)
