// Signal sources for host tests: constants, [sig~ value], or NaN made as
// inf - inf (a float message cannot carry it); and the ticks a run needs.
//
// A lone source (connected to nothing else) hands its vector back to the host
// as soon as the object it feeds has read it, and the host gives that very
// memory to the object's outlets: the fixture that shows a perform routine
// writing an outlet before it has read every inlet. A shared source (also
// read by a [snapshot~]) keeps its vector.
#pragma once

#include "harness.h"

#include <string>

namespace vt {

// `value`: a number as Pd reads it, or "nan". Returns the source's index.
inline int constant(Patch &p, const std::string &value, bool lone = true)
{
    int source = p.obj(value == "nan" ? "sig~ 1e39" : "sig~ " + value);
    if (value == "nan") {
        const int nan = p.obj("-~ 1e39");
        p.connect(source, 0, nan, 0);
        source = nan;
    }
    if (!lone)
        p.connect(source, 0, p.obj("snapshot~"), 0);
    return source;
}

// Ticks of the patch's subpatch that hold `samples` samples.
inline int ticks_for(const Patch &p, int samples)
{
    const int tick = p.block_size > 64 ? p.block_size : 64;
    return (samples + tick - 1) / tick;
}

}  // namespace vt
