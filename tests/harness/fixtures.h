// Inputs and numbers that many tests build: ramps, click trains, the ticks a
// recording of n samples needs, a float's bit pattern. Host-free, so the unit
// tests of shared/ use it as well as the host tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

namespace vt {

// first, first + 1, ..., n values.
inline std::vector<float> ramp(int n, float first = 1.0f)
{
    std::vector<float> v(static_cast<size_t>(std::max(n, 0)));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = first + static_cast<float>(i);
    return v;
}

// A click train of `n` samples with the given clicks (sample, value).
inline std::vector<float> clicks(int n, std::initializer_list<std::pair<int, float>> at)
{
    std::vector<float> v(static_cast<size_t>(std::max(n, 0)), 0.0f);
    for (auto [i, value] : at)
        v.at(static_cast<size_t>(i)) = value;
    return v;
}

// A click train of `n` samples with clicks of `value` at the given samples.
inline std::vector<float> clicks_at(int n, const std::set<int> &at, float value = 1.0f)
{
    std::vector<float> v(static_cast<size_t>(std::max(n, 0)), 0.0f);
    for (int i : at)
        v.at(static_cast<size_t>(i)) = value;
    return v;
}

// Ticks of a test canvas of blocks of `block` samples that cover `samples`
// samples (a tick is at least 64 samples).
inline int ticks_for(int samples, int block = 64)
{
    const int tick = std::max(block, 64);
    return (samples + tick - 1) / tick;
}

// A float's bit pattern and back, for results compared bit for bit.
inline uint32_t bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline float from_bits(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

}  // namespace vt
