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

// The fast path, four bins per step in double (two SSE2 pairs): the amplitude
// as the square root of the sum of squares, the angle from a branch-free
// arctangent. A float squared in double is exact and never under- or
// overflows, so the amplitude is within one double rounding of the true
// value; the arctangent within about 2^-49 of it. A value is kept only when
// v (1 - 2^-40) and v (1 + 2^-40) round to the same float: the library's
// result, also within a few double roundings of the true value, then rounds
// to that float too. Other bins (and bins with a non-finite part) take the
// library's path.
typedef double v2d __attribute__((vector_size(16)));
typedef long long v2l __attribute__((vector_size(16)));

const v2d sign_bit = {-0.0, -0.0};
constexpr double pi = 3.141592653589793;           // the doubles nearest to pi, pi/2, pi/4
constexpr double half_pi = 1.5707963267948966;
constexpr double quarter_pi = 0.7853981633974483;
constexpr double tan_eighth_pi = 0.41421356237309503;

inline v2d select(v2l mask, v2d yes, v2d no)
{
    return reinterpret_cast<v2d>((mask & reinterpret_cast<v2l>(yes)) | (~mask & reinterpret_cast<v2l>(no)));
}

inline v2d vabs(v2d v) { return reinterpret_cast<v2d>(~reinterpret_cast<v2l>(sign_bit) & reinterpret_cast<v2l>(v)); }

// atan(u) / u as a polynomial in z = u^2, for |u| <= tan(pi/8): within
// 2^-53 of it over z in [0, 0.1716].
inline v2d arctangent_ratio(v2d z)
{
    static constexpr double c[] = {
        0.021132810313338496, -0.0434784293457331,  0.05688276780465485, -0.0664022008540203,
        0.07689951902451446,  -0.09090772961650327, 0.11111106175584769, -0.14285714180856576,
        0.19999999998853618,  -0.3333333333332843,  1.0,
    };
    v2d p = {c[0], c[0]};
    for (int k = 1; k < 11; ++k)
        p = p * z + c[k];
    return p;
}

// atan2(y, x) for finite x, y, not both 0: the first octant by swapping the
// smaller part over the larger (reduction by pi/2), then by pi/4 above
// tan(pi/8), then the quadrant and the sign of y.
inline v2d arctangent(v2d x, v2d y)
{
    const v2d ax = vabs(x), ay = vabs(y);
    const v2l swap = ay > ax;
    const v2d small = select(swap, ax, ay);
    v2d large = select(swap, ay, ax);
    large = select(large == 0.0, v2d{1.0, 1.0}, large);  // a silent bin: any angle, unused
    const v2l reduce = small > large * tan_eighth_pi;
    const v2d u = select(reduce, small - large, small) / select(reduce, small + large, large);
    v2d r = u * arctangent_ratio(u * u);
    r = select(reduce, r + quarter_pi, r);
    r = select(swap, half_pi - r, r);
    r = select(x < 0.0, pi - r, r);
    return reinterpret_cast<v2d>(reinterpret_cast<v2l>(r) | (reinterpret_cast<v2l>(sign_bit) & reinterpret_cast<v2l>(y)));
}

// Four doubles (two pairs) to four floats, and the lanes whose float is the
// same at both ends of the relative interval 2^-40 around each value.
inline __m128 rounded(v2d lo_pair, v2d hi_pair, __m128i& same)
{
    const double below = 1.0 - 0x1p-40, above = 1.0 + 0x1p-40;
    const __m128 value = _mm_movelh_ps(_mm_cvtpd_ps(lo_pair), _mm_cvtpd_ps(hi_pair));
    const __m128 low = _mm_movelh_ps(_mm_cvtpd_ps(lo_pair * below), _mm_cvtpd_ps(hi_pair * below));
    const __m128 high = _mm_movelh_ps(_mm_cvtpd_ps(lo_pair * above), _mm_cvtpd_ps(hi_pair * above));
    same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_castps_si128(low), _mm_castps_si128(high)));
    return value;
}

// One step of the wrap on four changes, each step in double and stored as a
// float: d > wrap_limit exactly when d is above the largest float below it.
const float limit_below = 0x1.921fb4p+1f;  // 0x40490fda, the float just below wrap_limit

inline __m128 turn_each(__m128 d, double by)
{
    const __m128d t = _mm_set1_pd(by);
    return _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(d), t)),
                         _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(d, d)), t)));
}

inline __m128 wrap_down(__m128 d)
{
    const __m128 over = _mm_cmpgt_ps(d, _mm_set1_ps(limit_below));
    return _mm_or_ps(_mm_and_ps(over, turn_each(d, -turn)), _mm_andnot_ps(over, d));
}

inline __m128 wrap_up(__m128 d)
{
    const __m128 under = _mm_cmplt_ps(d, _mm_set1_ps(-limit_below));
    return _mm_or_ps(_mm_and_ps(under, turn_each(d, turn)), _mm_andnot_ps(under, d));
}

// Bins i ... i + 3 (0 < i, i + 3 < N2): the spectrum's pairs S[2i] ... S[2i + 7].
void four_bins(const float* S, float* C, int i, float* lastphase, float fundamental, float factor)
{
    const __m128 first = _mm_loadu_ps(S + 2 * i), second = _mm_loadu_ps(S + 2 * i + 4);
    const __m128 re = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 im = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
    // Lanes with a non-finite part: x - x is not a number.
    __m128i same = _mm_castps_si128(_mm_cmpord_ps(_mm_sub_ps(re, re), _mm_sub_ps(im, im)));

    const v2d x0 = reinterpret_cast<v2d>(_mm_cvtps_pd(re));
    const v2d y0 = reinterpret_cast<v2d>(_mm_cvtps_pd(im));
    const v2d x1 = reinterpret_cast<v2d>(_mm_cvtps_pd(_mm_movehl_ps(re, re)));
    const v2d y1 = reinterpret_cast<v2d>(_mm_cvtps_pd(_mm_movehl_ps(im, im)));
    const v2d amp0 = reinterpret_cast<v2d>(_mm_sqrt_pd(reinterpret_cast<__m128d>(x0 * x0 + y0 * y0)));
    const v2d amp1 = reinterpret_cast<v2d>(_mm_sqrt_pd(reinterpret_cast<__m128d>(x1 * x1 + y1 * y1)));
    __m128 amp = rounded(amp0, amp1, same);
    __m128 angle = rounded(arctangent(x0, y0), arctangent(x1, y1), same);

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
    const __m128 d = wrap_up(wrap_down(change));
    const __m128 bin = _mm_cvtepi32_ps(_mm_setr_epi32(i, i + 1, i + 2, i + 3));
    const __m128 centre = _mm_mul_ps(bin, _mm_set1_ps(fundamental));
    const __m128 silent = _mm_cmpeq_ps(amp, _mm_setzero_ps());
    __m128 frequency = _mm_add_ps(centre, _mm_mul_ps(d, _mm_set1_ps(factor)));
    frequency = _mm_or_ps(_mm_and_ps(silent, centre), _mm_andnot_ps(silent, frequency));
    _mm_storeu_ps(lastphase + i, _mm_or_ps(_mm_and_ps(silent, previous), _mm_andnot_ps(silent, phase)));
    _mm_storeu_ps(C + 2 * i, _mm_unpacklo_ps(amp, frequency));
    _mm_storeu_ps(C + 2 * i + 4, _mm_unpackhi_ps(amp, frequency));

    const int general = _mm_movemask_ps(_mm_andnot_ps(_mm_or_ps(bounded, silent), _mm_castsi128_ps(_mm_set1_epi32(-1))));
    if (general) {
        alignas(16) float p[4], q[4];
        _mm_store_ps(p, phase);
        _mm_store_ps(q, previous);
        for (int j = 0; j < 4; ++j)
            if (general & (1 << j))
                C[2 * (i + j) + 1] = (i + j) * fundamental + wrap_phase(p[j] - q[j]) * factor;
    }
}

}  // namespace

void convert(const float* S, float* C, int N2, float* lastphase, float fundamental, float factor)
{
    if (N2 < 0)
        return;
    library_bin(0, S[0], 0.0f, C, lastphase, fundamental, factor);
    int i = 1;
    for (; i + 3 < N2; i += 4)
        four_bins(S, C, i, lastphase, fundamental, factor);
    for (; i < N2; ++i)
        library_bin(i, S[2 * i], S[2 * i + 1], C, lastphase, fundamental, factor);
    if (N2 > 0)
        library_bin(N2, S[1], 0.0f, C, lastphase, fundamental, factor);
}

}  // namespace vantorel
