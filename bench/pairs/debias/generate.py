#!/usr/bin/env python3
"""ours.pd and host.pd: 200 debias~ on one noise~, against 200 cascades of
the same three sections from the host's biquad~ and its gain."""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import chains  # noqa: E402

# biquad~ fb1 fb2 ff1 ff2 ff3: the feedback weights are the sections' -a1 and -a2.
HOST = ["biquad~ 1.9997407 -0.9997425 1 -1.9999995 1",
        "biquad~ 1.9988353 -0.99883795 1 -1.9999996 1",
        "biquad~ 1.9959219 -0.99592775 1 -2 1",
        "*~ 0.9972533"]
chains.write(__file__, chains.patch("noise~", ["debias~"], 200), chains.patch("noise~", HOST, 200))
