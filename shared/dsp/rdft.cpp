#include "rdft.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vantorel {

namespace {

// pi/4, divided by the table half-length in double and rounded to float.
constexpr double quarter_pi = 0.7853981633974483;

// Four floats: two interleaved complex values (re, im, re, im), or one value of
// four groups. Every lane does the single-precision operation of the plain
// scalar butterfly on the same operands in the same order (a - b is written as
// a + (-b) only where IEEE makes the two identical, signed zeros included), so
// the transform gives bit for bit the results of its scalar form.
typedef float v4 __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));

inline v4 load4(const float* p)
{
    v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, v4 v) { std::memcpy(p, &v, sizeof v); }

inline v4 splat(float x) { return v4{x, x, x, x}; }

template <int i0, int i1, int i2, int i3>
inline v4 shuffle(v4 x)
{
#if defined(__clang__)
    return __builtin_shufflevector(x, x, i0, i1, i2, i3);
#else
    return __builtin_shuffle(x, v4i{i0, i1, i2, i3});
#endif
}

// Lanes 0-3 from x, 4-7 from y.
template <int i0, int i1, int i2, int i3>
inline v4 shuffle2(v4 x, v4 y)
{
#if defined(__clang__)
    return __builtin_shufflevector(x, y, i0, i1, i2, i3);
#else
    return __builtin_shuffle(x, y, v4i{i0, i1, i2, i3});
#endif
}

// Exact sign flips of the real (lanes 0, 2) or imaginary (1, 3) parts.
inline v4 negate_re(v4 x)
{
    const v4i sign = {INT32_MIN, 0, INT32_MIN, 0};
    return reinterpret_cast<v4>(reinterpret_cast<v4i>(x) ^ sign);
}

inline v4 negate_im(v4 x)
{
    const v4i sign = {0, INT32_MIN, 0, INT32_MIN};
    return reinterpret_cast<v4>(reinterpret_cast<v4i>(x) ^ sign);
}

// i z per complex lane: (-im, re).
inline v4 times_i(v4 z) { return negate_re(shuffle<1, 0, 3, 2>(z)); }

// w t per complex lane, as wr tr - wi ti and wr ti + wi tr: wr holds each
// lane's real part twice, wi its imaginary part as (-wi, wi).
inline v4 cmul(v4 t, v4 wr, v4 wi) { return wr * t + wi * shuffle<1, 0, 3, 2>(t); }

// One complex value (two floats) exchanged with another, bit for bit.
inline void swap_pair(float* a, int j, int k)
{
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + j, sizeof x);
    std::memcpy(&y, a + k, sizeof y);
    std::memcpy(a + j, &y, sizeof y);
    std::memcpy(a + k, &x, sizeof x);
}

// Negates every imaginary slot a[1], a[3], ... a[n-1].
void negate_odd(float* a, int n)
{
    int j = 0;
    for (; j + 4 <= n; j += 4)
        store4(a + j, negate_im(load4(a + j)));
    for (; j < n; j += 2)
        a[j + 1] = -a[j + 1];
}

// The twiddles of one radix-4 group: w1 from the bit-reversed table at k1,
// w2 = w1^2 from its neighbour entries (ks = +1 or -1 alternating from group
// to group), w3 = w1 w2 from the double-angle identities.
struct GroupTwiddles {
    float wk1r, wk1i, wk2r, wk2i, wk3r, wk3i;
    GroupTwiddles(const float* w, int k1, int ks)
        : wk1r(w[k1 << 1]), wk1i(w[(k1 << 1) + 1]), wk2r(ks * w[k1]), wk2i(w[k1 + ks]),
          wk3r(wk1r - 2 * wk2i * wk1i), wk3i(2 * wk2i * wk1r - wk1i)
    {
    }
};

// First radix-4 stage (l = 2): one butterfly per group of four complex values
// at a[k ... k+7]. Within the group x0 = z0 + z1, x1 = z0 - z1, x2 = z2 + z3,
// x3 = z2 - z3; the outputs are x0 + x2, x1 + i x3, x0 - x2, x1 - i x3.
inline void first_stage_sums(const float* a, v4& r1, v4& r2)
{
    const v4 p = load4(a);
    const v4 q = load4(a + 4);
    const v4 lo = shuffle2<0, 1, 4, 5>(p, q);    // z0, z2
    const v4 hi = shuffle2<2, 3, 6, 7>(p, q);    // z1, z3
    const v4 s = lo + hi;                        // x0, x2
    const v4 d = lo - hi;                        // x1, x3
    const v4 u = shuffle2<0, 1, 4, 5>(s, d);     // x0, x1
    const v4 v = shuffle2<2, 3, 6, 7>(s, times_i(d));  // x2, i x3
    r1 = u + v;
    r2 = u - v;
}

void first_stage_group0(float* a)
{
    v4 r1;
    v4 r2;
    first_stage_sums(a, r1, r2);
    store4(a, r1);
    store4(a + 4, r2);
}

void first_stage_group(float* a, const GroupTwiddles& t)
{
    v4 r1;
    v4 r2;
    first_stage_sums(a, r1, r2);
    const v4 m1 = cmul(r1, splat(t.wk1r), v4{-t.wk1i, t.wk1i, -t.wk1i, t.wk1i});
    store4(a, shuffle2<0, 1, 6, 7>(r1, m1));
    store4(a + 4, cmul(r2, v4{t.wk2r, t.wk2r, t.wk3r, t.wk3r}, v4{-t.wk2i, t.wk2i, -t.wk3i, t.wk3i}));
}

// 4 x 4 transpose: lane q of row r becomes lane r of row q.
inline void transpose(v4& r0, v4& r1, v4& r2, v4& r3)
{
    const v4 t0 = shuffle2<0, 4, 1, 5>(r0, r1);
    const v4 t1 = shuffle2<0, 4, 1, 5>(r2, r3);
    const v4 t2 = shuffle2<2, 6, 3, 7>(r0, r1);
    const v4 t3 = shuffle2<2, 6, 3, 7>(r2, r3);
    r0 = shuffle2<0, 1, 4, 5>(t0, t1);
    r1 = shuffle2<2, 3, 6, 7>(t0, t1);
    r2 = shuffle2<0, 1, 4, 5>(t2, t3);
    r3 = shuffle2<2, 3, 6, 7>(t2, t3);
}

// First stage, four groups k1 ... k1+3 (k1 even) at a[0 ... 31], one group per
// lane: the group data and the twiddles are transposed so that each lane runs
// the scalar butterfly as written.
void first_stage_four_groups(float* a, const float* w, int k1)
{
    // w1 of the four groups; w2 from w[k1 ... k1+3] = (A, B, C, D): (A, B),
    // (-B, A), (C, D), (-D, C) for ks = +1, -1, +1, -1.
    const v4 t1a = load4(w + (k1 << 1));
    const v4 t1b = load4(w + (k1 << 1) + 4);
    const v4 wk1r = shuffle2<0, 2, 4, 6>(t1a, t1b);
    const v4 wk1i = shuffle2<1, 3, 5, 7>(t1a, t1b);
    const v4 q = load4(w + k1);
    const v4 wk2r = negate_im(q);
    const v4 wk2i = shuffle<1, 0, 3, 2>(q);
    const v4 two = splat(2.0f);
    const v4 wk3r = wk1r - two * wk2i * wk1i;
    const v4 wk3i = two * wk2i * wk1r - wk1i;

    v4 z0r = load4(a), z0i = load4(a + 8), z1r = load4(a + 16), z1i = load4(a + 24);
    v4 z2r = load4(a + 4), z2i = load4(a + 12), z3r = load4(a + 20), z3i = load4(a + 28);
    transpose(z0r, z0i, z1r, z1i);
    transpose(z2r, z2i, z3r, z3i);

    const v4 x0r = z0r + z1r;
    const v4 x0i = z0i + z1i;
    const v4 x1r = z0r - z1r;
    const v4 x1i = z0i - z1i;
    const v4 x2r = z2r + z3r;
    const v4 x2i = z2i + z3i;
    const v4 x3r = z2r - z3r;
    const v4 x3i = z2i - z3i;
    v4 o0r = x0r + x2r;
    v4 o0i = x0i + x2i;
    v4 tr = x0r - x2r;
    v4 ti = x0i - x2i;
    v4 o2r = wk2r * tr - wk2i * ti;
    v4 o2i = wk2r * ti + wk2i * tr;
    tr = x1r - x3i;
    ti = x1i + x3r;
    v4 o1r = wk1r * tr - wk1i * ti;
    v4 o1i = wk1r * ti + wk1i * tr;
    tr = x1r + x3i;
    ti = x1i - x3r;
    v4 o3r = wk3r * tr - wk3i * ti;
    v4 o3i = wk3r * ti + wk3i * tr;

    transpose(o0r, o0i, o1r, o1i);
    transpose(o2r, o2i, o3r, o3i);
    store4(a, o0r);
    store4(a + 8, o0i);
    store4(a + 16, o1r);
    store4(a + 24, o1i);
    store4(a + 4, o2r);
    store4(a + 12, o2i);
    store4(a + 20, o3r);
    store4(a + 28, o3i);
}

// The scalar butterfly of group 1 (twiddle e^(i pi/4)), for the first stage.
void first_stage_group1(float* a, float wk1r)
{
    const float x0r = a[0] + a[2];
    const float x0i = a[1] + a[3];
    const float x1r = a[0] - a[2];
    const float x1i = a[1] - a[3];
    const float x2r = a[4] + a[6];
    const float x2i = a[5] + a[7];
    const float x3r = a[4] - a[6];
    const float x3i = a[5] - a[7];
    a[0] = x0r + x2r;
    a[1] = x0i + x2i;
    a[4] = x2i - x0i;
    a[5] = x0r - x2r;
    float tr = x1r - x3i;
    float ti = x1i + x3r;
    a[2] = wk1r * (tr - ti);
    a[3] = wk1r * (tr + ti);
    tr = x3i + x1r;
    ti = x3r - x1i;
    a[6] = wk1r * (ti - tr);
    a[7] = wk1r * (ti + tr);
}

// Later radix-4 stages (l >= 8): the butterflies j = k, k+4, ... below k + l
// on a[j], a[j+l], a[j+2l], a[j+3l], two complex values per vector.
void stage_group0(float* a, int k, int l)
{
    for (int j = k; j < l + k; j += 4) {
        const int j1 = j + l;
        const int j2 = j1 + l;
        const int j3 = j2 + l;
        const v4 x0 = load4(a + j) + load4(a + j1);
        const v4 x1 = load4(a + j) - load4(a + j1);
        const v4 x2 = load4(a + j2) + load4(a + j3);
        const v4 x3 = load4(a + j2) - load4(a + j3);
        const v4 ix3 = times_i(x3);
        store4(a + j, x0 + x2);
        store4(a + j2, x0 - x2);
        store4(a + j1, x1 + ix3);
        store4(a + j3, x1 - ix3);
    }
}

// Group 1: w1 = e^(i pi/4) = wk1r (1 + i), w2 = i, w3 = wk1r (-1 + i).
void stage_group1(float* a, int k, int l, float wk1r)
{
    for (int j = k; j < l + k; j += 4) {
        const int j1 = j + l;
        const int j2 = j1 + l;
        const int j3 = j2 + l;
        const v4 x0 = load4(a + j) + load4(a + j1);
        const v4 x1 = load4(a + j) - load4(a + j1);
        const v4 x2 = load4(a + j2) + load4(a + j3);
        const v4 x3 = load4(a + j2) - load4(a + j3);
        store4(a + j, x0 + x2);
        // (x2i - x0i, x0r - x2r)
        store4(a + j2, shuffle2<5, 0, 7, 2>(x0 - x2, x2 - x0));
        // t = x1 + i x3; wk1r (tr - ti, tr + ti)
        const v4 t = x1 + times_i(x3);
        store4(a + j1, wk1r * (shuffle<0, 0, 2, 2>(t) + negate_re(shuffle<1, 1, 3, 3>(t))));
        // t = (x3i + x1r, x3r - x1i); wk1r (ti - tr, ti + tr)
        const v4 u = shuffle<1, 0, 3, 2>(x3) + negate_im(x1);
        store4(a + j3, wk1r * (shuffle<1, 1, 3, 3>(u) + negate_re(shuffle<0, 0, 2, 2>(u))));
    }
}

void stage_group(float* a, int k, int l, const GroupTwiddles& t)
{
    const v4 w1r = splat(t.wk1r);
    const v4 w1i = v4{-t.wk1i, t.wk1i, -t.wk1i, t.wk1i};
    const v4 w2r = splat(t.wk2r);
    const v4 w2i = v4{-t.wk2i, t.wk2i, -t.wk2i, t.wk2i};
    const v4 w3r = splat(t.wk3r);
    const v4 w3i = v4{-t.wk3i, t.wk3i, -t.wk3i, t.wk3i};
    for (int j = k; j < l + k; j += 4) {
        const int j1 = j + l;
        const int j2 = j1 + l;
        const int j3 = j2 + l;
        const v4 x0 = load4(a + j) + load4(a + j1);
        const v4 x1 = load4(a + j) - load4(a + j1);
        const v4 x2 = load4(a + j2) + load4(a + j3);
        const v4 x3 = load4(a + j2) - load4(a + j3);
        const v4 ix3 = times_i(x3);
        store4(a + j, x0 + x2);
        store4(a + j2, cmul(x0 - x2, w2r, w2i));
        store4(a + j1, cmul(x1 + ix3, w1r, w1i));
        store4(a + j3, cmul(x1 - ix3, w3r, w3i));
    }
}

}  // namespace

void makewt(int nw, int* ip, float* w)
{
    ip[0] = nw;
    ip[1] = 1;
    if (nw <= 2)
        return;
    const int nwh = nw >> 1;
    const float delta = static_cast<float>(quarter_pi / nwh);
    w[0] = 1.0f;
    w[1] = 0.0f;
    w[nwh] = static_cast<float>(std::cos(static_cast<double>(nwh * delta)));
    w[nwh + 1] = w[nwh];
    for (int j = 2; j < nwh - 1; j += 2) {
        const float angle = j * delta;
        const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
        const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
        w[j] = c;
        w[j + 1] = s;
        w[nw - j] = s;
        w[nw - j + 1] = c;
    }
    bitrv2(nw, ip + 2, w);
}

void makect(int nc, int* ip, float* c)
{
    ip[1] = nc;
    if (nc <= 1)
        return;
    const int nch = nc >> 1;
    const float delta = static_cast<float>(quarter_pi / nch);
    c[0] = 0.5f;
    c[nch] = static_cast<float>(0.5 * std::cos(static_cast<double>(nch * delta)));
    for (int j = 1; j < nch; ++j) {
        const double angle = j * delta;
        c[j] = static_cast<float>(0.5 * std::cos(angle));
        c[nc - j] = static_cast<float>(0.5 * std::sin(angle));
    }
}

void init_rdft(int n, int* ip, float* w)
{
    const int nw = n >> 2;
    makewt(nw, ip, w);
    makect(nw, ip, w + nw);
}

// Bit reversal of the n/2 pairs. The pair index splits into a low half of the
// bits, a high half and, for an odd bit count, one middle bit; ip[0 .. m-1] holds
// the reversed high halves (as float offsets), so each swap is one table look-up.
void bitrv2(int n, int* ip, float* a)
{
    ip[0] = 0;
    int l = n;
    int m = 1;
    while ((m << 2) < l) {
        l >>= 1;
        for (int j = 0; j < m; ++j)
            ip[m + j] = ip[j] + l;
        m <<= 1;
    }
    if ((m << 2) > l) {
        // Even number of pair-index bits: low and high halves only.
        for (int k = 1; k < m; ++k) {
            for (int j = 0; j < k; ++j)
                swap_pair(a, 2 * j + ip[k], 2 * k + ip[j]);
        }
    } else {
        // Odd number: the middle bit (offset 2m floats) maps onto itself.
        const int m2 = m << 1;
        for (int k = 1; k < m; ++k) {
            for (int j = 0; j < k; ++j) {
                const int j1 = 2 * j + ip[k];
                const int k1 = 2 * k + ip[j];
                swap_pair(a, j1, k1);
                swap_pair(a, j1 + m2, k1 + m2);
            }
        }
    }
}

// Radix-4 stages on bit-reversed input; the twiddle is constant within a group
// of butterflies, taken from the bit-reversed table by group index and applied
// after the butterfly. A closing radix-2 stage when the pair count is an odd
// power of two.
void cftsub(int n, float* a, const float* w)
{
    if (n <= 4) {
        // n = 4: one radix-2 butterfly (z0 + z1, z0 - z1); n = 2: nothing.
        if (n == 4) {
            const float x0r = a[0] - a[2];
            const float x0i = a[1] - a[3];
            a[0] += a[2];
            a[1] += a[3];
            a[2] = x0r;
            a[3] = x0i;
        }
        return;
    }
    // First stage: l = 2, groups of m = 8 floats.
    first_stage_group0(a);
    if (8 < n) {
        first_stage_group1(a + 8, w[2]);
        // Groups 2 and 3 (n >= 32) one at a time, then four at a time from
        // group 4 (n >= 64); group g starts at a[8g] and takes k1 = g.
        if (n >= 32) {
            first_stage_group(a + 16, GroupTwiddles(w, 2, 1));
            first_stage_group(a + 24, GroupTwiddles(w, 3, -1));
        }
        for (int k = 32; k <= n - 32; k += 32)
            first_stage_four_groups(a + k, w, k >> 3);
    }
    int l = 8;
    while ((l << 1) < n) {
        const int m = l << 2;
        stage_group0(a, 0, l);
        if (m < n) {
            stage_group1(a, m, l, w[2]);
            int k1 = 1;
            int ks = -1;
            for (int k = m << 1; k <= n - m; k += m) {
                ++k1;
                ks = -ks;
                stage_group(a, k, l, GroupTwiddles(w, k1, ks));
            }
        }
        l = m;
    }
    if (l < n) {
        for (int j = 0; j < l; j += 4) {
            const v4 x = load4(a + j);
            const v4 y = load4(a + j + l);
            store4(a + j, x + y);
            store4(a + j + l, x - y);
        }
    }
}

// For k = n/2 - 2 down to 2 (step 2), j = n - k, kk increased by ks first:
// wkr = 0.5 - c[kk], wki = c[nc - kk]; x = (a[k] - a[j], a[k+1] + a[j+1]);
// y = (wkr xr - wki xi, wkr xi + wki xr); a[k] -= yr, a[k+1] -= yi,
// a[j] += yr, a[j+1] -= yi. Vectorised over two or (with the tables of
// init_rdft, ks = 1) four steps at a time, the odd one out in scalar.
void rftsub(int n, float* a, int nc, const float* c)
{
    const int ks = (nc << 2) / n;
    int kk = 0;
    int k = (n >> 1) - 2;
    if (ks == 1) {
        // Four steps per pass: k, k-2, k-4, k-6 against j, j+2, j+4, j+6, with
        // the twiddles of kk+1 ... kk+4 from two vector loads.
        for (; k >= 8; k -= 8) {
            const int j = n - k;
            const v4 wkr = splat(0.5f) - load4(c + kk + 1);
            const v4 wki = shuffle<3, 2, 1, 0>(load4(c + nc - kk - 4));
            kk += 4;
            const v4 lower_a = shuffle<2, 3, 0, 1>(load4(a + k - 2));  // slots k, k - 2
            const v4 lower_b = shuffle<2, 3, 0, 1>(load4(a + k - 6));  // slots k - 4, k - 6
            const v4 upper_a = load4(a + j);                           // slots j, j + 2
            const v4 upper_b = load4(a + j + 4);                       // slots j + 4, j + 6
            const v4 xa = lower_a + negate_re(upper_a);
            const v4 xb = lower_b + negate_re(upper_b);
            const v4 ya = cmul(xa, shuffle<0, 0, 1, 1>(wkr), negate_re(shuffle<0, 0, 1, 1>(wki)));
            const v4 yb = cmul(xb, shuffle<2, 2, 3, 3>(wkr), negate_re(shuffle<2, 2, 3, 3>(wki)));
            store4(a + k - 2, shuffle<2, 3, 0, 1>(lower_a - ya));
            store4(a + k - 6, shuffle<2, 3, 0, 1>(lower_b - yb));
            store4(a + j, upper_a + negate_im(ya));
            store4(a + j + 4, upper_b + negate_im(yb));
        }
    }
    for (; k >= 4; k -= 4) {
        const int j = n - k;
        const int kk1 = kk + ks;
        const int kk2 = kk1 + ks;
        kk = kk2;
        const float wkr1 = 0.5f - c[kk1];
        const float wkr2 = 0.5f - c[kk2];
        const float wki1 = c[nc - kk1];
        const float wki2 = c[nc - kk2];
        const v4 lower = shuffle<2, 3, 0, 1>(load4(a + k - 2));  // slots k, k - 2
        const v4 upper = load4(a + j);                           // slots j, j + 2
        const v4 x = lower + negate_re(upper);
        const v4 y = cmul(x, v4{wkr1, wkr1, wkr2, wkr2}, v4{-wki1, wki1, -wki2, wki2});
        store4(a + k - 2, shuffle<2, 3, 0, 1>(lower - y));
        store4(a + j, upper + negate_im(y));
    }
    for (; k >= 2; k -= 2) {
        const int j = n - k;
        kk += ks;
        const float wkr = 0.5f - c[kk];
        const float wki = c[nc - kk];
        const float xr = a[k] - a[j];
        const float xi = a[k + 1] + a[j + 1];
        const float yr = wkr * xr - wki * xi;
        const float yi = wkr * xi + wki * xr;
        a[k] -= yr;
        a[k + 1] -= yi;
        a[j] += yr;
        a[j + 1] -= yi;
    }
}

void rdft(int n, int isgn, float* a, int* ip, float* w)
{
    const int nw = ip[0];
    const int nc = ip[1];
    if (isgn >= 0) {
        if (n > 4) {
            bitrv2(n, ip + 2, a);
            cftsub(n, a, w);
            rftsub(n, a, nc, w + nw);
        } else {
            cftsub(n, a, w);
        }
        const float t = a[0];
        a[0] = t + a[1];
        a[1] = t - a[1];
    } else {
        a[1] = 0.5f * (a[1] - a[0]);
        a[0] += a[1];
        // Negate a[3], a[5], ...: all odd slots, a[1] flipped back.
        const float nyquist = a[1];
        negate_odd(a, n);
        a[1] = nyquist;
        if (n > 4) {
            rftsub(n, a, nc, w + nw);
            bitrv2(n, ip + 2, a);
        }
        cftsub(n, a, w);
        negate_odd(a, n);
    }
}

}  // namespace vantorel
