#include "convert.h"

#include <emmintrin.h>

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
// Written once for both builds: the plain one (SSE2) computes the four bins as
// two pairs of doubles, the wide one (AVX2) as one register of four.
typedef double v2d __attribute__((vector_size(16)));
typedef long long v2l __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef long long v4l __attribute__((vector_size(32)));
typedef float v4f __attribute__((vector_size(16)));

// Every function on these vectors is inlined into the two builds, so none is
// ever called across the ABI that the warning is about (GCC reports it at the
// end of the file: the rest of the file is covered).
#pragma GCC diagnostic ignored "-Wpsabi"
#define VANTOREL_LANES __attribute__((always_inline)) inline

constexpr double pi = 3.141592653589793;  // the doubles nearest to pi, pi/2, pi/4
constexpr double half_pi = 1.5707963267948966;
constexpr double quarter_pi = 0.7853981633974483;
constexpr double tan_eighth_pi = 0.41421356237309503;
constexpr long long sign_bit = static_cast<long long>(0x8000000000000000ull);

// The integer lanes of the same width as a double vector V.
template <class V>
using mask_of = decltype(V{} > V{});

template <class V>
VANTOREL_LANES V select(mask_of<V> mask, V yes, V no)
{
    return reinterpret_cast<V>((mask & reinterpret_cast<mask_of<V>>(yes)) | (~mask & reinterpret_cast<mask_of<V>>(no)));
}

template <class V>
VANTOREL_LANES V magnitude(V v)
{
    return reinterpret_cast<V>(reinterpret_cast<mask_of<V>>(v) & ~sign_bit);
}

VANTOREL_LANES v2d square_root(v2d v) { return reinterpret_cast<v2d>(_mm_sqrt_pd(reinterpret_cast<__m128d>(v))); }

VANTOREL_LANES v4d square_root(v4d v)
{
    const __m128d low = _mm_sqrt_pd(__m128d{v[0], v[1]}), high = _mm_sqrt_pd(__m128d{v[2], v[3]});
    return v4d{low[0], low[1], high[0], high[1]};
}

// atan(u) / u as a polynomial in z = u^2, for |u| <= tan(pi/8): within
// 2^-53 of it over z in [0, 0.1716].
template <class V>
VANTOREL_LANES V arctangent_ratio(V z)
{
    constexpr double c[] = {
        0.021132810313338496, -0.0434784293457331,  0.05688276780465485, -0.0664022008540203,
        0.07689951902451446,  -0.09090772961650327, 0.11111106175584769, -0.14285714180856576,
        0.19999999998853618,  -0.3333333333332843,  1.0,
    };
    V p = z * c[0] + c[1];
    for (int k = 2; k < 11; ++k)
        p = p * z + c[k];
    return p;
}

// atan2(y, x) for finite x, y, not both 0: the first octant by swapping the
// smaller part over the larger (reduction by pi/2), then by pi/4 above
// tan(pi/8), then the quadrant and the sign of y.
template <class V>
VANTOREL_LANES V arctangent(V x, V y)
{
    using M = mask_of<V>;
    const V ax = magnitude(x), ay = magnitude(y);
    const M swap = ay > ax;
    const V small = select(swap, ax, ay);
    V large = select(swap, ay, ax);
    large = select(large == 0.0, large + 1.0, large);  // a silent bin: any angle, unused
    const M reduce = small > large * tan_eighth_pi;
    const V u = select(reduce, small - large, small) / select(reduce, small + large, large);
    V r = u * arctangent_ratio(u * u);
    r = select(reduce, r + quarter_pi, r);
    r = select(swap, half_pi - r, r);
    r = select(x < 0.0, pi - r, r);
    return reinterpret_cast<V>(reinterpret_cast<M>(r) | (reinterpret_cast<M>(y) & sign_bit));
}

// Four doubles (one vector of four, or two pairs) to four floats, and the
// lanes whose float is the same at both ends of the relative interval 2^-40
// around each value.
VANTOREL_LANES __m128 to_floats(v4d v) { return reinterpret_cast<__m128>(__builtin_convertvector(v, v4f)); }

VANTOREL_LANES __m128 to_floats(v2d low, v2d high)
{
    return _mm_movelh_ps(_mm_cvtpd_ps(reinterpret_cast<__m128d>(low)), _mm_cvtpd_ps(reinterpret_cast<__m128d>(high)));
}

template <class... V>
VANTOREL_LANES __m128 rounded(__m128i &same, V... v)
{
    const __m128 low = to_floats(v * (1.0 - 0x1p-40)...);
    const __m128 high = to_floats(v * (1.0 + 0x1p-40)...);
    same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_castps_si128(low), _mm_castps_si128(high)));
    return to_floats(v...);
}

// Four floats to doubles: one vector of four in the wide build, two pairs in
// the plain one.
VANTOREL_LANES v4d to_doubles(__m128 f) { return __builtin_convertvector(reinterpret_cast<v4f>(f), v4d); }
VANTOREL_LANES v2d low_doubles(__m128 f) { return reinterpret_cast<v2d>(_mm_cvtps_pd(f)); }
VANTOREL_LANES v2d high_doubles(__m128 f) { return reinterpret_cast<v2d>(_mm_cvtps_pd(_mm_movehl_ps(f, f))); }

// Amplitudes and angles of four bins, in double in the chosen build.
template <simd kernel>
VANTOREL_LANES void polar(__m128 re, __m128 im, __m128 &amp, __m128 &angle, __m128i &same)
{
    if constexpr (kernel == simd::wide) {
        const v4d x = to_doubles(re), y = to_doubles(im);
        amp = rounded(same, square_root(x * x + y * y));
        angle = rounded(same, arctangent(x, y));
    } else {
        const v2d x0 = low_doubles(re), y0 = low_doubles(im), x1 = high_doubles(re), y1 = high_doubles(im);
        amp = rounded(same, square_root(x0 * x0 + y0 * y0), square_root(x1 * x1 + y1 * y1));
        angle = rounded(same, arctangent(x0, y0), arctangent(x1, y1));
    }
}

// One step of the wrap on four changes, each step in double and stored as a
// float: d > wrap_limit exactly when d is above the largest float below it.
const float limit_below = 0x1.921fb4p+1f;  // 0x40490fda, the float just below wrap_limit

template <simd kernel>
VANTOREL_LANES __m128 turn_each(__m128 d, double by)
{
    if constexpr (kernel == simd::wide)
        return to_floats(to_doubles(d) + by);
    else
        return to_floats(low_doubles(d) + by, high_doubles(d) + by);
}

template <simd kernel>
VANTOREL_LANES __m128 wrap_down(__m128 d)
{
    const __m128 over = _mm_cmpgt_ps(d, _mm_set1_ps(limit_below));
    return _mm_or_ps(_mm_and_ps(over, turn_each<kernel>(d, -turn)), _mm_andnot_ps(over, d));
}

template <simd kernel>
VANTOREL_LANES __m128 wrap_up(__m128 d)
{
    const __m128 under = _mm_cmplt_ps(d, _mm_set1_ps(-limit_below));
    return _mm_or_ps(_mm_and_ps(under, turn_each<kernel>(d, turn)), _mm_andnot_ps(under, d));
}

// Bins i ... i + 3 (0 < i, i + 3 < N2): the spectrum's pairs S[2i] ... S[2i + 7].
template <simd kernel>
VANTOREL_LANES void four_bins(const float* S, float* C, int i, float* lastphase, float fundamental, float factor)
{
    const __m128 first = _mm_loadu_ps(S + 2 * i), second = _mm_loadu_ps(S + 2 * i + 4);
    const __m128 re = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 im = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
    // Lanes with a non-finite part: x - x is not a number.
    __m128i same = _mm_castps_si128(_mm_cmpord_ps(_mm_sub_ps(re, re), _mm_sub_ps(im, im)));

    __m128 amp, angle;
    polar<kernel>(re, im, amp, angle, same);

    const int kept = _mm_movemask_ps(_mm_castsi128_ps(same));
    if (kept != 0xf) {
        alignas(16) float a[4], g[4], r[4], m[4];
        _mm_store_ps(a, amp);
        _mm_store_ps(g, angle);
        _mm_store_ps(r, re);
        _mm_store_ps(m, im);
        for (int j = 0; j < 4; ++j) {
            if (kept & (1 << j))
                continue;
            a[j] = library_amplitude(r[j], m[j]);
            g[j] = a[j] == 0.0f ? 0.0f : library_angle(r[j], m[j]);
        }
        amp = _mm_load_ps(a);
        angle = _mm_load_ps(g);
    }

    // The phase change, wrapped by one turn each way: enough while |d| <= 8
    // (a change between two angles is at most 2 (float)pi). Larger changes and
    // not-a-number come from a lastphase never zeroed and take the general
    // wrap below.
    const __m128 minus_zero = _mm_set1_ps(-0.0f);
    const __m128 previous = _mm_loadu_ps(lastphase + i);
    const __m128 phase = _mm_xor_ps(angle, minus_zero);
    const __m128 change = _mm_sub_ps(phase, previous);
    const __m128 bounded = _mm_cmple_ps(_mm_andnot_ps(minus_zero, change), _mm_set1_ps(8.0f));
    const __m128 d = wrap_up<kernel>(wrap_down<kernel>(change));
    const __m128 bin = _mm_cvtepi32_ps(_mm_setr_epi32(i, i + 1, i + 2, i + 3));
    const __m128 centre = _mm_mul_ps(bin, _mm_set1_ps(fundamental));
    const __m128 silent = _mm_cmpeq_ps(amp, _mm_setzero_ps());
    __m128 frequency = _mm_add_ps(centre, _mm_mul_ps(d, _mm_set1_ps(factor)));
    frequency = _mm_or_ps(_mm_and_ps(silent, centre), _mm_andnot_ps(silent, frequency));
    _mm_storeu_ps(lastphase + i, _mm_or_ps(_mm_and_ps(silent, previous), _mm_andnot_ps(silent, phase)));
    _mm_storeu_ps(C + 2 * i, _mm_unpacklo_ps(amp, frequency));
    _mm_storeu_ps(C + 2 * i + 4, _mm_unpackhi_ps(amp, frequency));

    const int general = _mm_movemask_ps(_mm_or_ps(bounded, silent)) ^ 0xf;
    if (general) {
        alignas(16) float p[4], q[4];
        _mm_store_ps(p, phase);
        _mm_store_ps(q, previous);
        for (int j = 0; j < 4; ++j)
            if (general & (1 << j))
                C[2 * (i + j) + 1] = (i + j) * fundamental + wrap_phase(p[j] - q[j]) * factor;
    }
}

// Bins 1 ... 4 * steps, four at a time, in each build.
void inner_bins_plain(const float* S, float* C, int steps, float* lastphase, float fundamental, float factor)
{
    for (int s = 0; s < steps; ++s)
        four_bins<simd::plain>(S, C, 1 + 4 * s, lastphase, fundamental, factor);
}

__attribute__((target("avx2"))) void inner_bins_wide(const float* S, float* C, int steps, float* lastphase,
                                                     float fundamental, float factor)
{
    for (int s = 0; s < steps; ++s)
        four_bins<simd::wide>(S, C, 1 + 4 * s, lastphase, fundamental, factor);
}

#undef VANTOREL_LANES

}  // namespace

void convert_with(const float* S, float* C, int N2, float* lastphase, float fundamental, float factor, simd kernel)
{
    if (N2 < 0)
        return;
    library_bin(0, S[0], 0.0f, C, lastphase, fundamental, factor);
    const int steps = N2 > 1 ? (N2 - 1) / 4 : 0;
    if (simd_usable(kernel) == simd::wide)
        inner_bins_wide(S, C, steps, lastphase, fundamental, factor);
    else
        inner_bins_plain(S, C, steps, lastphase, fundamental, factor);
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
