// Saturating float-to-int conversion: every float from a message, a creation
// argument or a signal that becomes an index, count, size or flag goes through
// these, so that NaN, infinities and values beyond the int range never reach a
// C cast (whose result is undefined for them).
#pragma once

#include <climits>
#include <cmath>

namespace vantorel {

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
