// Finding clicks in a block: most blocks of a click train hold none, so the
// scan looks at eight samples at a time (one packed comparison on x86-64) and
// only steps through the eight that hold a click. A click is a non-zero
// sample, compared as a float: -0 is no click, NaN is one (and a denormal
// counts as the float unit's comparison says, as in a plain loop).
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vantorel {

// Bit k set when p[k] is a click, for k = 0 ... 7.
inline int click_mask8(const float *p)
{
#ifdef __SSE2__
    const __m128 zero = _mm_setzero_ps();
    const int low = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(p), zero));
    const int high = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(p + 4), zero));
    return low | (high << 4);
#else
    int mask = 0;
    for (int k = 0; k < 8; ++k)
        mask |= (p[k] != 0.0f ? 1 : 0) << k;
    return mask;
#endif
}

// Index of the last click in in[0 ... n - 1], or -1 when there is none.
inline int last_click(const float *in, int n)
{
    int i = n;
    for (; i >= 8; i -= 8) {
        const int mask = click_mask8(in + i - 8);
        if (mask)
            return i - 8 + (31 - __builtin_clz(static_cast<unsigned>(mask)));
    }
    while (i-- > 0)
        if (in[i] != 0.0f)
            return i;
    return -1;
}

// out[i] = the last click in in[0 ... i], or `held` before the first; returns
// the value held after the block. `in` and `out` may be the same vector: each
// group of eight is read before it is written.
inline float hold_clicks(const float *in, float *out, int n, float held)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        if (!click_mask8(in + i)) {
            for (int k = 0; k < 8; ++k)
                out[i + k] = held;
            continue;
        }
        for (int k = 0; k < 8; ++k) {
            const float v = in[i + k];
            if (v != 0.0f)
                held = v;
            out[i + k] = held;
        }
    }
    for (; i < n; ++i) {
        const float v = in[i];
        if (v != 0.0f)
            held = v;
        out[i] = held;
    }
    return held;
}

}  // namespace vantorel
