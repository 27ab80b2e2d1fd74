// Delay lines: a ring of sample slots over memory its user owns, read whole or
// linearly interpolated, with the clamps, the flushing write and the one-pole
// filter that feedback loops use. Host-free.
//
// A ring is `len` slots (a private float vector, or a host array's words, see
// samples.h) and a write index w, 0 <= w < len: the slot the next sample goes
// to. A delay of D reads the sample written D writes ago, so D = 1 is the last
// one written; an interpolated read at a fractional D also reads the sample
// one further back.
//
//   ring_read       the read D back from w, whole or interpolated, over any slots
//   ring_sum        (a + b) mod len for slots a, b, without `%`
//   swept_tap       a flanger's read at a fractional offset past the slot written next
//   delay_next      w + 1, wrapped at len
//   delay_write     the write of slot w, a tiny value written as exactly 0
//   delay_clamp     NaN-safe range of a delay, with a line's upper rule
//   feedback_clamp  the protect clamp of a feedback factor (+-0.99)
//   t_onepole       y = (x + coef * y[-1]) / (coef + 1), a loop's smoothing filter
//   delay_line      a float ring with its write index, for lines kept in one place:
//
//     delay_line d;
//     delay_init(d, memory, length);       // clears the memory
//     y = x + g * delay_read(d, 441.5);    // 441.5 samples ago
//     delay_push(d, y);
//
// Users: tabdelay~ (its ring is a host array), ringdelay~ (a private ring;
// both step the index themselves), the sound processes of clamorix~
// (delay_line), swirler~ (two private rings read by swept_tap); the granular
// pitch shifter reads the same way.
#pragma once

#include "dcblock.h"
#include "samples.h"

#include <cmath>
#include <cstring>

namespace vantorel {

// The slot `delay` writes back from write index w of a ring of len slots:
// plain, s[w - k] with k = trunc(delay); interpolated, with r2 the slot one
// step older and f = delay - k rounded to float, s[r] + (s[r2] - s[r]) * f in
// float. The caller keeps 0 <= delay <= len (interpolated: delay < len).
template <class Word, class Delay>
inline float ring_read(const Word *s, int len, int w, Delay delay, bool interpolate)
{
    const int k = static_cast<int>(delay);
    int r = w - k;
    if (r < 0)
        r += len;
    const float y = slot(s[r]);
    if (!interpolate)
        return y;
    const int r2 = r == 0 ? len - 1 : r - 1;
    return between(y, slot(s[r2]), static_cast<float>(delay - static_cast<Delay>(k)));
}

// The write index after w.
inline int delay_next(int w, int len) { return w + 1 == len ? 0 : w + 1; }

// (a + b) mod len for 0 <= a, b < len: one comparison in place of the remainder.
inline int ring_sum(int a, int b, int len)
{
    const int s = a + b;
    return s < len ? s : s - len;
}

// The swept tap at `offset` slots past `next`, the slot written next
// (0 <= offset < len, 0 <= next < len), in single precision:
//   k = (int)offset, r = (k + next) mod len,
//   (offset - k) * s[(r + 1) mod len] + ((1 - offset) + k) * s[r].
// Slot r holds the sample written len - 1 - k writes before the last one, and
// the fractional part weighs its newer neighbour: the delay is len - 1 -
// offset samples (0 for the one just written).
inline float swept_tap(const float *s, int len, int next, float offset)
{
    const int k = static_cast<int>(offset);
    const int r = ring_sum(k, next, len);
    return (offset - static_cast<float>(k)) * s[delay_next(r, len)] + ((1.0f - offset) + static_cast<float>(k)) * s[r];
}

// Writes a value into slot w; a tiny one (a feedback loop decaying) is
// written as exactly 0, so that the loop ends in silence, not in denormals.
template <class Word>
inline void delay_write(Word *s, int w, float value)
{
    slot(s[w]) = flushed(value);
}

// Where a delay meets the line's end. Both raise anything below 1 (NaN
// included) to 1 first.
//   delay_upper_closed: above len - 1 becomes len - 1 (tabdelay~, the
//                       sound processes' interpolated reads).
//   delay_upper_open:   len or above becomes len - 1; a delay between len - 1
//                       and len is kept, so an interpolated read reaches the
//                       oldest slot, len writes back (ringdelay~).
// The upper rule wins when len < 2: such a line reads 0 back (the slot about
// to be written, which the previous sample wrote), never outside the ring.
enum t_delay_upper : short { delay_upper_closed, delay_upper_open };

// A delay in samples (float or double) brought into the line's range. len >= 1.
template <class T>
inline T delay_clamp(T delay, int len, t_delay_upper upper = delay_upper_closed)
{
    if (!(delay >= T(1)))
        delay = T(1);
    const T last = static_cast<T>(len - 1);
    if (upper == delay_upper_closed ? delay > last : delay >= static_cast<T>(len))
        delay = last;
    return delay;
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
    d.write = delay_next(d.write, d.length);
}

// The sample pushed `delay` pushes ago, delay in [1, length].
inline float delay_tap(const delay_line &d, int delay) { return ring_read(d.buffer, d.length, d.write, delay, false); }

// The line `delay` samples ago with linear interpolation, delay in [1, length - 1].
inline float delay_read(const delay_line &d, double delay)
{
    return ring_read(d.buffer, d.length, d.write, delay, true);
}

}  // namespace vantorel
