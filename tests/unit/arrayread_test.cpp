// Array reads and the release of voices outside a re-attached array, on
// small arrays of host-like words whose values are worked by hand.
#include "arrayread.h"

#include <gtest/gtest.h>

#include "fixtures.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace vantorel;
using vt::bits;

// A host array word: the readers take its w_float.
struct Word {
    float w_float;
    void *other;
};

std::vector<Word> words(const std::vector<float> &v)
{
    std::vector<Word> w;
    for (float f : v)
        w.push_back({f, nullptr});
    return w;
}

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_d = std::numeric_limits<double>::infinity();

}  // namespace

TEST(ReadLinear, DirectionRule)
{
    const std::vector<Word> s = words({0, 10, 20, 40});
    struct Case {
        float phase;
        bool forward;
        float expected;
    };
    const Case cases[] = {
        {0.0f, true, 0},    {1.5f, true, 15},  {2.25f, true, 25},
        {3.0f, true, 40},   {3.75f, true, 40},  // the last frame alone
        {0.0f, false, 0},   {0.5f, false, 0},   // frame 0 alone
        {1.0f, false, 0},   {1.5f, false, 5},   {3.5f, false, 30},  // the pair below
    };
    for (const Case &c : cases)
        EXPECT_EQ(read_linear(s.data(), 4, c.phase, c.forward), c.expected)
            << c.phase << (c.forward ? " forward" : " backward");
    // Plain floats read the same way.
    const float plain[] = {0, 10, 20, 40};
    EXPECT_EQ(read_linear(plain, 4, 2.25f, true), 25.0f);
}

TEST(ReadLinear, InterpolatesInSinglePrecision)
{
    const std::vector<Word> s = words({0.1f, 0.7f});
    const float f = 0.3f;
    EXPECT_EQ(bits(read_linear(s.data(), 2, f, true)), bits(0.1f + f * (0.7f - 0.1f)));
    EXPECT_NEAR(read_linear(s.data(), 2, f, true), 0.1 + 0.3 * 0.6, 1e-7);
}

TEST(ReadLinearInner, InterpolatesInsideAndHoldsTheEnds)
{
    const std::vector<Word> s = words({10, 20, 40, 80});
    struct Case {
        float position;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 10}, {0.5f, 10},   // frame 0 is read alone
        {1.0f, 20}, {1.25f, 25},  // 20 + 0.25 * 20
        {2.5f, 60}, {3.0f, 80},
        {3.75f, 80},              // the last frame alone: never past the array
    };
    for (const Case &c : cases)
        EXPECT_EQ(read_linear_inner(s.data(), 4, c.position), c.expected) << c.position;
    const std::vector<float> one = {7};
    EXPECT_EQ(read_linear_inner(one.data(), 1, 0.5f), 7.0f);
}

TEST(Read4Point, ReproducesCubicsAndClampsLikeTabread4)
{
    // Samples of k^3 - 2k: a 4-point read is exact on a cubic (to the rounding
    // of its 1/6), anywhere between frame 1 and frame 6.
    std::vector<float> v;
    for (int k = 0; k < 8; ++k)
        v.push_back(static_cast<float>(k * k * k - 2 * k));
    const std::vector<Word> s = words(v);
    for (double p = 1.0; p <= 5.875; p += 0.125)
        ASSERT_NEAR(read_4point(s.data(), 8, p), p * p * p - 2 * p, 2e-4 * (1 + p * p * p)) << p;
    struct Case {
        double position;
        float expected;
    };
    const Case cases[] = {
        {2.0, 4},          {3.0, 21},       // whole positions read the frame itself
        {1.0, -1},         {0.5, -1},        // below 1: frame 1
        {0.0, -1},         {-7.0, -1},       {nan_d, -1}, {-inf_d, -1},
        {5.0, 115},                          // the last whole position that interpolates
        // Beyond frames - 3: frame frames - 2.
        {6.0, 204},        {7.0, 204},       {1e30, 204}, {inf_d, 204},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read_4point(s.data(), 8, c.position), c.expected) << c.position;
}

TEST(Read4Point, TheHostsFormulaAndTooShortArrays)
{
    // a, b, c, d = 1, 2, 4, 8 at f = 0.5: b + f ((c - b) - (1 - f)/6 ((d - a - 3 (c - b)) f + (d + 2a - 3b)))
    // = 2 + 0.5 (2 - 0.0833 (0.5 + 4)) with 0.1666667f and 1 - f in double.
    const std::vector<Word> s = words({1, 2, 4, 8});
    const double expected = 2.0 + 0.5 * (2.0 - static_cast<double>(0.1666667f) * 0.5 * (1.0 * 0.5 + 4.0));
    EXPECT_EQ(read_4point(s.data(), 4, 1.5), static_cast<float>(expected));
    EXPECT_NEAR(read_4point(s.data(), 4, 1.5), 2.8125, 1e-6);  // the cubic through the four points
    for (int frames = 0; frames < 4; ++frames)
        EXPECT_EQ(read_4point(s.data(), frames, 1.5), 0.0f) << frames;
}

TEST(ReleaseOutside, FreesSoundingVoicesTheArrayNoLongerHolds)
{
    struct Voice {
        float phase;
        bool sounding;
        int released;
    };
    std::vector<Voice> voices = {
        {0.0f, true, 0},  {3.9f, true, 0},  {4.0f, true, 0},      {-0.5f, true, 0},
        {nan_f, true, 0}, {9.0f, false, 0}, {1e30f, true, 0},     {-0.0f, true, 0},
    };
    const int n = release_outside(
        voices.data(), static_cast<int>(voices.size()), 4, [](const Voice &v) { return v.sounding; },
        [](const Voice &v) { return v.phase; },
        [](Voice &v) {
            v.sounding = false;
            ++v.released;
        });
    EXPECT_EQ(n, 4);
    const int expected[] = {0, 0, 1, 1, 1, 0, 1, 0};
    for (size_t i = 0; i < voices.size(); ++i)
        EXPECT_EQ(voices[i].released, expected[i]) << "voice " << i;
    // An array gone to 0 frames frees every sounding voice.
    EXPECT_EQ(release_outside(
                  voices.data(), static_cast<int>(voices.size()), 0, [](const Voice &v) { return v.sounding; },
                  [](const Voice &v) { return v.phase; }, [](Voice &v) { v.sounding = false; }),
              3);
    EXPECT_TRUE(inside_array(3.5, 4));
    EXPECT_FALSE(inside_array(4.0, 4));
    EXPECT_FALSE(inside_array(nan_d, 4));
}
