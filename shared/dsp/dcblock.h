// One-pole DC blocker, and the flush of recursive state.
//
//   y[k] = (y[k-1] * coef - x[k-1]) + x[k]
//
// evaluated in that order in single precision, x[-1] = y[-1] = 0 after
// dcblock_init. A coefficient just below 1 (0.995 is tabsmith~'s default)
// removes DC and keeps everything but the lowest frequencies. The state is
// plain data, so it can live in a host object record. tabsmith~'s debias runs
// it over a whole array at once; a signal user steps it per sample and calls
// dcblock_flush once per block.
#pragma once

#include "samples.h"

#include <cmath>

namespace vantorel {

// Recursive state below this magnitude is set to exactly 0 once per block, so
// that it never decays into denormals (which cost time on hosts without flush-to-zero).
inline constexpr float tiny_state = 1e-20f;

inline float flushed(float state) { return std::fabs(state) < tiny_state ? 0.0f : state; }

struct t_dcblock {
    float coef;  // feedback coefficient
    float y;     // previous output
    float x;     // previous input
};

inline void dcblock_init(t_dcblock &f, float coef)
{
    f.coef = coef;
    f.y = 0.0f;
    f.x = 0.0f;
}

inline float dcblock_step(t_dcblock &f, float in)
{
    f.y = (f.y * f.coef - f.x) + in;
    f.x = in;
    return f.y;
}

// Filters s[0 .. n) in place, from k = 0 upward.
template <class Word>
void dcblock_run(t_dcblock &f, Word *s, long n)
{
    for (long k = 0; k < n; ++k)
        slot(s[k]) = dcblock_step(f, slot(s[k]));
}

// Once per block: a tiny output becomes exactly 0 (the input memory is a
// signal value, not recursive, and stays).
inline void dcblock_flush(t_dcblock &f) { f.y = flushed(f.y); }

}  // namespace vantorel
