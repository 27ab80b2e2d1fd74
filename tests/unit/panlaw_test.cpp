// The pair law's fast path: the polynomial against the library's cos and
// sin, the rounding proof on worked values, and both variants of
// scaled_pairs bit for bit against the library on ordinary and hostile inputs.
#include "lanes.h"
#include "panlaw.h"

#include <gtest/gtest.h>

#include "float_bits.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using namespace vantorel;

constexpr double top = 1.5708;  // the largest angle the users pass (radians)

// The library's floats, as the panners compute them without the fast path.
void library(const std::vector<double> &angle, const std::vector<float> &x, std::vector<float> &from,
             std::vector<float> &to)
{
    for (size_t j = 0; j < angle.size(); ++j) {
        from[j] = static_cast<float>(std::cos(angle[j]) * x[j]);
        to[j] = static_cast<float>(x[j] * std::sin(angle[j]));
    }
}

}  // namespace

TEST(PanLaw, PolynomialWithinAnEighthOfItsBound)
{
    double worst = 0.0;
    const int steps = 2000000;
    for (int k = 0; k <= steps; ++k) {
        const double a = top * k / steps;
        const t_gainpair<double> g = poly_pair(a);
        worst = std::max(worst, std::fabs(g.from - std::cos(a)));
        worst = std::max(worst, std::fabs(g.to - std::sin(a)));
    }
    EXPECT_LT(worst, poly_pair_error / 8) << worst;
    // The ends: exactly 1 and 0 at 0, and the quarter turns' cosines.
    EXPECT_EQ(poly_pair(0.0).from, 1.0);
    EXPECT_EQ(poly_pair(0.0).to, 0.0);
    EXPECT_NEAR(poly_pair(exact_quarter_turn).from, 6.123233995736766e-17, 1e-15);
    EXPECT_NEAR(poly_pair(exact_quarter_turn).to, 1.0, 1e-15);
}

TEST(PanLaw, RoundsAlikeOnWorkedValues)
{
    const double one_and_half_unit = 1.0 + 0x1p-24;  // half way between 1 and the next float
    EXPECT_TRUE(rounds_alike(1.0, 0x1p-30));
    EXPECT_FALSE(rounds_alike(one_and_half_unit, 0x1p-40));
    EXPECT_TRUE(rounds_alike(one_and_half_unit - 0x1p-30, 0x1p-40));
    EXPECT_FALSE(rounds_alike(one_and_half_unit - 0x1p-30, 0x1p-29));
    EXPECT_FALSE(rounds_alike(0.0, 1e-300));  // -0 against +0
    EXPECT_TRUE(rounds_alike(0.0, 0.0));
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(rounds_alike(inf, inf));  // inf - inf is NaN
    float y = 0.0f;
    EXPECT_TRUE(product_alike(0.5, 3.0f, y));
    EXPECT_EQ(y, 1.5f);
}

TEST(PanLaw, BothVariantsGiveTheLibrarysBits)
{
    std::srand(7);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float hostile[] = {0.0f, -0.0f, inf, -inf, nan, 1e-45f, -1e-40f, 3.4e38f, -3.4e38f, 1.0f, -1.0f};
    for (int count : {1, 2, 3, 7, 8, 9, 15, 64, 4099}) {
        std::vector<double> angle(count);
        std::vector<float> x(count), want_from(count), want_to(count);
        for (int j = 0; j < count; ++j) {
            const int r = std::rand();
            angle[j] = j % 13 == 0 ? (j % 2 ? 0.0 : panner_quarter_turn * (1 - 0x1p-20))
                                   : top * static_cast<double>(r) / RAND_MAX;
            x[j] = j % 5 == 0 ? hostile[(j / 5) % 11]
                              : std::ldexp(static_cast<float>(std::rand() - RAND_MAX / 2), -(r % 40));
        }
        library(angle, x, want_from, want_to);
        std::vector<void (*)(const double *, const float *, int, float *, float *)> variants = {scaled_pairs_plain,
                                                                                               scaled_pairs};
        if (have_avx2())
            variants.push_back(scaled_pairs_avx2);
        for (size_t v = 0; v < variants.size(); ++v) {
            std::vector<float> from(count, 99.0f), to(count, 99.0f);
            variants[v](angle.data(), x.data(), count, from.data(), to.data());
            for (int j = 0; j < count; ++j) {
                ASSERT_EQ(bits(from[j]), bits(want_from[j])) << "variant " << v << ", " << j << " of " << count;
                ASSERT_EQ(bits(to[j]), bits(want_to[j])) << "variant " << v << ", " << j << " of " << count;
            }
        }
    }
}

TEST(PanLaw, ValuesAtARoundingBoundaryFallBackToTheLibrary)
{
    // x = 1 and angles whose cosine lies within the polynomial's error of a
    // half-way point between floats: found by search, the proof must fail on
    // them and the result still be the library's.
    int found = 0;
    for (int k = 1; k < 4000000 && found < 20; ++k) {
        const double a = top * k / 4000000;
        const double c = std::cos(a);
        const double d = product_margin;
        if (rounds_alike(poly_pair(a).from, d))
            continue;
        ++found;
        float from = 0.0f, to = 0.0f;
        const float one = 1.0f;
        scaled_pairs(&a, &one, 1, &from, &to);
        EXPECT_EQ(bits(from), bits(static_cast<float>(c))) << a;
    }
    EXPECT_GT(found, 0);
}

TEST(PanLaw, PolyPairsOfEveryVariantAreThePolynomials)
{
    std::vector<void (*)(const double *, int, double *, double *)> variants = {poly_pairs_plain, poly_pairs};
    if (have_avx2())
        variants.push_back(poly_pairs_avx2);
    for (int count : {1, 2, 7, 8, 9, 64}) {
        std::vector<double> angle(count);
        for (int j = 0; j < count; ++j)
            angle[j] = top * j / count;
        for (size_t v = 0; v < variants.size(); ++v) {
            std::vector<double> c(count), s(count);
            variants[v](angle.data(), count, c.data(), s.data());
            for (int j = 0; j < count; ++j) {
                const t_gainpair<double> g = poly_pair(angle[j]);
                ASSERT_EQ(c[j], g.from) << "variant " << v << ", " << j;
                ASSERT_EQ(s[j], g.to) << "variant " << v << ", " << j;
            }
        }
    }
}

TEST(PanLaw, TwoTermsGiveTheLibrarysSumsOrDoubt)
{
    // Where no doubt is raised the sum is the library's, bit for bit; doubts
    // are rare on ordinary values, never cleared, and raised on values that
    // cannot be proved (infinities, sums at a rounding boundary).
    std::srand(5);
    typedef void (*variant)(const float *, const double *, const float *, const double *, int, float *,
                            unsigned char *);
    std::vector<variant> variants = {two_terms_plain, two_terms};
    if (have_avx2())
        variants.push_back(two_terms_avx2);
    const float inf = std::numeric_limits<float>::infinity();
    for (int count : {1, 3, 4, 5, 64, 4001}) {
        std::vector<double> angle(count), c(count), s(count);
        std::vector<float> a(count), b(count), want(count);
        for (int j = 0; j < count; ++j) {
            angle[j] = top * std::rand() / RAND_MAX;
            a[j] = j % 97 == 5 ? inf : std::ldexp(static_cast<float>(std::rand() - RAND_MAX / 2), -(j % 31));
            b[j] = j % 89 == 7 ? -0.0f : std::ldexp(static_cast<float>(std::rand() - RAND_MAX / 2), -(j % 23));
            const float partial = static_cast<float>(0.0 + static_cast<double>(a[j]) * std::cos(angle[j]));
            want[j] = static_cast<float>(static_cast<double>(partial) + static_cast<double>(b[j]) * std::sin(angle[j]));
            const t_gainpair<double> g = poly_pair(angle[j]);
            c[j] = g.from;
            s[j] = g.to;
        }
        for (size_t v = 0; v < variants.size(); ++v) {
            std::vector<float> out(count, 99.0f);
            std::vector<unsigned char> doubt(count, 0);
            doubt[0] = 1;  // set before: stays set
            variants[v](a.data(), c.data(), b.data(), s.data(), count, out.data(), doubt.data());
            int doubted = 0;
            for (int j = 0; j < count; ++j) {
                doubted += doubt[j];
                if (std::isinf(a[j])) {
                    EXPECT_EQ(doubt[j], 1) << "variant " << v << ", " << j;
                    continue;
                }
                if (!doubt[j]) {
                    ASSERT_EQ(bits(out[j]), bits(want[j])) << "variant " << v << ", " << j << " of " << count;
                }
            }
            EXPECT_EQ(doubt[0], 1);
            EXPECT_LE(doubted, 1 + count / 97 + 1 + count / 1000) << "variant " << v << ", of " << count;
        }
    }
    // A sum at a rounding boundary: 1 + 2^-24 (half way between two floats) from 1 + 2^-24 * 1.
    const float one = 1.0f, half_unit = 0x1p-24f;
    const double g = 1.0, h = 1.0;
    float out = 0.0f;
    unsigned char doubt = 0;
    two_terms(&one, &g, &half_unit, &h, 1, &out, &doubt);
    EXPECT_EQ(doubt, 1);
}

TEST(PanLaw, SinglePairsOfEveryVariantAreTheLibrarysFloats)
{
    // Float angles up to the single-precision quarter turn (whose cosine is
    // -4.37e-8), each cos and sin in double rounded to float.
    std::vector<void (*)(const float *, int, float *, float *)> variants = {single_pairs_plain, single_pairs};
    if (have_avx2())
        variants.push_back(single_pairs_avx2);
    const float quarter = 1.5707963267948966f;
    for (int count : {1, 2, 3, 8, 9, 17, 4410}) {
        std::vector<float> angle(count);
        for (int j = 0; j < count; ++j)
            angle[j] = j == 0 ? quarter
                              : static_cast<float>((1.0 - static_cast<float>(count - j) * (1.0f / count)) * quarter);
        for (size_t v = 0; v < variants.size(); ++v) {
            std::vector<float> c(count), s(count);
            variants[v](angle.data(), count, c.data(), s.data());
            for (int j = 0; j < count; ++j) {
                ASSERT_EQ(bits(c[j]), bits(static_cast<float>(std::cos(static_cast<double>(angle[j])))))
                    << "variant " << v << ", " << j << " of " << count;
                ASSERT_EQ(bits(s[j]), bits(static_cast<float>(std::sin(static_cast<double>(angle[j])))))
                    << "variant " << v << ", " << j << " of " << count;
            }
        }
    }
}
