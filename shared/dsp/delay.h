// Delay-line kernels: the clamp of a delay time, the feedback clamp, the tap
// read at a fractional delay, the write that flushes tiny values, the
// write-index step, and the one-pole filter of a feedback loop.
//
// A delay line is a ring of `len` sample slots (a private float vector, or a
// host array's words, see samples.h) and a write index w, 0 <= w < len: the
// slot about to be written. A delay of d samples reads d slots back from w;
// the line is written after the read, so a delay of 1 gives the sample
// written one step earlier.
//
//   delay_clamp     NaN-safe range of a delay in samples, each user's upper rule
//   feedback_clamp  the protect clamp of a feedback factor (+-0.99)
//   delay_tap       the read at w - d, plain or linearly interpolated
//   delay_next      w + 1, wrapped at len
//   delay_write     the write of slot w, a tiny value written as 0
//   t_onepole       y = (x + coef * y[-1]) / (coef + 1), the loop's smoothing filter
//
// Users: tabdelay~ (its line is a host array) and ringdelay~ (a private ring);
// the flanger and the granular pitch shifter read their taps the same way.
#pragma once

#include "dcblock.h"
#include "samples.h"

#include <cmath>

namespace vantorel {

// Where a delay meets the line's end. Both raise anything below 1 (NaN
// included) to 1 sample first.
//   delay_upper_closed: above len - 1 becomes len - 1 (tabdelay~).
//   delay_upper_open:   len or above becomes len - 1; a delay between len - 1
//                       and len is kept, so an interpolated read reaches the
//                       oldest slot, len samples back (ringdelay~).
// The upper rule wins when len < 2: such a line always reads at 0 or below
// 1 sample, never outside the ring.
enum t_delay_upper : short { delay_upper_closed, delay_upper_open };

// A delay in samples brought into the line's range (see t_delay_upper). len >= 1.
inline float delay_clamp(float d, int len, t_delay_upper upper)
{
    if (!(d >= 1.0f))
        d = 1.0f;
    const float last = static_cast<float>(len - 1);
    if (upper == delay_upper_closed ? d > last : d >= static_cast<float>(len))
        d = last;
    return d;
}

// The protect clamp: a factor beyond +-0.99 (compared in double) becomes the
// float 0.99 or -0.99; without protect the factor is used as it is.
inline float feedback_clamp(float g, bool protect)
{
    if (!protect)
        return g;
    if (static_cast<double>(g) > 0.99)
        return 0.99f;
    if (static_cast<double>(g) < -0.99)
        return -0.99f;
    return g;
}

// The sample d slots back from write index w, with d from delay_clamp
// (0 <= d < len). k = trunc(d), r = w - k (wrapped once into the ring).
// Plain: s[r]. Interpolated: with r2 = r - 1 (the sample one step older,
// wrapped) and f = d - k, s[r] + (s[r2] - s[r]) * f in float.
template <class Word>
inline float delay_tap(const Word *s, int len, int w, float d, bool interpolate)
{
    const int k = static_cast<int>(d);
    int r = w - k;
    if (r < 0)
        r += len;
    const float y = slot(s[r]);
    if (!interpolate)
        return y;
    const int r2 = r == 0 ? len - 1 : r - 1;
    return y + (slot(s[r2]) - y) * (d - static_cast<float>(k));
}

// The write index after w.
inline int delay_next(int w, int len) { return w + 1 == len ? 0 : w + 1; }

// Writes a value into slot w; a tiny one (a feedback loop decaying) is
// written as exactly 0, so that the loop ends in silence, not in denormals.
template <class Word>
inline void delay_write(Word *s, int w, float value)
{
    slot(s[w]) = flushed(value);
}

// The one-pole smoothing filter: y = (x + coef * state) * (1 / (coef + 1)),
// the sum in float, the reciprocal and the product in double, the result
// rounded to float; state = y. coef = -1 has no reciprocal: the user refuses
// it (onepole_usable) before onepole_set_coef.
struct t_onepole {
    float coef;      // weight of the previous output
    double inverse;  // 1 / (coef + 1)
    float state;     // previous output
};

inline bool onepole_usable(float coef) { return std::isfinite(coef) && coef != -1.0f; }

inline void onepole_set_coef(t_onepole &f, float coef)
{
    f.coef = coef;
    f.inverse = 1.0 / (static_cast<double>(coef) + 1.0);
}

inline void onepole_init(t_onepole &f, float coef)
{
    onepole_set_coef(f, coef);
    f.state = 0.0f;
}

inline float onepole_step(t_onepole &f, float x)
{
    f.state = static_cast<float>(static_cast<double>(x + f.coef * f.state) * f.inverse);
    return f.state;
}

// Once per block.
inline void onepole_flush(t_onepole &f) { f.state = flushed(f.state); }

}  // namespace vantorel
