// A played signal whose samples may be infinities or NaN, which an array
// written as text cannot hold: the finite samples play from one array, and
// two further arrays hold 3e38 where an infinity or NaN goes; [*~ 10] makes
// those infinite, and
//   signal = finite + up * 10 - down * 10
// is +inf (up alone), -inf (down alone) or NaN (both: inf - inf), and the
// finite sample itself elsewhere (0 * 10 adds exactly nothing).
#pragma once

#include "harness.h"

#include <cmath>
#include <vector>

namespace vt {

// Returns the object whose outlet 0 carries `samples`, started with the first DSP block.
inline int nonfinite_signal(Patch &p, const std::vector<float> &samples)
{
    std::vector<float> finite(samples.size(), 0.0f), up(samples.size(), 0.0f), down(samples.size(), 0.0f);
    for (size_t i = 0; i < samples.size(); ++i) {
        const float v = samples[i];
        if (std::isfinite(v))
            finite[i] = v;
        if (std::isnan(v) || v == INFINITY)
            up[i] = 3e38f;
        if (std::isnan(v) || v == -INFINITY)
            down[i] = 3e38f;
    }
    const int base = p.signal(finite);
    const int plus = p.obj("*~ 10");
    const int minus = p.obj("*~ 10");
    p.connect(p.signal(up), 0, plus, 0);
    p.connect(p.signal(down), 0, minus, 0);
    const int sum = p.obj("+~");
    p.connect(base, 0, sum, 0);
    p.connect(plus, 0, sum, 1);
    const int difference = p.obj("-~");
    p.connect(sum, 0, difference, 0);
    p.connect(minus, 0, difference, 1);
    return difference;
}

}  // namespace vt
