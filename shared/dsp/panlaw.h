// The equal-power pair fast, with the C library's bits: cos and sin of an
// angle by polynomial, and the proof, value by value, that a float made from
// them is the very float the library's cos and sin would have given. Where the
// proof fails (a value within the polynomial's error of a float's rounding
// boundary, a non-finite input) the caller computes that value again with the
// library: the results are the same bits either way, only faster.
//
//   scaled_pairs(angle, x, n, from, to);   // from[j] = (float)(cos(angle[j]) * x[j]),
//                                          // to[j] = (float)(x[j] * sin(angle[j]))
//
//   poly_pairs(angle, n, c, s);            // the polynomial gains of every angle, then
//   two_terms(a, c, b, s, n, out, doubt);  // out[j] = (float)((float)(0 + a[j] * cos) + b[j] * sin),
//                                          // doubt[j] set where the library must redo sample j
//
//   single_pairs(angle, n, c, s);          // c[j] = (float)cos(angle[j]), s[j] = (float)sin(angle[j]),
//                                          // each angle a float, its cos and sin in double
//
// The users: spreader~ (both gains of a pan times the input, scaled_pairs),
// orbiter~ (each output the sum of two inputs' terms, two_terms),
// glideswitch~ (the gains of its fade rounded to float, single_pairs).
#pragma once

#include "fades.h"

#include <cstdint>
#include <cstring>

namespace vantorel {

// Bound of |poly_pair(a) - {cos a, sin a}| from the library, for 0 <= a <=
// 1.5708 (radians): the Taylor terms left out stay below 3e-16 there, the
// rounding of the evaluation and of the library below 1.5e-15; the bound
// leaves a factor of 8 beyond that (the unit test measures the largest error).
inline constexpr double poly_pair_error = 0x1p-46;

// c = cos a, s = sin a: Taylor polynomials to a^20 and a^19, in double. T is
// double, or a vector of doubles (the compiler's vector extension) for
// several angles at once, with the same arithmetic lane by lane.
template <class T>
__attribute__((always_inline)) inline void poly_gains(const T &a, T &c_out, T &s_out)
{
    constexpr double f2 = 2.0, f3 = f2 * 3, f4 = f3 * 4, f5 = f4 * 5, f6 = f5 * 6, f7 = f6 * 7, f8 = f7 * 8,
                     f9 = f8 * 9, f10 = f9 * 10, f11 = f10 * 11, f12 = f11 * 12, f13 = f12 * 13, f14 = f13 * 14,
                     f15 = f14 * 15, f16 = f15 * 16, f17 = f16 * 17, f18 = f17 * 18, f19 = f18 * 19,
                     f20 = f19 * 20;  // factorials, exact in double
    const T a2 = a * a;
    T s = a2 * (-1.0 / f19) + 1.0 / f17;
    s = s * a2 - 1.0 / f15;
    s = s * a2 + 1.0 / f13;
    s = s * a2 - 1.0 / f11;
    s = s * a2 + 1.0 / f9;
    s = s * a2 - 1.0 / f7;
    s = s * a2 + 1.0 / f5;
    s = s * a2 - 1.0 / f3;
    s = (s * a2 + 1.0) * a;
    T c = a2 * (1.0 / f20) - 1.0 / f18;
    c = c * a2 + 1.0 / f16;
    c = c * a2 - 1.0 / f14;
    c = c * a2 + 1.0 / f12;
    c = c * a2 - 1.0 / f10;
    c = c * a2 + 1.0 / f8;
    c = c * a2 - 1.0 / f6;
    c = c * a2 + 1.0 / f4;
    c = c * a2 - 1.0 / f2;
    c = c * a2 + 1.0;
    c_out = c;
    s_out = s;
}

// {cos a, sin a} of one angle by the polynomials.
inline t_gainpair<double> poly_pair(double a)
{
    t_gainpair<double> g;
    poly_gains(a, g.from, g.to);
    return g;
}

// True when every double within d of v rounds to the same float (the same
// bits, the sign of a zero included); monotonic rounding makes the two ends
// enough. NaN and infinite ends never pass unless both are the same NaN.
inline bool rounds_alike(double v, double d)
{
    const float low = static_cast<float>(v - d);
    const float high = static_cast<float>(v + d);
    uint32_t a, b;
    std::memcpy(&a, &low, sizeof a);
    std::memcpy(&b, &high, sizeof b);
    return a == b;
}

// Of a product g * x in double (g from poly_pair, x a float) rounded to
// float: within this many times |x| of what the library's gain gives, the
// double rounding of both products included.
inline constexpr double product_margin = poly_pair_error + 0x1p-51;

// y = (float)(g * x); true when that is provably (float)(g_lib * x) for the
// library's gain g_lib. A margin of 0 claims g is the library's gain itself
// (at angle 0 the polynomials give exactly 1 and 0, as the library does).
inline bool product_alike(double g, float x, float &y, double margin = product_margin)
{
    const double v = g * static_cast<double>(x);
    y = static_cast<float>(v);
    return rounds_alike(v, std::fabs(static_cast<double>(x)) * margin);
}

// For j = 0 ... count - 1, with the library's bits: from[j] = (float)(cos(angle[j]) * x[j])
// and to[j] = (float)(x[j] * sin(angle[j])), every angle 0 ... 1.5708 (radians).
void scaled_pairs(const double *angle, const float *x, int count, float *from, float *to);

// The polynomial pair of every angle: c[j], s[j] = poly_pair(angle[j]).
void poly_pairs(const double *angle, int count, double *c, double *s);

// out[j] = (float)((double)(float)(0.0 + a[j] * g[j]) + b[j] * h[j]) with g
// and h from poly_pairs, for j = 0 ... count - 1. Where that float is not
// provably the one the library's gains give, doubt[j] is set to 1 (and left
// as it was elsewhere): the caller makes sample j again with the library.
// A sine gain of exactly 0 (angle 0) counts as the library's own gains.
void two_terms(const float *a, const double *g, const float *b, const double *h, int count, float *out,
               unsigned char *doubt);

// For j = 0 ... count - 1, with the library's bits: c[j] = (float)cos((double)angle[j])
// and s[j] = (float)sin((double)angle[j]), every angle 0 ... 1.5708 (radians).
void single_pairs(const float *angle, int count, float *c, float *s);

// Each of the four chooses its variant for the CPU once: _avx2 where the CPU
// has AVX2 (wider vectors, no fused multiply-add: the same bits), _plain
// elsewhere. The variants, for their tests:
void scaled_pairs_plain(const double *angle, const float *x, int count, float *from, float *to);
void scaled_pairs_avx2(const double *angle, const float *x, int count, float *from, float *to);
void poly_pairs_plain(const double *angle, int count, double *c, double *s);
void poly_pairs_avx2(const double *angle, int count, double *c, double *s);
void two_terms_plain(const float *a, const double *g, const float *b, const double *h, int count, float *out,
                     unsigned char *doubt);
void two_terms_avx2(const float *a, const double *g, const float *b, const double *h, int count, float *out,
                    unsigned char *doubt);
void single_pairs_plain(const float *angle, int count, float *c, float *s);
void single_pairs_avx2(const float *angle, int count, float *c, float *s);

}  // namespace vantorel
