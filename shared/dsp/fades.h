// Fades and pan laws: gain pairs at a fade position, the cross-fade of two
// samples by a pair, a block faded over to another and back, and in-place
// fades over a range of samples.
//
// A fade goes from one sound (`from`) to another (`to`); a t_gainpair holds
// the gain of each (a pan law reads the same pair: from = left, to = right).
// Each user keeps the rounding its own arithmetic has always had, so every law
// comes in the precisions its users compute it in, and the name says which:
//
//   linear_pair(x)              {1 - x, x} in float; x the position reached (0: all `from`, 1: all `to`)
//   linear_pair_remaining(r)    {r, 1 - r} in float; r the weight still on `from`
//   equal_power_pair(a)         {cos a, sin a} in double; a in radians, 0 ... pi/2
//   equal_power_pair_single(a)  {cos a, sin a} in float (the float sine and cosine)
//   to_single(pair)             a double pair rounded to float, gain by gain
//   quarter_angle(x)            x * 1.5707963268 in double, rounded to float: the angle of position x
//   crossfade(pair, from, to)   from * pair.from + to * pair.to, in the pair's precision
//
// The users, and which pieces they take:
//   tabsmith~ block swaps     fade_through with linear_law (second block, retroblock) and
//                             equal_power_law (first block); fade_in_range / fade_out_range
//                             for fadein, fadeout, the internal fades and copy_to_buffer
//   tonewheel~ table fade     linear_pair_remaining(r); equal_power_pair(d * half_pi) with
//                             d = 1 - r and the float product as the angle, mixed in double
//   bin distribution model    linear_pair(g); equal_power_pair_single(quarter_angle(g));
//                             to_single(equal_power_pair(p * quarter_turn))
//   grain pans (grains.h)     equal_power_pair(p * quarter_turn) in double, times the amplitude
//   orbiter~                  output_place(p, panner_quarter_turn), the pair by panlaw.h's fast path
//   funnel~                   output_pair(p, panner_quarter_turn)
//   spreader~                 output_place(p, exact_quarter_turn), the pair by panlaw.h's fast path
//
// Steps of a fade over samples: step i of a fade of F samples is at position
// fade_position(i, 1 / F) = i * (1/F) in float, so step 0 is all `from` and
// the fade reaches (F - 1)/F at its last step.
#pragma once

#include "samples.h"
#include "saturate.h"

#include <algorithm>
#include <cmath>

namespace vantorel {

// Radians in a quarter turn, as the swaps and the bin distribution model use it (double).
inline constexpr double quarter_turn = 1.5707963268;

template <class T>
struct t_gainpair {
    T from;  // gain of the sound faded from (left, for a pan)
    T to;    // gain of the sound faded to (right)
};

inline t_gainpair<float> linear_pair(float x) { return {1.0f - x, x}; }

inline t_gainpair<float> linear_pair_remaining(float r) { return {r, 1.0f - r}; }

inline t_gainpair<double> equal_power_pair(double angle) { return {std::cos(angle), std::sin(angle)}; }

inline t_gainpair<float> equal_power_pair_single(float angle) { return {std::cos(angle), std::sin(angle)}; }

inline t_gainpair<float> to_single(t_gainpair<double> g)
{
    return {static_cast<float>(g.from), static_cast<float>(g.to)};
}

inline float quarter_angle(float x) { return static_cast<float>(static_cast<double>(x) * quarter_turn); }

template <class T>
inline T crossfade(t_gainpair<T> g, T from, T to)
{
    return from * g.from + to * g.to;
}

// Placement between neighbouring outputs of a ring or a line of panner
// outputs: a position counted in outputs (p = 2.25: a quarter of the way from
// output 2 to output 3) gives the output at or below it and the angle of the
// fraction beyond it, fraction * quarter (radians), and from that the
// equal-power pair {cos, sin} of the angle, in double. The caller keeps p at
// or above 0 and below 2^31 (NaN never reaches here): the conversion to the
// lower output is then the floor, and defined. Each panner keeps the
// quarter turn its arithmetic has always used:
inline constexpr double panner_quarter_turn = 1.570796326794895;  // orbiter~, funnel~
inline constexpr double exact_quarter_turn = 1.5707963267948966;  // spreader~: pi/2 to full double precision

struct t_outputplace {
    int lower;     // the output at or below the position
    double angle;  // radians: 0 on `lower`, a quarter turn on the next output
};

struct t_outputpair {
    int lower;                 // the output at or below the position
    t_gainpair<double> gains;  // from: on `lower`, to: on the next output
};

inline t_outputplace output_place(double position, double quarter)
{
    const int lower = static_cast<int>(position);  // the floor, for a position in range
    return {lower, (position - static_cast<double>(lower)) * quarter};
}

inline t_outputpair output_pair(double position, double quarter)
{
    const t_outputplace place = output_place(position, quarter);
    return {place.lower, equal_power_pair(place.angle)};
}

// Step i of a fade whose reciprocal length (1/F, F in samples) is inv.
inline float fade_position(long i, float inv) { return static_cast<float>(i) * inv; }

// Laws over the steps of a fade, for fade_through: the pair at step i, inv = 1/F.
// Linear: linear_pair(i * inv).
struct linear_law {
    t_gainpair<float> operator()(long i, float inv) const { return linear_pair(fade_position(i, inv)); }
};

// Equal power: the angle quarter_angle(i * inv), its cosine and sine in
// double rounded to float; step 0 is exactly {1, 0}.
struct equal_power_law {
    t_gainpair<float> operator()(long i, float inv) const
    {
        if (i == 0)
            return {1.0f, 0.0f};
        return to_single(equal_power_pair(static_cast<double>(quarter_angle(fade_position(i, inv)))));
    }
};

// Replaces dst[0 .. n) by other[0 .. n) with a fade at each end, in place, in
// single precision. F is `fade` (samples, fractional) shortened to n:
//   1. steps i = 0, 1, ... while i < F: dst[i] = crossfade(law(i, 1/F), dst[i], other[i]);
//   2. from i = trunc(F) while i < n - F: dst[i] = other[i];
//   3. from t = trunc(n - F) to n - 1: dst[i] = crossfade(law(i - t, 1/F), other[i], dst[i]).
// The passes run in that order over the same memory: where they overlap (F
// not whole, or above n/2) a later pass reads what an earlier one wrote.
// dst and other may overlap; each step reads both before it writes dst[i].
// F = 0 (or NaN) skips the first pass and turns the whole block into other's.
template <class Dst, class Src, class Law>
void fade_through(Dst *dst, const Src *other, int n, float fade, Law law)
{
    const float length = static_cast<float>(n);
    const float F = std::min(fade, length);
    const float inv = F > 0.0f ? 1.0f / F : 0.0f;
    for (int i = 0; i < n && static_cast<float>(i) < F; ++i)
        slot(dst[i]) = crossfade(law(i, inv), slot(dst[i]), slot(other[i]));
    for (int i = to_int(F); i < n && static_cast<float>(i) < length - F; ++i)
        slot(dst[i]) = slot(other[i]);
    const int tail = to_int(length - F);
    for (int i = tail; i < n; ++i)
        slot(dst[i]) = crossfade(law(i - tail, inv), slot(other[i]), slot(dst[i]));
}

// The ramp of the range fades: s[first + k * step] *= k * (1/n) for k = 0 ... n - 1.
template <class Word>
void scale_by_ramp(Word *s, long n, long first, long step)
{
    if (n <= 0)
        return;
    const float inv = 1.0f / static_cast<float>(n);
    for (long k = 0; k < n; ++k)
        slot(s[first + k * step]) = slot(s[first + k * step]) * fade_position(k, inv);
}

// In-place fade in over s[0 .. n): s[k] *= k * (1/n), the factor in float, so
// s[0] becomes 0 and s[n - 1] keeps (n - 1)/n of itself. n <= 0 does nothing.
template <class Word>
void fade_in_range(Word *s, long n)
{
    scale_by_ramp(s, n, 0, 1);
}

// In-place fade out over s[0 .. n), the mirror of fade_in_range:
// s[n - 1 - k] *= k * (1/n), so the last sample becomes 0.
template <class Word>
void fade_out_range(Word *s, long n)
{
    scale_by_ramp(s, n, n - 1, -1);
}

}  // namespace vantorel
