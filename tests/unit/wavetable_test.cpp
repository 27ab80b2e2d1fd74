// Wavetable builds and the bounded position wraps, against plain references.
#include "wavetable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using vantorel::wrap_index;
using vantorel::wrap_position;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr float two_pi = 6.2831855f;
constexpr double pi = 3.14159265358979323846;

float inf_f() { return std::numeric_limits<float>::infinity(); }

// One subtraction or addition of the length: the wrap for positions within
// one length of the table.
double once(double v, double length) { return v >= length ? v - length : v < 0 ? v + length : v; }

}  // namespace

TEST(WrapPosition, Cases)
{
    struct Case {
        double v, length, expected;
    };
    const Case cases[] = {
        {0, 8, 0},
        {7.5, 8, 7.5},
        {8, 8, 0},
        {15.25, 8, 7.25},
        {-0.5, 8, 7.5},
        {-8, 8, 0},
        {-8.25, 8, 7.75},
        {1e30, 1000, std::fmod(1e30, 1000)},
        {-1e30, 1000, 1000 + std::fmod(-1e30, 1000)},
        {-1e30, 8192, 0},  // a multiple of the length
        {1.7e308, 1048576, std::fmod(1.7e308, 1048576)},
        {infinity, 8192, 0},
        {-infinity, 8192, 0},
        {not_a_number, 8192, 0},
        // Just below 0: v + length rounds to the length itself.
        {-1e-20, 8192, 0},
        {-1e-300, 4, 0},
        {-std::numeric_limits<double>::denorm_min(), 4, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wrap_position(c.v, c.length), c.expected) << c.v << " in " << c.length;
}

TEST(WrapPosition, MatchesOneStepWithinALengthAndStaysInRange)
{
    const double lengths[] = {4, 1000, 8192, 1048576};
    for (double length : lengths)
        for (int i = -4000; i < 8000; ++i) {
            const double v = i * (length / 4000.0) + 1e-3 * i;
            if (v < -length || v >= 2 * length)
                continue;
            ASSERT_EQ(wrap_position(v, length), once(v, length)) << v << " in " << length;
        }
    for (double v = -1e300; std::fabs(v) > 1e-300; v /= -3.7) {
        const double w = wrap_position(v, 8192);
        ASSERT_TRUE(w >= 0 && w < 8192) << v;
    }
}

TEST(WrapIndex, TruncatesTowardZeroThenWraps)
{
    struct Case {
        double v;
        int length, expected;
    };
    const Case cases[] = {
        {0, 8, 0},    {7.99, 8, 7},   {8, 8, 0},        {8.9, 8, 0},     {-0.5, 8, 0},
        {-1, 8, 7},   {-1.5, 8, 7},   {-8.5, 8, 0},     {-9, 8, 7},      {-1e-20, 8192, 0},
        {1e10, 8192, static_cast<int>(std::fmod(1e10, 8192))}, {8.192e9, 8192, 0},
        {3e9, 1048576, static_cast<int>(std::fmod(3e9, 1048576))},
        {infinity, 8, 0},  {-infinity, 8, 0},   {not_a_number, 8, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wrap_index(c.v, c.length), c.expected) << c.v << " in " << c.length;
}

// The wrap of a float position as a loop: subtract the length while v >= it,
// add it while v < 0, in float; then a result equal to the length (a tiny
// negative position rounded up) is 0. Only for positions a few lengths away.
float stepped(float v, float length)
{
    while (v >= length)
        v -= length;
    while (v < 0.0f)
        v += length;
    return v == length ? 0.0f : v;
}

TEST(WrapPositionFloat, Cases)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v, length, expected;
    };
    const Case cases[] = {
        {0, 65536, 0},
        {65535.99f, 65536, 65535.99f},
        {65536, 65536, 0},
        {70000.5f, 65536, 4464.5f},
        {-0.5f, 65536, 65535.5f},
        // Just below 0: v + 65536 rounds to 65536.0 in float, which is 0.
        {-0.001486f, 65536, 0},
        {-0.00390625f, 65536, 65535.99609375f},  // one step of the float grid below 65536: kept
        {-65536, 65536, 0},
        {-131072, 65536, 0},
        {-65536.5f, 65536, 65535.5f},
        {1e20f, 65536, std::fmod(1e20f, 65536.0f)},
        {-1e20f, 65536, 0},  // a multiple of the length
        {-123456789.0f, 65536, 13032},  // the float -123456792 = -1884 * 65536 + 13032
        {3e38f, 65536, std::fmod(3e38f, 65536.0f)},
        {inf, 65536, 0},
        {-inf, 65536, 0},
        {std::numeric_limits<float>::quiet_NaN(), 65536, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vantorel::wrap_position_float(c.v, c.length), c.expected) << c.v << " in " << c.length;
}

TEST(WrapPositionFloat, MatchesTheLoopAndStaysInRange)
{
    // Positions up to eight lengths either side, on a grid with fractions
    // and values just beside the multiples of the length.
    for (float length : {1.0f, 100.0f, 65536.0f}) {
        for (int i = -8000; i <= 8000; ++i) {
            const float base = static_cast<float>(i) * (length / 1000.0f);
            for (float v : {base, std::nextafter(base, -inf_f()), std::nextafter(base, inf_f())}) {
                const float w = vantorel::wrap_position_float(v, length);
                ASSERT_EQ(w, stepped(v, length)) << v << " in " << length;
                ASSERT_TRUE(w >= 0.0f && w < length) << v << " in " << length;
            }
        }
    }
    for (float v = 3e38f; std::fabs(v) > 1e-38f; v /= -3.7f) {
        const float w = vantorel::wrap_position_float(v, 65536.0f);
        ASSERT_TRUE(w >= 0.0f && w < 65536.0f) << v;
    }
}

TEST(HarmonicTable, SumsHarmonicsAndKeepsDcAtPointZero)
{
    const int n = 64;
    const float amplitudes[] = {0.25f, 1.0f, 0.0f, -0.5f};
    std::vector<float> t(n, 9.0f);
    vantorel::harmonic_table(t.data(), n, amplitudes, 4, two_pi);
    EXPECT_EQ(t[0], 0.25f);
    for (int i = 1; i < n; ++i) {
        const double a = 2 * pi * i / n;
        EXPECT_NEAR(t[i], 0.25 + std::sin(a) - 0.5 * std::sin(3 * a), 1e-6) << i;
    }
    std::vector<float> kept(n, 9.0f);
    vantorel::harmonic_table(kept.data(), n, amplitudes, 0, two_pi);
    EXPECT_EQ(kept, std::vector<float>(n, 9.0f));
}

TEST(PhasedTable, PhasesInCycles)
{
    const int n = 64;
    const float amplitudes[] = {0.0f, 1.0f, 0.5f};
    const float phases[] = {0.75f, 0.25f, 0.5f};  // phases[0] is not used
    std::vector<float> t(n);
    vantorel::phased_table(t.data(), n, amplitudes, phases, 3, two_pi);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * pi * i / n;
        EXPECT_NEAR(t[i], std::cos(a) - 0.5 * std::sin(2 * a), 1e-6) << i;
    }
}

TEST(Normalise, PeakBecomesOneAndAllZeroIsLeftAlone)
{
    std::vector<float> t = {0.5f, -2.0f, 1.0f, 0.0f};
    EXPECT_EQ(vantorel::normalise(t.data(), 4), 2.0f);
    EXPECT_EQ(t, (std::vector<float>{0.25f, -1.0f, 0.5f, 0.0f}));
    std::vector<float> zero(4, 0.0f);
    EXPECT_EQ(vantorel::normalise(zero.data(), 4), 0.0f);
    EXPECT_EQ(zero, std::vector<float>(4, 0.0f));
}
