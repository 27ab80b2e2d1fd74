/*
 * Scales a float vector in double precision and either adds it to an output or replaces that
 * output. One template holds the arithmetic; the public functions pick its two-lane or four-lane
 * build from a flag set during static initialisation.
 */
#include "mix.h"

#include "lanes.h"

#include <cstring>

namespace vantorel {

namespace {

// Onto the output (Add) or onto 0 (the output not read).
template <class L, bool Add>
__attribute__((always_inline)) inline void scaled_lanes(const float *in, double gain, float *out, int n)
{
    typedef typename L::doubles doubles;
    typedef typename L::floats floats;
    const doubles g = doubles{} + gain;
    int j = 0;
    for (; j + L::count <= n; j += L::count) {
        floats x, y;
        doubles before = doubles{};
        // Copying through memcpy lets both arrays have any float alignment. Input and output may
        // be the same array, as each group is loaded before it is stored.
        std::memcpy(&x, in + j, sizeof x);
        if (Add) {
            std::memcpy(&y, out + j, sizeof y);
            before = __builtin_convertvector(y, doubles);
        }
        // Without Add the zero still matters: it turns a product of -0 into +0, as the scalar tail
        // does.
        y = __builtin_convertvector(before + __builtin_convertvector(x, doubles) * g, floats);
        std::memcpy(out + j, &y, sizeof y);
    }
    // Finishes what does not fill a group: n = 11 with four lanes leaves three samples here.
    for (; j < n; ++j) {
        const double before = Add ? static_cast<double>(out[j]) : 0.0;
        out[j] = static_cast<float>(before + static_cast<double>(in[j]) * gain);
    }
}

// Reads false until its initialiser has run, so an earlier call takes the plain variant.
const bool avx2 = have_avx2();

}  // namespace

void add_scaled_plain(const float *in, double gain, float *out, int n)
{
    scaled_lanes<lanes2, true>(in, gain, out, n);
}

void assign_scaled_plain(const float *in, double gain, float *out, int n)
{
    scaled_lanes<lanes2, false>(in, gain, out, n);
}

// Callers must know that the CPU has AVX2; there is no check here.
__attribute__((target("avx2"))) void add_scaled_avx2(const float *in, double gain, float *out, int n)
{
    scaled_lanes<lanes4, true>(in, gain, out, n);
    leave_avx();
}

__attribute__((target("avx2"))) void assign_scaled_avx2(const float *in, double gain, float *out, int n)
{
    scaled_lanes<lanes4, false>(in, gain, out, n);
    leave_avx();
}

void add_scaled(const float *in, double gain, float *out, int n)
{
    if (avx2)
        add_scaled_avx2(in, gain, out, n);
    else
        add_scaled_plain(in, gain, out, n);
}

void assign_scaled(const float *in, double gain, float *out, int n)
{
    if (avx2)
        assign_scaled_avx2(in, gain, out, n);
    else
        assign_scaled_plain(in, gain, out, n);
}

}  // namespace vantorel
