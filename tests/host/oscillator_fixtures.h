// What the throbber~ and warptone~ tests share: signal sources that a float
// message cannot make, the sine period both classes read, and the
// sample-for-sample comparison with a model.
#pragma once

#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fixtures {

inline int ticks_for(int samples) { return (samples + 63) / 64; }

// A signal source: a number, or "inf", "-inf", "nan".
inline int source(vt::Patch &p, const std::string &value)
{
    if (value == "inf")
        return p.obj("sig~ 1e39");
    if (value == "-inf")
        return p.obj("sig~ -1e39");
    if (value == "nan") {
        const int inf = p.obj("sig~ 1e39");
        const int nan = p.obj("-~ 1e39");
        p.connect(inf, 0, nan, 0);
        return nan;
    }
    return p.obj("sig~ " + value);
}

// An object fed by two signal sources on its two signal inlets.
inline int fed(vt::Patch &p, const std::string &object, const std::string &left, const std::string &right)
{
    const int o = p.obj(object);
    p.connect(source(p, left), 0, o, 0);
    p.connect(source(p, right), 0, o, 1);
    return o;
}

// One sine period of `length` points: sin(i / length * 6.2831853072), the
// fraction in single precision.
inline std::vector<float> sine_period(int length)
{
    std::vector<float> table(length);
    for (int i = 0; i < length; ++i)
        table[i] = static_cast<float>(
            std::sin(static_cast<double>(static_cast<float>(i) / static_cast<float>(length)) * 6.2831853072));
    return table;
}

inline void expect_samples(const std::vector<float> &out, const std::vector<float> &expected, const std::string &what)
{
    ASSERT_EQ(out.size(), expected.size()) << what;
    for (size_t j = 0; j < out.size(); ++j)
        ASSERT_EQ(out[j], expected[j]) << what << ": sample " << j;
}

}  // namespace fixtures
