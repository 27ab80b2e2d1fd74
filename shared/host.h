// What every Vantorel class needs from the host beyond m_pd.h: the console's
// `error` (exported by the host, no longer declared by 0.53's header), the
// banner, the zero-rate fallback and the saturating float-to-int conversion.
#pragma once

#include <m_pd.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <initializer_list>

extern "C" void error(const char *fmt, ...);

// Marks a class's setup function: the only symbol an external exports.
#define VANTOREL_SETUP extern "C" __attribute__((visibility("default"))) void

namespace vantorel {

inline constexpr const char *banner_text = "-<Vantorel 3.0>-";

// Posts "-<Vantorel 3.0>- (  name  )" once, from a class's setup function.
inline void banner(const char *class_name) { post("%s (  %s  )", banner_text, class_name); }

// The rate most constructors and DSP methods use when the host reports 0 (Hz).
inline constexpr float fallback_rate = 44100.0f;
inline float rate_or_fallback(float sr) { return sr > 0.0f ? sr : fallback_rate; }

// The rate a DSP start keeps (Hz): the signal's when it differs from the one
// kept, and 44100 after "warning: zero sampling rate!" when the signal's is 0.
inline float dsp_rate(float kept, float signal)
{
    if (signal == kept)
        return kept;
    if (signal == 0.0f) {
        post("warning: zero sampling rate!");
        return fallback_rate;
    }
    return signal;
}

// Float to int, truncated toward zero; NaN gives 0 and values beyond the int
// range (infinities included) give INT_MIN or INT_MAX instead of undefined behaviour.
inline int to_int(double f)
{
    if (std::isnan(f))
        return 0;
    if (f >= 2147483647.0)
        return INT_MAX;
    if (f <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(f);
}

// A flag set by a float message: on when the truncated value is non-zero.
inline short to_flag(double f) { return to_int(f) != 0 ? 1 : 0; }

// Replaces each private input copy (getbytes memory of `capacity` floats) by
// one of `n` floats, at a DSP start. Without memory for all of them every old
// copy stays and false is returned; the caller then keeps its capacity and
// plays silence for larger blocks.
inline bool resize_input_copies(std::initializer_list<t_float **> copies, int capacity, int n)
{
    constexpr size_t most = 8;
    t_float *fresh[most] = {};
    const size_t bytes = sizeof(t_float) * static_cast<size_t>(n);
    size_t made = 0;
    for (; made < copies.size() && made < most; ++made)
        if (!(fresh[made] = static_cast<t_float *>(getbytes(bytes))))
            break;
    if (made < copies.size()) {
        for (size_t i = 0; i < made; ++i)
            freebytes(fresh[i], bytes);
        return false;
    }
    size_t i = 0;
    for (t_float **copy : copies) {
        freebytes(*copy, sizeof(t_float) * static_cast<size_t>(capacity));
        *copy = fresh[i++];
    }
    return true;
}

}  // namespace vantorel
