// What every Vantorel class needs from the host beyond m_pd.h: the console's
// `error` (exported by the host, no longer declared by 0.53's header), the
// banner, the zero-rate fallback and the saturating float-to-int conversion.
#pragma once

#include "saturate.h"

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
