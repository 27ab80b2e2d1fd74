// Sample slots. The kernels that read or write samples (arrayread.h,
// fades.h, dcblock.h) take either plain float vectors (private buffers) or a
// host array's words (any type whose float member is `w_float`, as the host's
// t_word), and reach the float of either through slot().
#pragma once

namespace vantorel {

inline float &slot(float &s) { return s; }
inline const float &slot(const float &s) { return s; }

// The float of a host array word (t_word::w_float), const or not.
template <class Word>
inline auto &slot(Word &w)
{
    return w.w_float;
}

// The two-point read between neighbouring samples a and b at fraction f
// (0 <= f < 1), in float: a + (b - a) * f. The linear array reads (the
// players', the grains' and their envelopes'), the delay lines' interpolated
// tap and the pitch shifter's ring read all take this form.
inline float between(float a, float b, float f) { return a + (b - a) * f; }

}  // namespace vantorel
