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
// Single precision for the table builders, while the expected values use the double pi below; the
// tolerances of 1e-6 absorb the difference.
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
    // Exact comparison is possible because fmod is exact. Infinities and NaN have no position and
    // map to 0, so the result can still be used as an index.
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
            // The extra 1e-3 * i moves v off the regular grid. It also stretches the span past one
            // length at either end, where a single step no longer suffices, hence the skip.
            const double v = i * (length / 4000.0) + 1e-3 * i;
            if (v < -length || v >= 2 * length)
                continue;
            ASSERT_EQ(wrap_position(v, length), once(v, length)) << v << " in " << length;
        }
    // Dividing by -3.7 flips the sign and shrinks v on each round, which covers both signs from
    // 1e300 down to 1e-300.
    for (double v = -1e300; std::fabs(v) > 1e-300; v /= -3.7) {
        const double w = wrap_position(v, 8192);
        // The range is half open: a result equal to the length would index one past the table.
        ASSERT_TRUE(w >= 0 && w < 8192) << v;
    }
}

TEST(WrapPositionFloat, Cases)
{
    struct Case {
        float v, length, expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0, 16384, 0},
        {16383.5f, 16384, 16383.5f},
        {16384, 16384, 0},
        {20000, 16384, 3616},
        {-0.5f, 16384, 16383.5f},
        {-16384, 16384, 0},
        {-20000, 16384, 12768},
        // Just below 0: plus the length rounds to the length itself in float.
        {-1e-4f, 16384, 0},
        {-0.001f * (16384.0f / 44100.0f), 16384, 0},  // one step of harmonic 1 at -0.001 Hz
        {-1e-30f, 32768, 0},
        {1e30f, 16384, static_cast<float>(std::fmod(1e30f, 16384.0))},
        {-1e30f, 16384, 0},  // a multiple of the length
        {inf, 16384, 0},
        {-inf, 16384, 0},
        {std::numeric_limits<float>::quiet_NaN(), 16384, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vantorel::wrap_position_float(c.v, c.length), c.expected) << c.v << " in " << c.length;
}

TEST(WrapPositionFloat, MatchesOneFloatStepWithinALength)
{
    // One float addition or subtraction of the length, except where a
    // negative position plus the length rounds up to the length: that is 0.
    for (float length : {16384.0f, 32768.0f, 5.5f})
        for (int i = -40000; i < 80000; ++i) {
            const float v = static_cast<float>(i) * (length / 40000.0f) + 1e-5f * static_cast<float>(i % 7);
            if (v < -length || v >= 2 * length)
                continue;
            float once = v >= length ? v - length : v < 0 ? v + length : v;
            if (once == length)
                once = 0.0f;
            const float w = vantorel::wrap_position_float(v, length);
            ASSERT_EQ(w, once) << v << " in " << length;
            ASSERT_TRUE(w >= 0.0f && w < length) << v;
        }
}

TEST(WrapIndex, TruncatesTowardZeroThenWraps)
{
    struct Case {
        double v;
        int length, expected;
    };
    // Truncation comes first, so -0.5 becomes 0 and not 7, while -1.5 becomes -1 and wraps to 7.
    // 1e10 and 3e9 exceed a 32-bit int, so they must be reduced before the conversion.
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

TEST(WrapPositionFloat, MatchesTheLoopFarOut)
{
    // Positions up to eight lengths either side (beyond one length fmod
    // reduces), on a grid with fractions and values just beside the
    // multiples of the length; and the sweep of an LFO table of 65536
    // entries at -0.001 Hz, whose phase rounds up to 65536.
    EXPECT_EQ(vantorel::wrap_position_float(-0.001f * (65536.0f / 44100.0f), 65536.0f), 0.0f);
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
    // The index is the harmonic number: a constant 0.25, the fundamental at 1, nothing at 2, and
    // -0.5 at three times the fundamental.
    const float amplitudes[] = {0.25f, 1.0f, 0.0f, -0.5f};
    std::vector<float> t(n, 9.0f);
    vantorel::harmonic_table(t.data(), n, amplitudes, 4, two_pi);
    EXPECT_EQ(t[0], 0.25f);
    for (int i = 1; i < n; ++i) {
        const double a = 2 * pi * i / n;
        EXPECT_NEAR(t[i], 0.25 + std::sin(a) - 0.5 * std::sin(3 * a), 1e-6) << i;
    }
    std::vector<float> kept(n, 9.0f);
    // With a count of 0 the buffer keeps its old contents rather than being cleared.
    vantorel::harmonic_table(kept.data(), n, amplitudes, 0, two_pi);
    EXPECT_EQ(kept, std::vector<float>(n, 9.0f));
}

TEST(PhasedTable, PhasesInCycles)
{
    const int n = 64;
    const float amplitudes[] = {0.0f, 1.0f, 0.5f};
    // A quarter cycle turns the first sine into a cosine and half a cycle negates the second
    // harmonic, which gives the formula below.
    const float phases[] = {0.75f, 0.25f, 0.5f};  // phases[0] is not used
    std::vector<float> t(n);
    vantorel::phased_table(t.data(), n, amplitudes, phases, 3, two_pi);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * pi * i / n;
        EXPECT_NEAR(t[i], std::cos(a) - 0.5 * std::sin(2 * a), 1e-6) << i;
    }
}

TEST(SinePeriod, BothSizes)
{
    for (int bits : {14, 15}) {
        const int n = 1 << bits;
        std::vector<float> t(n, 9.0f);
        vantorel::sine_period(t.data(), bits);
        EXPECT_EQ(t[0], 0.0f);
        EXPECT_EQ(t[n / 4], 1.0f);
        EXPECT_EQ(t[3 * n / 4], -1.0f);
        EXPECT_LT(std::fabs(t[n / 2]), 1e-10f);  // 6.2831853072 is not quite 2pi
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(t[i], std::sin(2 * pi * i / n), 6e-8) << i << " of " << n;
        // The fraction in single precision, the angle and the sine in double.
        EXPECT_EQ(t[1234], static_cast<float>(std::sin(static_cast<double>(1234.0f / n) * 6.2831853072)));
    }
}

TEST(Normalise, PeakBecomesOneAndAllZeroIsLeftAlone)
{
    std::vector<float> t = {0.5f, -2.0f, 1.0f, 0.0f};
    // Returns the largest magnitude, here 2 from the negative entry, and divides by it with signs
    // kept. Division by 2 is exact, so the results can be compared with ==.
    EXPECT_EQ(vantorel::normalise(t.data(), 4), 2.0f);
    EXPECT_EQ(t, (std::vector<float>{0.25f, -1.0f, 0.5f, 0.0f}));
    std::vector<float> zero(4, 0.0f);
    // A zero peak can't be a divisor: 0/0 would fill the table with NaN.
    EXPECT_EQ(vantorel::normalise(zero.data(), 4), 0.0f);
    EXPECT_EQ(zero, std::vector<float>(4, 0.0f));
}
