// What every Vantorel class needs from the host beyond m_pd.h: the console's
// `error` (exported by the host, no longer declared by 0.53's header), the
// banner, the zero-rate fallback and the saturating float-to-int conversion.
#pragma once

#include <m_pd.h>

#include <climits>
#include <cmath>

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

}  // namespace vantorel
