// What the tabdelay~ and ringdelay~ tests share: their one delay core seen
// from the host at 1000 Hz (one ms is one sample): the signals fed in, a rig
// with constant delay and feedback signals, the cases of the core's taps and
// clamps, a NaN delay signal, the model of a line fed back and the outlet of
// a mute.
#pragma once

#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace delay_fixtures {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

inline floats impulse(int n, int at = 0, float value = 1.0f)
{
    floats v(n, 0.0f);
    v[at] = value;
    return v;
}

inline floats ramp(int n, float first = 1.0f)
{
    floats v(n);
    for (int i = 0; i < n; ++i)
        v[i] = first + static_cast<float>(i);
    return v;
}

// n zeros with values at given samples.
inline floats at(int n, std::initializer_list<std::pair<int, float>> values)
{
    floats v(n, 0.0f);
    for (auto [i, value] : values)
        v[i] = value;
    return v;
}

// The delay object `object` fed `input` (a signal) at 1000 Hz; with
// memory_frames > 0 an array "mem" of that many frames, read back after the run.
struct Rig {
    vt::Patch p;
    int delay = -1;
    int input = -1;
    Rig(const std::string &object, const floats &input_samples, int memory_frames = 0)
    {
        p.sample_rate = 1000;
        if (memory_frames > 0) {
            p.array("mem", memory_frames);
            p.dump("mem");
        }
        delay = p.obj(object);
        input = p.signal(input_samples);
        p.connect(input, 0, delay, 0);
    }
    void delay_ms(float ms) { p.connect(p.obj("sig~ " + std::to_string(ms)), 0, delay, 1); }
    void feedback(float g) { p.connect(p.obj("sig~ " + std::to_string(g)), 0, delay, 2); }
    // NaN on the delay inlet: inf - inf.
    void nan_delay()
    {
        const int inf = p.obj("sig~ 1e+39");
        const int nan = p.obj("-~ 1e+39");
        p.connect(inf, 0, nan, 0);
        p.connect(nan, 0, delay, 1);
    }
    vt::Result run(int n)
    {
        p.record(delay, 0, "out", n);
        return vt::run(p, (n + 63) / 64);
    }
};

// An impulse through the core at a constant delay (or NaN) and feedback: the
// argument text after the class (and array) name, an optional message at
// load, and the output's first samples.
struct TapCase {
    const char *what;
    const char *args;
    float delay_ms, feedback;
    const char *message;
    floats expected;
    bool nan_delay = false;
};

// The cases both classes answer alike, on a memory of 50 ms.
inline std::vector<TapCase> core_taps()
{
    return {
        {"delay 0: one sample", "50", 0, 0, nullptr, at(16, {{1, 1}})},
        {"delay below 0", "50", -3, 0, nullptr, at(16, {{1, 1}})},
        {"two samples", "50", 2, 0, nullptr, at(16, {{2, 1}})},
        {"2.25 without interpolation", "50", 2.25f, 0, nullptr, at(16, {{2, 1}})},
        {"2.25 interpolated", "50 0 0 1", 2.25f, 0, nullptr, at(16, {{2, 0.75f}, {3, 0.25f}})},
        {"interpolate message", "50", 2.25f, 0, "interpolate 1", at(16, {{2, 0.75f}, {3, 0.25f}})},
        {"feedback 0.5", "50", 4, 0.5f, nullptr, at(16, {{4, 1}, {8, 0.5f}, {12, 0.25f}})},
        {"feedback 1.5", "50", 4, 1.5f, nullptr, at(16, {{4, 1}, {8, 1.5f}, {12, 2.25f}})},
        {"protect 1.5", "50", 4, 1.5f, "protect 1", at(16, {{4, 1}, {8, 0.99f}, {12, 0.99f * 0.99f}})},
        {"protect -1.5", "50", 4, -1.5f, "protect 1", at(16, {{4, 1}, {8, -0.99f}, {12, -0.99f * -0.99f}})},
        {"protect 0.5", "50", 4, 0.5f, "protect 1", at(16, {{4, 1}, {8, 0.5f}, {12, 0.25f}})},
        {"NaN delay", "50 0 0 1", 0, 0, nullptr, at(16, {{1, 1}}), true},
    };
}

// Runs the tap cases on `prefix` + args (e.g. "tabdelay~ mem "); each output
// must start with its expected samples and the console stay quiet.
inline void expect_taps(const std::string &prefix, const std::vector<TapCase> &cases, int memory_frames = 0)
{
    for (const TapCase &c : cases) {
        Rig rig(prefix + c.args, impulse(16), memory_frames);
        if (c.nan_delay)
            rig.nan_delay();
        else
            rig.delay_ms(c.delay_ms);
        rig.feedback(c.feedback);
        if (c.message)
            rig.p.message(-1, rig.delay, c.message);
        const vt::Result r = rig.run(64);
        ASSERT_TRUE(r.ok()) << c.what << r.report();
        const floats &out = r.array("out");
        EXPECT_EQ(floats(out.begin(), out.begin() + c.expected.size()), c.expected) << c.what;
        EXPECT_EQ(r.lines(), lines{}) << c.what;
    }
}

// A line of `len` slots fed back by g at a whole delay, sample by sample:
// y = m[w - delay]; m[w] = y * g + x.
inline floats fed_back(int len, int delay, float g, const floats &input, int n)
{
    floats m(len, 0.0f), out(n);
    for (int i = 0; i < n; ++i) {
        const int w = i % len;
        const float y = m[(w + len - delay) % len];
        out[i] = y;
        m[w] = y * g + (i < static_cast<int>(input.size()) ? input[i] : 0.0f);
    }
    return out;
}

// The outlet of a ramp of 64 (1 ... 64) into 10 slots at a delay of 4, muted
// for the second block of three: the ramp 4 samples late, then the four
// slots before the write index 4 (61 ... 64), then the zeros written meanwhile.
inline floats ramp_muted_for_block_two()
{
    floats expected(192, 0.0f);
    for (int i = 4; i < 64; ++i)
        expected[i] = static_cast<float>(i - 4 + 1);
    for (int j = 0; j < 4; ++j)
        expected[128 + j] = static_cast<float>(61 + j);
    return expected;
}

// The outlet of a decay of 0.5 per sample from an impulse at a delay of one
// sample, to sample 64 ([tabwrite~] records values below 2^-64 as 0, so no further).
inline floats halving(int n = 65)
{
    floats v(n, 0.0f);
    float h = 1.0f;
    for (int k = 1; k < n; ++k, h *= 0.5f)
        v[k] = h;
    return v;
}

}  // namespace delay_fixtures
