#!/usr/bin/env python3
"""ours.pd and host.pd: 200 curvemap~ on one noise~, against 200 table
lookups built from the host's objects: the input clipped to [-1, 1], scaled
onto the points of a 65536-point table and read without interpolation."""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import chains  # noqa: E402

HOST = ["clip~ -1 1", "*~ 32767.5", "+~ 32767.5", "tabread~ bench_curvemap"]
chains.write(__file__, chains.patch("noise~", ["curvemap~"], 200),
             chains.patch("noise~", HOST, 200, extra=["table bench_curvemap 65536"]))
