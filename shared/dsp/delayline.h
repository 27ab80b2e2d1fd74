// A circular delay line over memory its user owns, with whole-sample and
// linearly interpolated reads. Host-free; the user sizes the memory and
// clamps the delays it asks for with delay_clamp.
//
//   delay_line d;
//   delay_init(d, memory, length);       // clears the memory
//   y = x + g * delay_read(d, 441.5);    // 441.5 samples ago
//   delay_push(d, y);
//
// A delay of D reads the sample pushed D pushes ago: delay_read(d, 1) is the
// last one pushed. Whole delays lie in [1, length], fractional ones in
// [1, length - 1] (the read also touches the sample one further back).
#pragma once

#include <cmath>
#include <cstring>

namespace vantorel {

struct delay_line {
    float *buffer;  // `length` floats, owned by the user
    int length;     // samples the line holds, at least 2
    int write;      // where the next push goes, 0 .. length - 1
};

inline void delay_init(delay_line &d, float *buffer, int length)
{
    d.buffer = buffer;
    d.length = length;
    d.write = 0;
    std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(length));
}

inline void delay_push(delay_line &d, float x)
{
    d.buffer[d.write] = x;
    if (++d.write == d.length)
        d.write = 0;
}

// The sample pushed `delay` pushes ago, delay in [1, length].
inline float delay_tap(const delay_line &d, int delay)
{
    int i = d.write - delay;
    if (i < 0)
        i += d.length;
    return d.buffer[i];
}

// The line `delay` samples ago with linear interpolation, delay in [1, length - 1].
inline float delay_read(const delay_line &d, double delay)
{
    const int whole = static_cast<int>(delay);
    const float frac = static_cast<float>(delay - whole);
    const float a = delay_tap(d, whole);
    const float b = delay_tap(d, whole + 1);
    return a + frac * (b - a);
}

// A delay (samples) brought into [1, length - 1]; NaN gives 1.
inline double delay_clamp(double delay, int length)
{
    const double most = static_cast<double>(length - 1);
    if (!(delay >= 1.0))
        return 1.0;
    return delay < most ? delay : most;
}

}  // namespace vantorel
