#include "panlaw.h"

#include "lanes.h"

#include <cmath>

namespace vantorel {

namespace {

// One value the proof did not settle: with the library's cos and sin.
void library_pair(double angle, float x, float &from, float &to)
{
    const t_gainpair<double> g = equal_power_pair(angle);
    from = static_cast<float>(g.from * x);
    to = static_cast<float>(x * g.to);
}

// Of a term b * h added in double onto a float, within this many times |b|
// of the sum the library's gain gives (both products' and both sums' rounding
// included, beside the share of the sum's own size, sum_margin).
constexpr double added_margin = 2 * product_margin;
constexpr double sum_margin = 0x1p-51;

// The scalar form of two_lanes, for the values past the last whole group.
void two_tail(const float *a, const double *g, const float *b, const double *h, int first, int count, float *out,
              unsigned char *doubt)
{
    for (int j = first; j < count; ++j) {
        const double ad = a[j], bd = b[j];
        const double term = 0.0 + ad * g[j];
        const float partial = static_cast<float>(term);
        const double sum = static_cast<double>(partial) + bd * h[j];
        out[j] = static_cast<float>(sum);
        const double inexact = g[j] == 0.0 || h[j] == 0.0 ? 0.0 : 1.0;  // angle 0: the library's very gains
        if (!rounds_alike(term, std::fabs(ad) * product_margin * inexact) ||
            !rounds_alike(sum, (std::fabs(bd) * added_margin + std::fabs(sum) * sum_margin) * inexact))
            doubt[j] = 1;
    }
}

// The values past the last whole group of lanes, one by one.
void scaled_tail(const double *angle, const float *x, int first, int count, float *from, float *to)
{
    for (int j = first; j < count; ++j) {
        const t_gainpair<double> g = poly_pair(angle[j]);
        const double margin = g.to == 0.0 ? 0.0 : product_margin;  // angle 0: the library's very gains
        if (!product_alike(g.from, x[j], from[j], margin) || !product_alike(g.to, x[j], to[j], margin))
            library_pair(angle[j], x[j], from[j], to[j]);
    }
}

// True when every lane of a comparison's result is set (all ones): the
// lanes folded together in registers, so that the common case needs no
// lane-by-lane reads.
template <class Words>
__attribute__((always_inline)) inline bool all_lanes(const Words &w)
{
    uint32_t all = ~0u;
    for (unsigned k = 0; k < sizeof w / sizeof w[0]; ++k)
        all &= w[k];
    return all == ~0u;
}

// Stores u and v rounded to float at out_u and out_v; true when every lane
// of both rounds alike within its margin (du, dv) as rounds_alike proves it.
template <class L>
__attribute__((always_inline)) inline bool store_alike(const typename L::doubles &u, const typename L::doubles &du,
                                                       const typename L::doubles &v, const typename L::doubles &dv,
                                                       float *out_u, float *out_v)
{
    typedef typename L::floats floats;
    typedef typename L::words words;
    const floats u_low = __builtin_convertvector(u - du, floats);
    const floats u_high = __builtin_convertvector(u + du, floats);
    const floats v_low = __builtin_convertvector(v - dv, floats);
    const floats v_high = __builtin_convertvector(v + dv, floats);
    const words proved = (reinterpret_cast<words>(u_low) == reinterpret_cast<words>(u_high)) &
                         (reinterpret_cast<words>(v_low) == reinterpret_cast<words>(v_high));
    const floats uf = __builtin_convertvector(u, floats);
    const floats vf = __builtin_convertvector(v, floats);
    std::memcpy(out_u, &uf, sizeof uf);
    std::memcpy(out_v, &vf, sizeof vf);
    return all_lanes(proved);
}

// scaled_pairs over one group of lanes at once: the polynomial pair, both
// products, and the proof lane by lane, in exactly the arithmetic of
// product_alike. Inlined into each instruction-set variant.
template <class L>
__attribute__((always_inline)) inline void scaled_lanes(const double *angle, const float *x, float *from, float *to)
{
    typedef typename L::doubles doubles;
    typedef typename L::floats floats;
    typedef typename L::longs longs;
    doubles a;
    floats xf;
    std::memcpy(&a, angle, sizeof a);
    std::memcpy(&xf, x, sizeof xf);
    const doubles in = __builtin_convertvector(xf, doubles);
    doubles c, s;
    poly_gains(a, c, s);
    const doubles near = c * in;
    const doubles far = in * s;
    const longs no_sign = reinterpret_cast<longs>(in) & 0x7fffffffffffffffULL;
    const doubles d = reinterpret_cast<doubles>(no_sign) * product_margin;
    if (!store_alike<L>(near, d, far, d, from, to))
        scaled_tail(angle, x, 0, L::count, from, to);  // the group again, lane by lane
}

// poly_pairs over one group of lanes.
template <class L>
__attribute__((always_inline)) inline void poly_lanes(const double *angle, double *c, double *s)
{
    typename L::doubles a, cv, sv;
    std::memcpy(&a, angle, sizeof a);
    poly_gains(a, cv, sv);
    std::memcpy(c, &cv, sizeof cv);
    std::memcpy(s, &sv, sizeof sv);
}

// two_terms over one group of lanes: the first term rounded to float, the
// second added in double, each step proved as rounds_alike proves a value.
template <class L>
__attribute__((always_inline)) inline void two_lanes(const float *a, const double *g, const float *b,
                                                     const double *h, float *out, unsigned char *doubt)
{
    typedef typename L::doubles doubles;
    typedef typename L::floats floats;
    typedef typename L::words words;
    typedef typename L::longs longs;
    floats af, bf;
    doubles gv, hv;
    std::memcpy(&af, a, sizeof af);
    std::memcpy(&bf, b, sizeof bf);
    std::memcpy(&gv, g, sizeof gv);
    std::memcpy(&hv, h, sizeof hv);
    const doubles ad = __builtin_convertvector(af, doubles);
    const doubles bd = __builtin_convertvector(bf, doubles);
    const doubles first = 0.0 + ad * gv;
    // Angle 0 (a sine gain of exactly 0) has the library's very gains: no margin.
    const longs inexact = ~reinterpret_cast<longs>((gv == 0.0) | (hv == 0.0));
    const doubles d1 = reinterpret_cast<doubles>(
        reinterpret_cast<longs>(reinterpret_cast<doubles>(reinterpret_cast<longs>(ad) & 0x7fffffffffffffffULL) *
                                product_margin) &
        inexact);
    const floats partial = __builtin_convertvector(first, floats);
    const floats low1 = __builtin_convertvector(first - d1, floats);
    const floats high1 = __builtin_convertvector(first + d1, floats);
    const doubles sum = __builtin_convertvector(partial, doubles) + bd * hv;
    const doubles d2 = reinterpret_cast<doubles>(
        reinterpret_cast<longs>(
            reinterpret_cast<doubles>(reinterpret_cast<longs>(bd) & 0x7fffffffffffffffULL) * added_margin +
            reinterpret_cast<doubles>(reinterpret_cast<longs>(sum) & 0x7fffffffffffffffULL) * sum_margin) &
        inexact);
    const floats low2 = __builtin_convertvector(sum - d2, floats);
    const floats high2 = __builtin_convertvector(sum + d2, floats);
    const words proved = (reinterpret_cast<words>(low1) == reinterpret_cast<words>(high1)) &
                         (reinterpret_cast<words>(low2) == reinterpret_cast<words>(high2));
    const floats result = __builtin_convertvector(sum, floats);
    std::memcpy(out, &result, sizeof result);
    if (!all_lanes(proved))
        two_tail(a, g, b, h, 0, L::count, out, doubt);  // the group again, lane by lane
}

// The values of single_pairs past the last whole group, one by one.
void single_tail(const float *angle, int first, int count, float *c, float *s)
{
    for (int j = first; j < count; ++j) {
        const double a = angle[j];
        const t_gainpair<double> g = poly_pair(a);
        if (rounds_alike(g.from, poly_pair_error) && rounds_alike(g.to, poly_pair_error)) {
            c[j] = static_cast<float>(g.from);
            s[j] = static_cast<float>(g.to);
        } else {
            const t_gainpair<double> l = equal_power_pair(a);
            c[j] = static_cast<float>(l.from);
            s[j] = static_cast<float>(l.to);
        }
    }
}

// single_pairs over one group of lanes: both polynomial gains rounded to
// float, each proved within the polynomial's error of the library's.
template <class L>
__attribute__((always_inline)) inline void single_lanes(const float *angle, float *c, float *s)
{
    typedef typename L::doubles doubles;
    typedef typename L::floats floats;
    floats af;
    std::memcpy(&af, angle, sizeof af);
    doubles cd, sd;
    poly_gains(__builtin_convertvector(af, doubles), cd, sd);
    const doubles error = doubles{} + poly_pair_error;
    if (!store_alike<L>(cd, error, sd, error, c, s))
        single_tail(angle, 0, L::count, c, s);  // the group again, lane by lane
}

const bool avx2 = have_avx2();

}  // namespace

void scaled_pairs_plain(const double *angle, const float *x, int count, float *from, float *to)
{
    int j = 0;
    for (; j + 2 <= count; j += 2)
        scaled_lanes<lanes2>(angle + j, x + j, from + j, to + j);
    scaled_tail(angle, x, j, count, from, to);
}

__attribute__((target("avx2"))) void scaled_pairs_avx2(const double *angle, const float *x, int count, float *from,
                                                        float *to)
{
    int j = 0;
    for (; j + 8 <= count; j += 8)
        scaled_lanes<lanes8>(angle + j, x + j, from + j, to + j);
    scaled_tail(angle, x, j, count, from, to);
}

void poly_pairs_plain(const double *angle, int count, double *c, double *s)
{
    int j = 0;
    for (; j + 2 <= count; j += 2)
        poly_lanes<lanes2>(angle + j, c + j, s + j);
    for (; j < count; ++j)
        poly_gains(angle[j], c[j], s[j]);
}

__attribute__((target("avx2"))) void poly_pairs_avx2(const double *angle, int count, double *c, double *s)
{
    int j = 0;
    for (; j + 8 <= count; j += 8)
        poly_lanes<lanes8>(angle + j, c + j, s + j);
    leave_avx();
    for (; j < count; ++j)
        poly_gains(angle[j], c[j], s[j]);
}

void two_terms_plain(const float *a, const double *g, const float *b, const double *h, int count, float *out,
                     unsigned char *doubt)
{
    int j = 0;
    for (; j + 2 <= count; j += 2)
        two_lanes<lanes2>(a + j, g + j, b + j, h + j, out + j, doubt + j);
    two_tail(a, g, b, h, j, count, out, doubt);
}

__attribute__((target("avx2"))) void two_terms_avx2(const float *a, const double *g, const float *b, const double *h,
                                                     int count, float *out, unsigned char *doubt)
{
    int j = 0;
    for (; j + 4 <= count; j += 4)
        two_lanes<lanes4>(a + j, g + j, b + j, h + j, out + j, doubt + j);
    leave_avx();
    two_tail(a, g, b, h, j, count, out, doubt);
}

void single_pairs_plain(const float *angle, int count, float *c, float *s)
{
    int j = 0;
    for (; j + 2 <= count; j += 2)
        single_lanes<lanes2>(angle + j, c + j, s + j);
    single_tail(angle, j, count, c, s);
}

__attribute__((target("avx2"))) void single_pairs_avx2(const float *angle, int count, float *c, float *s)
{
    int j = 0;
    for (; j + 8 <= count; j += 8)
        single_lanes<lanes8>(angle + j, c + j, s + j);
    leave_avx();
    single_tail(angle, j, count, c, s);
}

void single_pairs(const float *angle, int count, float *c, float *s)
{
    if (avx2)
        single_pairs_avx2(angle, count, c, s);
    else
        single_pairs_plain(angle, count, c, s);
}

void poly_pairs(const double *angle, int count, double *c, double *s)
{
    if (avx2)
        poly_pairs_avx2(angle, count, c, s);
    else
        poly_pairs_plain(angle, count, c, s);
}

void two_terms(const float *a, const double *g, const float *b, const double *h, int count, float *out,
               unsigned char *doubt)
{
    if (avx2)
        two_terms_avx2(a, g, b, h, count, out, doubt);
    else
        two_terms_plain(a, g, b, h, count, out, doubt);
}

void scaled_pairs(const double *angle, const float *x, int count, float *from, float *to)
{
    if (avx2)
        scaled_pairs_avx2(angle, x, count, from, to);
    else
        scaled_pairs_plain(angle, x, count, from, to);
}

}  // namespace vantorel
