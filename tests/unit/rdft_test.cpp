// Real FFT: packed layout, positive-sine convention, table words, and accuracy
// against a double-precision reference over n = 2 ... 131072.
#include "rdft.h"

#include <gtest/gtest.h>

#include "fixtures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using vt::bits;

using vantorel::init_rdft;
using vantorel::rdft;

// Smallest p with 2^p >= n: exact for powers of two, 0 for n <= 1.
int log2_of(int n)
{
    int p = 0;
    while ((1 << p) < n)
        ++p;
    return p;
}

// The smallest tables the header promises to be enough: ASan catches any
// access beyond them.
struct Tables {
    // Two header words (nw, nc), then the bit-reversal scratch. For n = 32, log2 is 5, so the
    // scratch is 1 << 2 = 4 words and ip has 6.
    std::vector<int> ip;
    // Filled with NaN before init_rdft runs, so a transform that reads an entry the init left
    // unwritten spreads NaN into its output.
    std::vector<float> w;
    explicit Tables(int n)
        : ip(2 + (1 << ((log2_of(n) - 1) / 2))),
          w(static_cast<size_t>(n / 2 > 0 ? n / 2 : 1), std::numeric_limits<float>::quiet_NaN())
    {
        init_rdft(n, ip.data(), w.data());
    }
};

// Double-precision reference: Z_k = sum z_j e^(+2 pi i j k / m), recursive
// radix 2, twiddles from long double.
void reference_fft(std::vector<std::complex<double>>& z)
{
    const size_t m = z.size();
    if (m < 2)
        return;
    std::vector<std::complex<double>> even(m / 2), odd(m / 2);
    for (size_t j = 0; j < m / 2; ++j) {
        even[j] = z[2 * j];
        odd[j] = z[2 * j + 1];
    }
    reference_fft(even);
    reference_fft(odd);
    const long double pi = 3.141592653589793238462643383279502884L;
    for (size_t k = 0; k < m / 2; ++k) {
        const long double angle = 2 * pi * static_cast<long double>(k) / static_cast<long double>(m);
        const std::complex<double> t =
            std::complex<double>(static_cast<double>(std::cos(angle)), static_cast<double>(std::sin(angle))) *
            odd[k];
        // Twiddle k + m/2 is the negative of twiddle k, so one product serves both outputs.
        z[k] = even[k] + t;
        z[k + m / 2] = even[k] - t;
    }
}

// The packed real spectrum of x, with the positive-sine convention, in double.
std::vector<double> reference_packed(const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> z(n);
    for (size_t j = 0; j < n; ++j)
        z[j] = x[j];
    reference_fft(z);
    std::vector<double> packed(n);
    packed[0] = z[0].real();
    packed[1] = z[n / 2].real();
    for (size_t k = 1; k < n / 2; ++k) {
        packed[2 * k] = z[k].real();
        packed[2 * k + 1] = z[k].imag();
    }
    return packed;
}

// A plain scalar model of the transform (one butterfly at a time, naive bit
// reversal), on the tables of init_rdft. The vectorised transform must match it
// bit for bit, signs of zeros included (convert reads +pi or -pi from the sign
// of a zero imaginary part): a reordered sum or a fused multiply-add passes the
// accuracy tests but fails here.
namespace model {

// Swaps whole (re, im) pairs. With n = 16 there are 8 pairs and b = 3: pair 1 (001) trades with
// pair 4 (100), while pair 2 (010) stays.
void bit_reverse(int n, float* a)
{
    const int pairs = n / 2;
    const int b = log2_of(pairs);
    for (int p = 0; p < pairs; ++p) {
        int r = 0;
        for (int i = 0; i < b; ++i)
            r |= ((p >> i) & 1) << (b - 1 - i);
        // Reversal is its own inverse, so swapping at both p and r would undo the move.
        // Palindromic indices have r == p and need nothing.
        if (r > p) {
            std::swap(a[2 * p], a[2 * r]);
            std::swap(a[2 * p + 1], a[2 * r + 1]);
        }
    }
}

// One radix-4 butterfly on the pairs at j, j + l, j + 2l and j + 3l, l counted in floats. group
// selects how the three twiddles are applied: 0 for none, 1 for the eighth-turn case, 2 for full
// complex products. The forms round differently, so they can't be merged without losing the bit
// match.
void butterfly(float* a, int j, int l, int group, float wk1r, float wk1i, float wk2r, float wk2i, float wk3r,
               float wk3i)
{
    const int j1 = j + l, j2 = j1 + l, j3 = j2 + l;
    const float x0r = a[j] + a[j1], x0i = a[j + 1] + a[j1 + 1];
    const float x1r = a[j] - a[j1], x1i = a[j + 1] - a[j1 + 1];
    const float x2r = a[j2] + a[j3], x2i = a[j2 + 1] + a[j3 + 1];
    const float x3r = a[j2] - a[j3], x3i = a[j2 + 1] - a[j3 + 1];
    a[j] = x0r + x2r;
    a[j + 1] = x0i + x2i;
    if (group == 0) {
        a[j2] = x0r - x2r;
        a[j2 + 1] = x0i - x2i;
        a[j1] = x1r - x3i;
        a[j1 + 1] = x1i + x3r;
        a[j3] = x1r + x3i;
        a[j3 + 1] = x1i - x3r;
    } else if (group == 1) {
        // Here the second twiddle is i, which needs no multiplication: (re, im) becomes (-im, re).
        // The first is (1 + i) * wk1r and the third (-1 + i) * wk1r, with wk1r = cos(pi/4), so one
        // real factor is enough.
        a[j2] = x2i - x0i;
        a[j2 + 1] = x0r - x2r;
        float tr = x1r - x3i, ti = x1i + x3r;
        a[j1] = wk1r * (tr - ti);
        a[j1 + 1] = wk1r * (tr + ti);
        tr = x3i + x1r;
        ti = x3r - x1i;
        a[j3] = wk1r * (ti - tr);
        a[j3 + 1] = wk1r * (ti + tr);
    } else {
        float tr = x0r - x2r, ti = x0i - x2i;
        a[j2] = wk2r * tr - wk2i * ti;
        a[j2 + 1] = wk2r * ti + wk2i * tr;
        tr = x1r - x3i;
        ti = x1i + x3r;
        a[j1] = wk1r * tr - wk1i * ti;
        a[j1 + 1] = wk1r * ti + wk1i * tr;
        tr = x1r + x3i;
        ti = x1i - x3r;
        a[j3] = wk3r * tr - wk3i * ti;
        a[j3 + 1] = wk3r * ti + wk3i * tr;
    }
}

// l is the span in floats already transformed and grows by 4 per pass. For n = 32 it goes 2, 8, 32
// and the radix-4 passes finish the job; for n = 16 it stops at 8 and the radix-2 pass below
// completes it. For n = 2 neither loop runs and a is left as it is.
void cftsub(int n, float* a, const float* w)
{
    int l = 2;
    while ((l << 1) < n) {
        const int m = l << 2;
        for (int k = 0, k1 = 0, ks = 1; k <= n - m; k += m, ++k1, ks = -ks) {
            float wk1r = 0, wk1i = 0, wk2r = 0, wk2i = 0, wk3r = 0, wk3i = 0;
            if (k1 == 1) {
                wk1r = w[2];
            } else if (k1 > 1) {
                // The first twiddle is pair k1 of the bit-reversed table; the second is its
                // square, taken from pair k1 / 2. For k1 = 2 (angle pi/8) that is (w[2], w[3]),
                // angle pi/4. For k1 = 3 (3 pi/8), ks = -1 gives (-w[3], w[2]), the same pair
                // turned by a quarter to 3 pi/4.
                wk1r = w[2 * k1];
                wk1i = w[2 * k1 + 1];
                wk2r = ks * w[k1];
                wk2i = w[k1 + ks];
                // The cube comes from cos 3x = cos x - 2 sin 2x sin x and sin 3x = 2 sin 2x cos x
                // - sin x. Keep this order of operations: an equivalent formula would round
                // differently.
                wk3r = wk1r - 2 * wk2i * wk1i;
                wk3i = 2 * wk2i * wk1r - wk1i;
            }
            for (int j = k; j < l + k; j += 2)
                butterfly(a, j, l, k1 < 2 ? k1 : 2, wk1r, wk1i, wk2r, wk2i, wk3r, wk3i);
        }
        l = m;
    }
    // Reached when n/2 is an odd power of two, such as n = 4 or 16. The two halves combine without
    // twiddles.
    if (l < n) {
        for (int j = 0; j < l; j += 2) {
            const float x0r = a[j] - a[j + l], x0i = a[j + 1] - a[j + l + 1];
            a[j] += a[j + l];
            a[j + 1] += a[j + l + 1];
            a[j + l] = x0r;
            a[j + l + 1] = x0i;
        }
    }
}

// Converts between the half-length complex spectrum and the real one by correcting bins k and n -
// k together. For n = 16, k takes 6, 4, 2 against j = 10, 12, 14. The pairs at 0 and n/2 are not
// touched; rdft handles the first itself.
void rftsub(int n, float* a, int nc, const float* c)
{
    // Stride through the half-cosine table: 1 when nc = n/4, 2 when nc = n/2. kk ends at nc - ks,
    // so both c[kk] and c[nc - kk] stay inside the table.
    const int ks = (nc << 2) / n;
    int kk = 0;
    for (int k = (n >> 1) - 2; k >= 2; k -= 2) {
        const int j = n - k;
        kk += ks;
        // c[nc - kk] read from the far end serves as the half-sine, since cos(pi/2 - x) = sin x.
        const float wkr = 0.5f - c[kk], wki = c[nc - kk];
        const float xr = a[k] - a[j], xi = a[k + 1] + a[j + 1];
        const float yr = wkr * xr - wki * xi, yi = wkr * xi + wki * xr;
        a[k] -= yr;
        a[k + 1] -= yi;
        a[j] += yr;
        a[j + 1] -= yi;
    }
}

// isgn >= 0 goes from samples to the packed spectrum, a negative isgn goes back, both in place.
// ip[0] locates the half-cosines behind the twiddles in w, so init_rdft must have filled the
// tables for the same n.
void rdft(int n, int isgn, float* a, const int* ip, const float* w)
{
    const int nw = ip[0], nc = ip[1];
    if (isgn >= 0) {
        if (n > 4) {
            bit_reverse(n, a);
            cftsub(n, a, w);
            rftsub(n, a, nc, w + nw);
        } else {
            cftsub(n, a, w);
        }
        // At this point a[0] is the sum of the even samples and a[1] that of the odd ones. Their
        // sum is bin 0 and their difference bin n/2: {3, 5} gives {8, -2}.
        const float t = a[0];
        a[0] = t + a[1];
        a[1] = t - a[1];
    } else {
        // Undoes the forward sum and difference, leaving a[1] already negated. {8, -2} becomes
        // a[1] = -5, then a[0] = 3, and the last loop turns -5 into 5.
        a[1] = 0.5f * (a[1] - a[0]);
        a[0] += a[1];
        // Conjugating before and after the complex pass makes cftsub run with the opposite sign of
        // exponent. The loop starts at 3 because a[1] was negated above.
        for (int j = 3; j < n; j += 2)
            a[j] = -a[j];
        if (n > 4) {
            rftsub(n, a, nc, w + nw);
            bit_reverse(n, a);
        }
        cftsub(n, a, w);
        for (int j = 1; j < n; j += 2)
            a[j] = -a[j];
    }
}

}  // namespace model

TEST(Rdft, BitForBitTheScalarModel)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int n = 2; n <= 65536; n *= 2) {
        SCOPED_TRACE(n);
        Tables t(n);
        std::vector<std::vector<float>> inputs;
        inputs.emplace_back(n, 0.0f);
        // Negative zeros, as well as the sums of 1 and -1 in the later inputs, expose a reordered
        // operation through the sign of a zero result.
        inputs.emplace_back(n, -0.0f);
        inputs.emplace_back(n, 1.0f);
        std::vector<float> x(n);
        for (int j = 0; j < n; ++j)
            x[j] = j % 2 ? -1.0f : 1.0f;
        inputs.push_back(x);
        for (int j = 0; j < n; ++j)
            x[j] = static_cast<float>(static_cast<int>(rng() % 3) - 1);  // -1, 0, 1
        inputs.push_back(x);
        for (int j = 0; j < n; ++j)
            x[j] = dist(rng);
        inputs.push_back(x);
        // Limits the impulses to 32 positions for large n: at 65536 they are 2048 apart.
        const int step = n > 32 ? n / 32 : 1;
        for (int p = 0; p < n; p += step) {
            std::vector<float> impulse(n, 0.0f);
            impulse[p] = p % 3 ? 1.0f : -1.0f;
            inputs.push_back(impulse);
        }
        for (const std::vector<float>& input : inputs) {
            // The same array serves as samples for the forward run and as a packed spectrum for
            // the inverse, so both see the special values.
            for (int isgn : {1, -1}) {
                std::vector<float> ours = input, theirs = input;
                rdft(n, isgn, ours.data(), t.ip.data(), t.w.data());
                model::rdft(n, isgn, theirs.data(), t.ip.data(), t.w.data());
                // memcmp rather than ==, which would accept 0.0 for -0.0.
                ASSERT_EQ(0, std::memcmp(ours.data(), theirs.data(), n * sizeof(float))) << "isgn " << isgn;
            }
        }
    }
    // rftsub with a half-cosine table twice as long (ks = 2), as a direct
    // caller may pass it.
    for (int n : {8, 16, 64, 1024}) {
        SCOPED_TRACE(n);
        const int nc = n / 2;
        std::vector<int> ip(2);
        std::vector<float> c(nc);
        vantorel::makect(nc, ip.data(), c.data());
        std::vector<float> ours(n);
        for (float& v : ours)
            v = dist(rng);
        std::vector<float> theirs = ours;
        vantorel::rftsub(n, ours.data(), nc, c.data());
        model::rftsub(n, theirs.data(), nc, c.data());
        ASSERT_EQ(0, std::memcmp(ours.data(), theirs.data(), n * sizeof(float)));
    }
}

TEST(Rdft, ReferenceAgreesWithDirectSum)
{
    // The reference itself, against the defining sums, at one size.
    const int n = 64;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(rng);
    const std::vector<double> packed = reference_packed(x);
    const double pi = 3.141592653589793;
    // Pass k = 0 also checks the bin n/2 slot, whose cosine is just +1, -1, +1 and so on.
    for (int k = 0; k < n / 2; ++k) {
        double c = 0, s = 0, nyq = 0;
        for (int j = 0; j < n; ++j) {
            c += x[j] * std::cos(2 * pi * j * k / n);
            s += x[j] * std::sin(2 * pi * j * k / n);
            nyq += (j % 2 ? -x[j] : x[j]);
        }
        if (k == 0) {
            EXPECT_NEAR(packed[0], c, 1e-12);
            EXPECT_NEAR(packed[1], nyq, 1e-12);
        } else {
            EXPECT_NEAR(packed[2 * k], c, 1e-12);
            EXPECT_NEAR(packed[2 * k + 1], s, 1e-12);
        }
    }
}

TEST(Rdft, SmallLengthsExact)
{
    // n = 2 and 4 read no table entry: w is all NaN and the results stay exact.
    struct Case {
        // back is n/2 times x, because the inverse is not normalised: {1, 2, 3, 4} returns as {2,
        // 4, 6, 8}.
        int n;
        std::vector<float> x, spectrum, back;
    };
    const Case cases[] = {
        {2, {3, 5}, {8, -2}, {3, 5}},
        {2, {1, 1}, {2, 0}, {1, 1}},
        {4, {1, 2, 3, 4}, {10, -2, -2, -2}, {2, 4, 6, 8}},
        {4, {0, 1, 0, 0}, {1, -1, 0, 1}, {0, 2, 0, 0}},
        {4, {1, 0, 0, 0}, {1, 1, 1, 0}, {2, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        int ip[4] = {-7, -7, -7, -7};
        float w[4];
        for (float& v : w)
            v = std::numeric_limits<float>::quiet_NaN();
        init_rdft(c.n, ip, w);
        std::vector<float> a = c.x;
        rdft(c.n, 1, a.data(), ip, w);
        EXPECT_EQ(a, c.spectrum);
        // Runs on the spectrum the forward call left in a, so it depends on the step before it.
        rdft(c.n, -1, a.data(), ip, w);
        EXPECT_EQ(a, c.back);
    }
}

TEST(Rdft, InitTableWords)
{
    // ip[0] = nw = n/4, ip[1] = nc = n/4; for n <= 8 no twiddle is built and for
    // n <= 4 nothing at all. Untouched words keep the sentinel.
    const float sentinel = -123.0f;
    {
        int ip[4] = {-7, -7, -7, -7};
        float w[4] = {sentinel, sentinel, sentinel, sentinel};
        init_rdft(2, ip, w);
        EXPECT_EQ(ip[0], 0);
        EXPECT_EQ(ip[1], 0);
        EXPECT_EQ(ip[2], -7);
        for (float v : w)
            EXPECT_EQ(v, sentinel);
    }
    {
        int ip[4] = {-7, -7, -7, -7};
        float w[4] = {sentinel, sentinel, sentinel, sentinel};
        init_rdft(4, ip, w);
        EXPECT_EQ(ip[0], 1);
        EXPECT_EQ(ip[1], 1);
        EXPECT_EQ(ip[2], -7);
        for (float v : w)
            EXPECT_EQ(v, sentinel);
    }
    {
        // n = 8: half-cosines only, c = w + 2: 0.5 and 0.5 cos((float)(pi/4)).
        int ip[4] = {-7, -7, -7, -7};
        // The table needs 4 words for n = 8; the two extra keep the sentinel unless the build
        // writes past its end.
        float w[6] = {sentinel, sentinel, sentinel, sentinel, sentinel, sentinel};
        init_rdft(8, ip, w);
        EXPECT_EQ(ip[0], 2);
        EXPECT_EQ(ip[1], 2);
        EXPECT_EQ(ip[2], -7);
        EXPECT_EQ(w[0], sentinel);
        EXPECT_EQ(w[1], sentinel);
        EXPECT_EQ(w[2], 0.5f);
        // 0.5 * cos(pi/4), about 0.35355, compared by bits so that even a change in the last place
        // shows.
        EXPECT_EQ(bits(w[3]), 0x3eb504f3u);
        EXPECT_EQ(w[4], sentinel);
    }
    {
        // n = 32: 8 twiddle words, the pairs e^(i p pi/8) for p = 0..3 in
        // bit-reversed order (0, 2, 1, 3); then 8 half-cosines 0.5 cos(j pi/16).
        Tables t(32);
        EXPECT_EQ(t.ip[0], 8);
        EXPECT_EQ(t.ip[1], 8);
        const double pi = 3.141592653589793;
        // Entry q is q with its two bits reversed, the order in which cftsub walks its groups.
        const int order[4] = {0, 2, 1, 3};
        for (int q = 0; q < 4; ++q) {
            EXPECT_NEAR(t.w[2 * q], std::cos(order[q] * pi / 8), 1e-7) << q;
            EXPECT_NEAR(t.w[2 * q + 1], std::sin(order[q] * pi / 8), 1e-7) << q;
        }
        EXPECT_EQ(t.w[0], 1.0f);
        EXPECT_EQ(t.w[1], 0.0f);
        for (int j = 0; j < 8; ++j)
            EXPECT_NEAR(t.w[8 + j], 0.5 * std::cos(j * pi / 16), 1e-7) << j;
    }
}

TEST(Rdft, ImpulseAtOneGivesPositiveSine)
{
    const double pi = 3.141592653589793;
    for (int n : {8, 16, 32, 64, 256, 2048}) {
        SCOPED_TRACE(n);
        Tables t(n);
        std::vector<float> a(n, 0.0f);
        a[1] = 1.0f;
        rdft(n, 1, a.data(), t.ip.data(), t.w.data());
        // A single 1 at j = 1 sums to 1 in bin 0, and to -1 in bin n/2, where odd samples count
        // negatively.
        EXPECT_EQ(a[0], 1.0f);
        EXPECT_EQ(a[1], -1.0f);
        for (int k = 1; k < n / 2; ++k) {
            EXPECT_NEAR(a[2 * k], std::cos(2 * pi * k / n), 2e-7) << k;
            EXPECT_NEAR(a[2 * k + 1], std::sin(2 * pi * k / n), 2e-7) << k;
        }
        // a[3] is the sine part of bin 1; the opposite sign convention would make it negative.
        EXPECT_GT(a[3], 0.0f);
    }
}

TEST(Rdft, RandomInputAgainstReference)
{
    // Forward error below 2 * eps * log2(n) * |x|_2 in every slot (the rms of
    // the spectrum is |x|_2), and inverse(forward(x)) = n/2 * x within the same
    // relative bound.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    const double eps = std::numeric_limits<float>::epsilon();
    for (int n = 8; n <= 131072; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<float> x(n);
        double norm = 0;
        for (float& v : x) {
            v = dist(rng);
            norm += static_cast<double>(v) * v;
        }
        norm = std::sqrt(norm);
        // Scales with the input's own norm, so the limit follows the random data. For n = 8 it is
        // 6 * eps * norm.
        const double bound = 2 * eps * log2_of(n) * norm;

        Tables t(n);
        std::vector<float> a = x;
        rdft(n, 1, a.data(), t.ip.data(), t.w.data());
        const std::vector<double> ref = reference_packed(x);
        double worst = 0;
        for (int k = 0; k < n; ++k)
            worst = std::max(worst, std::fabs(a[k] - ref[k]));
        EXPECT_LT(worst, bound);

        rdft(n, -1, a.data(), t.ip.data(), t.w.data());
        const double half = n / 2;
        double worst_back = 0;
        for (int j = 0; j < n; ++j)
            worst_back = std::max(worst_back, std::fabs(a[j] - half * x[j]));
        // The inverse adds a second transform's rounding on values n/2 larger.
        EXPECT_LT(worst_back, 2 * bound * std::sqrt(half));
    }
}

TEST(Rdft, InverseMatchesSynthesisFormula)
{
    // y_j = a0/2 + (-1)^j a1/2 + sum (a2k cos(2 pi jk/n) + a2k+1 sin(2 pi jk/n)).
    const int n = 32;
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> spectrum(n);
    for (float& v : spectrum)
        v = dist(rng);
    Tables t(n);
    std::vector<float> a = spectrum;
    rdft(n, -1, a.data(), t.ip.data(), t.w.data());
    const double pi = 3.141592653589793;
    for (int j = 0; j < n; ++j) {
        // Bins 0 and n/2 enter at half weight, while those between have full weight. This fixes
        // the inverse's scale at n/2 rather than 1 or n.
        double y = spectrum[0] / 2.0 + (j % 2 ? -1 : 1) * spectrum[1] / 2.0;
        for (int k = 1; k < n / 2; ++k)
            y += spectrum[2 * k] * std::cos(2 * pi * j * k / n) + spectrum[2 * k + 1] * std::sin(2 * pi * j * k / n);
        EXPECT_NEAR(a[j], y, 1e-5) << j;
    }
}

TEST(Rdft, RepeatedCallsAreIdenticalWhateverTheScratch)
{
    // The bit-reversal scratch (ip[2] on) is rebuilt by every transform.
    for (int n : {16, 32, 1024, 8192}) {
        SCOPED_TRACE(n);
        std::mt19937 rng(n);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> x(n);
        for (float& v : x)
            v = dist(rng);
        Tables t(n);
        std::vector<float> first = x;
        rdft(n, 1, first.data(), t.ip.data(), t.w.data());
        // Starts at 2 because ip[0] and ip[1] hold the table sizes, which the transforms still
        // need.
        for (size_t i = 2; i < t.ip.size(); ++i)
            t.ip[i] = 12345;
        std::vector<float> second = x;
        rdft(n, 1, second.data(), t.ip.data(), t.w.data());
        EXPECT_EQ(0, std::memcmp(first.data(), second.data(), n * sizeof(float)));
        std::vector<float> back1 = first, back2 = first;
        rdft(n, -1, back1.data(), t.ip.data(), t.w.data());
        rdft(n, -1, back2.data(), t.ip.data(), t.w.data());
        EXPECT_EQ(0, std::memcmp(back1.data(), back2.data(), n * sizeof(float)));
        // The scratch word was set to 12345 above, so 0 here shows that a transform rewrote it.
        EXPECT_EQ(t.ip[2], 0);
    }
}

TEST(Rdft, BitReversalPermutesPairs)
{
    // bitrv2 against a plain bit reversal of the pair index, for even and odd
    // bit counts.
    for (int n : {8, 16, 32, 64, 128, 4096, 8192}) {
        SCOPED_TRACE(n);
        const int pairs = n / 2;
        const int b = log2_of(pairs);
        std::vector<float> a(n);
        for (int j = 0; j < n; ++j)
            a[j] = static_cast<float>(j);
        // Scratch alone, without the two header words, since bitrv2 is called directly here.
        std::vector<int> ip(1 << ((log2_of(n) - 1) / 2));
        vantorel::bitrv2(n, ip.data(), a.data());
        for (int p = 0; p < pairs; ++p) {
            int r = 0;
            for (int i = 0; i < b; ++i)
                r |= ((p >> i) & 1) << (b - 1 - i);
            // The input held a[j] = j, so a value names the slot it came from. For n = 16, pair 1
            // must hold 8 and 9, the contents of pair 4.
            ASSERT_EQ(a[2 * p], 2.0f * r) << p;
            ASSERT_EQ(a[2 * p + 1], 2.0f * r + 1) << p;
        }
    }
}

}  // namespace
