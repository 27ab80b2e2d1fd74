// Gain pairs, fade_through and the in-place range fades, on worked numbers.
// Each law is checked twice: bit for bit against a plain model of its
// rounding (each user's own, which its outputs depend on), and against the
// ideal law (1 - x, x or cos, sin of x pi/2) within float accuracy.
#include "fades.h"

#include <gtest/gtest.h>

#include "float_bits.h"

#include <cmath>
#include <vector>

namespace {

using namespace vantorel;
using floats = std::vector<float>;

constexpr double pi = 3.14159265358979323846;

// A host array word: the kernels read its w_float.
struct Word {
    float w_float;
    void *other;
};

std::vector<Word> words(const floats &v)
{
    std::vector<Word> w;
    for (float f : v)
        w.push_back({f, nullptr});
    return w;
}

floats values(const std::vector<Word> &w)
{
    floats v;
    for (const Word &x : w)
        v.push_back(x.w_float);
    return v;
}

}  // namespace

TEST(GainPairs, WorkedNumbers)
{
    struct Case {
        const char *what;
        t_gainpair<float> pair;
        uint32_t from, to;  // bit patterns
    };
    const Case cases[] = {
        {"linear 0.25", linear_pair(0.25f), bits(0.75f), bits(0.25f)},
        {"linear remaining 0.25", linear_pair_remaining(0.25f), bits(0.25f), bits(0.75f)},
        // Step 1 of a fade of 2: the angle 0.5 * 1.5707963268 rounds to 0x3f490fdb,
        // whose cosine and sine in double both round to 0x3f3504f3 = sqrt(1/2) in float.
        {"equal power, half way", equal_power_law()(1, 0.5f), 0x3f3504f3, 0x3f3504f3},
        // Steps 1 and 3 of a fade of 4: cos(3/4 of the turn) is one unit below sin(1/4).
        {"equal power, step 1 of 4", equal_power_law()(1, 0.25f), 0x3f6c835e, 0x3ec3ef16},
        {"equal power, step 3 of 4", equal_power_law()(3, 0.25f), 0x3ec3ef15, 0x3f6c835e},
        {"equal power, step 0", equal_power_law()(0, 0.25f), bits(1.0f), bits(0.0f)},
        {"linear law, step 3 of 4", linear_law()(3, 0.25f), bits(0.25f), bits(0.75f)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bits(c.pair.from), c.from) << c.what;
        EXPECT_EQ(bits(c.pair.to), c.to) << c.what;
    }
    EXPECT_EQ(bits(quarter_angle(0.5f)), 0x3f490fdbu);
    // Step 0 stays exactly {1, 0} even with a reciprocal length that is not finite.
    const t_gainpair<float> start = equal_power_law()(0, INFINITY);
    EXPECT_EQ(start.from, 1.0f);
    EXPECT_EQ(start.to, 0.0f);
}

TEST(GainPairs, EachRoundingAgainstItsModelAndTheIdealLaw)
{
    for (int i = 0; i <= 4096; ++i) {
        const float x = static_cast<float>(i) / 4096.0f;
        const double ideal_from = std::cos(x * pi / 2), ideal_to = std::sin(x * pi / 2);

        const t_gainpair<float> lin = linear_pair(x);
        EXPECT_EQ(bits(lin.from), bits(1.0f - x));
        EXPECT_EQ(lin.to, x);

        // The swaps: angle rounded to float, cosine and sine in double, rounded.
        const float theta = static_cast<float>(static_cast<double>(x) * 1.5707963268);
        const t_gainpair<float> swap = to_single(equal_power_pair(static_cast<double>(theta)));
        ASSERT_EQ(bits(swap.from), bits(static_cast<float>(std::cos(static_cast<double>(theta))))) << x;
        ASSERT_EQ(bits(swap.to), bits(static_cast<float>(std::sin(static_cast<double>(theta))))) << x;
        ASSERT_NEAR(swap.from, ideal_from, 2e-7) << x;
        ASSERT_NEAR(swap.to, ideal_to, 2e-7) << x;

        // prismoid~'s power fade: the same angle, cosine and sine in float.
        const t_gainpair<float> single = equal_power_pair_single(quarter_angle(x));
        ASSERT_EQ(bits(single.from), bits(std::cos(theta))) << x;
        ASSERT_EQ(bits(single.to), bits(std::sin(theta))) << x;
        ASSERT_NEAR(single.from, ideal_from, 2e-7) << x;
        ASSERT_NEAR(single.to, ideal_to, 2e-7) << x;

        // The angle in double, never rounded: within half a float unit of the law.
        const t_gainpair<double> exact = equal_power_pair(x * quarter_turn);
        ASSERT_NEAR(exact.from, ideal_from, 1e-10) << x;
        ASSERT_NEAR(exact.to, ideal_to, 1e-10) << x;
        // Equal power: the squares add to 1.
        ASSERT_NEAR(swap.from * swap.from + swap.to * swap.to, 1.0, 3e-7) << x;
    }
}

TEST(GainPairs, CrossfadeInThePairsPrecision)
{
    const t_gainpair<float> g = linear_pair(0.25f);
    EXPECT_EQ(crossfade(g, 8.0f, 4.0f), 7.0f);  // 8 * 0.75 + 4 * 0.25
    // In double nothing is rounded to float before the end.
    const t_gainpair<double> d = {0.1, 0.2};
    EXPECT_EQ(crossfade(d, 1.0, 1.0), 0.1 + 0.2);
    EXPECT_NE(static_cast<double>(crossfade(to_single(d), 1.0f, 1.0f)), 0.1 + 0.2);
}

TEST(FadeThrough, WorkedBlocks)
{
    struct Case {
        const char *what;
        floats dst, other;
        float fade;
        bool equal_power;
        floats expected;
    };
    const float h = from_bits(0x3f3504f3);  // the half-way equal-power gain
    const Case cases[] = {
        // Step 1 of 2 is half way; the middle is other's; the tail fades back
        // from other to dst: 16 * 0.5 + 6 * 0.5 at its second step.
        {"linear, fade 2", {1, 2, 3, 4, 5, 6}, {11, 12, 13, 14, 15, 16}, 2.0f, false, {1, 7, 13, 14, 15, 11}},
        {"equal power, fade 2", {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, 2.0f, true, {0, h, 1, 1, 1, h}},
        // A fractional fade: the first pass writes steps 0, 1 and 2 (i < 2.5),
        // the middle (from trunc 2.5 while i < 5.5) overwrites step 2, and the
        // tail (from trunc 5.5) starts on the middle's sample 5.
        {"linear, fade 2.5", {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, 2.5f, false,
         {0, 0.4f, 1, 1, 1, 1, 1.0f - 0.4f, 1.0f - 2.0f * 0.4f}},
        // A fade longer than the block is shortened to it: the tail fades back over the whole block.
        {"linear, fade 10 on 4", {0, 0, 0, 0}, {1, 1, 1, 1}, 10.0f, false, {1, 0.8125f, 0.75f, 0.8125f}},
        // No fade: the block becomes other's.
        {"fade 0", {1, 2, 3}, {7, 8, 9}, 0.0f, false, {7, 8, 9}},
        {"fade NaN", {1, 2, 3}, {7, 8, 9}, NAN, true, {7, 8, 9}},
        // Below one frame: the middle starts at once and overwrites step 0.
        {"fade below a frame", {0, 0, 0, 0}, {1, 1, 1, 1}, 0.5f, false, {1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        floats dst = c.dst;
        if (c.equal_power)
            fade_through(dst.data(), c.other.data(), static_cast<int>(dst.size()), c.fade, equal_power_law());
        else
            fade_through(dst.data(), c.other.data(), static_cast<int>(dst.size()), c.fade, linear_law());
        ASSERT_EQ(dst.size(), c.expected.size());
        for (size_t i = 0; i < dst.size(); ++i)
            EXPECT_EQ(bits(dst[i]), bits(c.expected[i])) << c.what << " sample " << i;
    }
}

TEST(FadeThrough, HostWordsAndOverlappingBlocks)
{
    // Blocks of 4 at 2 (faded) and 0 (other) of one array, a 1-frame fade:
    // step 0 keeps sample 2; the middle copies samples 1 and 2 into 3 and 4;
    // the tail's step 0 then takes other's sample 3, which the middle has
    // just rewritten to 2.
    std::vector<Word> w = words({1, 2, 3, 4, 5, 6});
    fade_through(w.data() + 2, w.data(), 4, 1.0f, linear_law());
    EXPECT_EQ(values(w), (floats{1, 2, 3, 2, 3, 2}));
}

TEST(RangeFades, WorkedNumbers)
{
    struct Case {
        floats in;
        long n;
        bool out;
        floats expected;
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, 4, false, {0, 0.25f, 0.5f, 0.75f}},
        {{1, 1, 1, 1}, 4, true, {0.75f, 0.5f, 0.25f, 0}},
        {{2, 2, 2, 2}, 2, false, {0, 1, 2, 2}},
        {{2, 2, 2, 2}, 2, true, {1, 0, 2, 2}},
        {{3, 3}, 0, false, {3, 3}},
        {{3, 3}, -5, true, {3, 3}},
        // 1/3 in float, times k, times the sample.
        {{3, 3, 3}, 3, false, {0, 3.0f * (1.0f / 3.0f), 3.0f * (2.0f * (1.0f / 3.0f))}},
    };
    for (const Case &c : cases) {
        floats plain = c.in;
        std::vector<Word> host = words(c.in);
        if (c.out) {
            fade_out_range(plain.data(), c.n);
            fade_out_range(host.data(), c.n);
        } else {
            fade_in_range(plain.data(), c.n);
            fade_in_range(host.data(), c.n);
        }
        EXPECT_EQ(plain, c.expected) << c.n << (c.out ? " out" : " in");
        EXPECT_EQ(values(host), c.expected) << c.n << (c.out ? " out" : " in");
    }
}

TEST(RangeFades, FollowTheRampLaw)
{
    const long n = 1000;
    floats ones(n, 1.0f);
    fade_in_range(ones.data(), n);
    for (long k = 0; k < n; ++k)
        ASSERT_NEAR(ones[k], static_cast<double>(k) / n, 1e-7) << k;
}

TEST(OutputPair, LowerOutputAndThePairOfTheFraction)
{
    struct Case {
        double position;
        double quarter;
        int lower;
        double from, to;  // cos and sin of the fraction's angle
    };
    const Case cases[] = {
        {0.0, exact_quarter_turn, 0, 1.0, 0.0},
        {3.0, panner_quarter_turn, 3, 1.0, 0.0},
        {2.5, exact_quarter_turn, 2, 0.70710678118654757, 0.70710678118654746},
        {2.25, exact_quarter_turn, 2, 0.92387953251128674, 0.38268343236508978},
        {1023.5, exact_quarter_turn, 1023, 0.70710678118654757, 0.70710678118654746},
        // Just below a whole output: the lower one, almost all on the next.
        {2.9999999999999996, exact_quarter_turn, 2, 7.273661547324616e-16, 1.0},
    };
    for (const Case &c : cases) {
        const t_outputpair g = output_pair(c.position, c.quarter);
        EXPECT_EQ(g.lower, c.lower) << c.position;
        EXPECT_NEAR(g.gains.from, c.from, 1e-16) << c.position;
        EXPECT_NEAR(g.gains.to, c.to, 1e-16) << c.position;
    }
    // The two quarter turns differ in the last places: pi/2 to full precision, and the panners' shorter one.
    EXPECT_EQ(exact_quarter_turn, 3.14159265358979323846 / 2);
    EXPECT_LT(panner_quarter_turn, exact_quarter_turn);
    EXPECT_NEAR(panner_quarter_turn, exact_quarter_turn, 2e-15);
}
