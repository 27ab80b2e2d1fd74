#include "convert.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>

namespace vantorel {

namespace {

// The wrap limit and the turn subtracted, as written (not the doubles nearest
// to pi and 2 pi).
constexpr double wrap_limit = 3.14159265358979;
constexpr double turn = 6.2831853072;

// Brings a phase change into [-wrap_limit, wrap_limit], one turn at a time, each
// step in double and stored as a float. Two phases from atan2 differ by at most
// 2 (float)pi, so one step suffices; a lastphase beyond that (a state the caller
// never zeroed) is first reduced with the exact remainder, so the steps stay
// bounded and a huge value cannot spin.
float wrap_phase(float d)
{
    if (!(std::fabs(d) <= 4 * turn))
        d = static_cast<float>(std::remainder(static_cast<double>(d), turn));
    while (d > wrap_limit)
        d = static_cast<float>(d - turn);
    while (d < -wrap_limit)
        d = static_cast<float>(d + turn);
    return d;
}

// The library's amplitude and angle of one bin: the reference every fast
// value must round like.
inline float library_amplitude(float re, float im)
{
    return static_cast<float>(std::hypot(static_cast<double>(re), static_cast<double>(im)));
}

inline float library_angle(float re, float im)
{
    return static_cast<float>(std::atan2(static_cast<double>(im), static_cast<double>(re)));
}

// One bin finished from its amplitude and its angle (atan2(im, re) as a
// float, not yet negated), one at a time.
inline void finish_bin(int i, float amp, float angle, float* C, float* lastphase, float fundamental, float factor)
{
    C[2 * i] = amp;
    if (amp == 0.0f) {
        C[2 * i + 1] = i * fundamental;
        return;
    }
    const float phase = -angle;
    const float d = wrap_phase(phase - lastphase[i]);
    lastphase[i] = phase;
    C[2 * i + 1] = i * fundamental + d * factor;
}

// Kept out of line with its arguments unknown to the caller: with im known to
// be 0 (the DC and Nyquist bins) the compiler would fold hypot(re, 0) into
// fabs(re), which differs from the library on the sign of a not-a-number.
__attribute__((noipa)) void library_bin(int i, float re, float im, float* C, float* lastphase, float fundamental, float factor)
{
    const float amp = library_amplitude(re, im);
    finish_bin(i, amp, amp == 0.0f ? 0.0f : library_angle(re, im), C, lastphase, fundamental, factor);
}

// The fast path, four bins per step in double: the amplitude as the square
// root of the sum of squares, the angle from a branch-free arctangent. A
// float squared in double is exact and never under- or overflows, so the
// amplitude is within one double rounding of the true value; the arctangent
// within about 2^-49 of it. A value is kept only when v (1 - 2^-40) and
// v (1 + 2^-40) round to the same float: the library's result, also within a
// few double roundings of the true value, then rounds to that float too.
// Other bins (and bins with a non-finite part) take the library's path.
//
// Written once, in convert_steps.inc, and compiled twice: the plain build
// (SSE2) computes the four bins as two pairs of doubles, the wide build
// (AVX2, the whole include compiled for that target) as one register of four.
// The functions on four-double vectors are all inlined, so none is called
// across the ABI that GCC's warning is about (it reports at the end of the
// file: the rest of the file is covered).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace plain_build {
#define VANTOREL_CONVERT_WIDE 0
#include "convert_steps.inc"
#undef VANTOREL_CONVERT_WIDE
}  // namespace plain_build

#pragma GCC push_options
#pragma GCC target("avx2")
namespace wide_build {
#define VANTOREL_CONVERT_WIDE 1
#include "convert_steps.inc"
#undef VANTOREL_CONVERT_WIDE
}  // namespace wide_build
#pragma GCC pop_options


}  // namespace

void convert_with(const float* S, float* C, int N2, float* lastphase, float fundamental, float factor, simd kernel)
{
    if (N2 < 0)
        return;
    library_bin(0, S[0], 0.0f, C, lastphase, fundamental, factor);
    const int steps = N2 > 1 ? (N2 - 1) / 4 : 0;
    if (simd_usable(kernel) == simd::wide)
        wide_build::inner_bins(S, C, steps, lastphase, fundamental, factor);
    else
        plain_build::inner_bins(S, C, steps, lastphase, fundamental, factor);
    for (int i = 1 + 4 * steps; i < N2; ++i)
        library_bin(i, S[2 * i], S[2 * i + 1], C, lastphase, fundamental, factor);
    if (N2 > 0)
        library_bin(N2, S[1], 0.0f, C, lastphase, fundamental, factor);
}

void convert(const float* S, float* C, int N2, float* lastphase, float fundamental, float factor)
{
    convert_with(S, C, N2, lastphase, fundamental, factor, simd_best());
}

}  // namespace vantorel
