// Delay lines: whole and interpolated reads across the wrap, the two clamp
// rules (NaN included), the feedback clamp, the flushing write and the
// one-pole filter's single-precision sums, and the swept tap of a flanger.
#include "delayline.h"

#include <gtest/gtest.h>

#include "float_bits.h"

#include <cmath>
#include <limits>
#include <vector>

TEST(DelayLine, TapsReadWhatWasPushedThatManyPushesAgo)
{
    std::vector<float> memory(5, 99.0f);
    vantorel::delay_line d;
    vantorel::delay_init(d, memory.data(), 5);
    EXPECT_EQ(memory, std::vector<float>(5, 0.0f));
    for (int n = 1; n <= 13; ++n) {
        vantorel::delay_push(d, static_cast<float>(n));
        for (int delay = 1; delay <= 5; ++delay)
            EXPECT_EQ(vantorel::delay_tap(d, delay), n - delay + 1 > 0 ? static_cast<float>(n - delay + 1) : 0.0f)
                << n << " " << delay;
    }
}

TEST(DelayLine, FractionalReadsInterpolateBetweenNeighbours)
{
    std::vector<float> memory(8);
    vantorel::delay_line d;
    vantorel::delay_init(d, memory.data(), 8);
    for (int n = 0; n < 19; ++n)
        vantorel::delay_push(d, static_cast<float>(n * n));
    // The last push was 18^2; delay 2.25 lies between 17^2 (delay 2) and 16^2 (delay 3).
    EXPECT_EQ(vantorel::delay_read(d, 2.25), 289.0f + 0.25f * (256.0f - 289.0f));
    EXPECT_EQ(vantorel::delay_read(d, 1.0), 324.0f);
    EXPECT_EQ(vantorel::delay_read(d, 7.0), static_cast<float>(12 * 12));
    EXPECT_EQ(vantorel::delay_read(d, 6.5), 0.5f * (13.0f * 13.0f + 12.0f * 12.0f));
}

TEST(DelayLine, ClampKeepsDelaysInsideTheLine)
{
    EXPECT_EQ(vantorel::delay_clamp(0.2, 8), 1.0);
    EXPECT_EQ(vantorel::delay_clamp(-3.0, 8), 1.0);
    EXPECT_EQ(vantorel::delay_clamp(std::nan(""), 8), 1.0);
    EXPECT_EQ(vantorel::delay_clamp(5.5, 8), 5.5);
    EXPECT_EQ(vantorel::delay_clamp(7.5, 8), 7.0);
    EXPECT_EQ(vantorel::delay_clamp(HUGE_VAL, 8), 7.0);
}

namespace {

using namespace vantorel;
using floats = std::vector<float>;

struct Word {
    float w_float;
    void *other;
};

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_value = std::numeric_limits<float>::infinity();

}  // namespace

TEST(DelayLine, ClampRules)
{
    struct Case {
        float d;
        int len;
        float closed, open;
    };
    const Case cases[] = {
        {0.0f, 10, 1.0f, 1.0f},
        {-5.0f, 10, 1.0f, 1.0f},
        {0.5f, 10, 1.0f, 1.0f},
        {nan_value, 10, 1.0f, 1.0f},
        {-inf_value, 10, 1.0f, 1.0f},
        {2.25f, 10, 2.25f, 2.25f},
        {9.0f, 10, 9.0f, 9.0f},
        // Between len - 1 and len: only the open rule keeps it.
        {9.5f, 10, 9.0f, 9.5f},
        {10.0f, 10, 9.0f, 9.0f},
        {1e30f, 10, 9.0f, 9.0f},
        {inf_value, 10, 9.0f, 9.0f},
        // The upper rule wins on short lines.
        {nan_value, 1, 0.0f, 0.0f},
        {1.0f, 1, 0.0f, 0.0f},
        {1.5f, 2, 1.0f, 1.5f},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(delay_clamp(c.d, c.len, delay_upper_closed), c.closed) << c.d << " in " << c.len;
        EXPECT_EQ(delay_clamp(c.d, c.len, delay_upper_open), c.open) << c.d << " in " << c.len;
    }
}

TEST(DelayLine, FeedbackClamp)
{
    const float g[] = {1.5f, -1.5f, 0.99f, -0.99f, 0.5f, 0.990001f, inf_value, -inf_value};
    const float protected_g[] = {0.99f, -0.99f, 0.99f, -0.99f, 0.5f, 0.99f, 0.99f, -0.99f};
    for (size_t i = 0; i < sizeof g / sizeof g[0]; ++i) {
        EXPECT_EQ(feedback_clamp(g[i], false), g[i]);
        EXPECT_EQ(feedback_clamp(g[i], true), protected_g[i]) << g[i];
    }
    // 0.99f lies just above 0.99: compared in double it is clamped, to itself.
    EXPECT_EQ(bits(feedback_clamp(0.99f, true)), bits(0.99f));
}

TEST(DelayLine, TapsAcrossTheSeam)
{
    // s[k] = 10 k on a ring of 5; w = 1 is the slot about to be written.
    const floats s = {0, 10, 20, 30, 40};
    struct Case {
        int w;
        float d;
        bool interpolate;
        float expected;
    };
    const Case cases[] = {
        {1, 1.0f, false, 0},       // one back
        {1, 2.0f, false, 40},      // across the seam
        {1, 4.0f, false, 20},
        {1, 2.9f, false, 40},      // the whole part alone
        {3, 2.25f, true, 7.5f},    // 10 + (0 - 10) * 0.25
        {1, 1.25f, true, 10.0f},   // 0 + (40 - 0) * 0.25: the older neighbour wraps
        {0, 4.5f, true, 5.0f},     // r = 1, r2 = 0
        {0, 0.0f, false, 0.0f},    // d = 0 reads the slot about to be written
    };
    for (const Case &c : cases)
        EXPECT_EQ(ring_read(s.data(), 5, c.w, c.d, c.interpolate), c.expected) << c.w << " " << c.d;

    // Host words: the same reads, only w_float touched.
    std::vector<Word> words;
    for (float v : s)
        words.push_back(Word{v, nullptr});
    EXPECT_EQ(ring_read(words.data(), 5, 3, 2.25f, true), 7.5f);
    EXPECT_EQ(ring_read(words.data(), 1, 0, 0.0f, true), 0.0f);
}

TEST(DelayLine, NextWraps)
{
    EXPECT_EQ(delay_next(0, 3), 1);
    EXPECT_EQ(delay_next(2, 3), 0);
    EXPECT_EQ(delay_next(0, 1), 0);
}

TEST(DelayLine, WritesFlushTinyValues)
{
    floats s = {7, 7, 7};
    delay_write(s.data(), 0, 1e-21f);
    delay_write(s.data(), 1, -1e-25f);
    delay_write(s.data(), 2, 2e-20f);
    EXPECT_EQ(s, (floats{0, 0, 2e-20f}));
    EXPECT_EQ(bits(s[1]), 0u);  // exactly +0
    std::vector<Word> words(2, Word{7, &s});
    delay_write(words.data(), 1, 0.5f);
    EXPECT_EQ(words[1].w_float, 0.5f);
    EXPECT_EQ(words[1].other, &s);  // only the float of the word
}

TEST(DelayLine, OnePoleStepIsSummedInSinglePrecision)
{
    // coef 0.5 on a unit step: (1 + 0.5 y) / 1.5, the sum rounded to float first.
    t_onepole f;
    onepole_init(f, 0.5f);
    const uint32_t expected[] = {bits(0.666666687f), bits(0.888888896f), bits(0.962962925f)};
    float model = 0.0f;
    for (int k = 0; k < 40; ++k) {
        const float y = onepole_step(f, 1.0f);
        const float sum = 1.0f + 0.5f * model;
        model = static_cast<float>(static_cast<double>(sum) * (1.0 / 1.5));
        ASSERT_EQ(bits(y), bits(model)) << k;
        if (k < 3) {
            EXPECT_EQ(bits(y), expected[k]) << k;
        }
    }
    EXPECT_NEAR(model, 1.0f, 1e-6f);

    // coef 0 passes the input; a new coef keeps the state.
    onepole_set_coef(f, 0.0f);
    EXPECT_EQ(onepole_step(f, 0.25f), 0.25f);
    EXPECT_EQ(f.state, 0.25f);
}

TEST(DelayLine, OnePoleUsableCoefficientsAndFlush)
{
    EXPECT_TRUE(onepole_usable(0.5f));
    EXPECT_TRUE(onepole_usable(-0.999f));
    EXPECT_FALSE(onepole_usable(-1.0f));
    EXPECT_FALSE(onepole_usable(nan_value));
    EXPECT_FALSE(onepole_usable(inf_value));
    EXPECT_FALSE(onepole_usable(-inf_value));

    t_onepole f;
    onepole_init(f, 0.5f);
    f.state = 1e-21f;
    onepole_flush(f);
    EXPECT_EQ(bits(f.state), 0u);
    onepole_step(f, 3.0f);
    onepole_flush(f);
    EXPECT_EQ(f.state, 2.0f);
}

TEST(DelayLine, RingSumIsTheRemainder)
{
    for (int len = 1; len <= 40; ++len)
        for (int a = 0; a < len; ++a)
            for (int b = 0; b < len; ++b)
                ASSERT_EQ(vantorel::ring_sum(a, b, len), (a + b) % len) << a << " + " << b << " of " << len;
    EXPECT_EQ(vantorel::ring_sum(2147483646 / 2, 2147483646 / 2, 2147483646), 0);
}

TEST(DelayLine, SweptTapDelaysByLengthLessOneLessTheOffset)
{
    // A ring of 8 written with the sample numbers 0, 1, 2, ... : after
    // writing sample w the tap at offset F reads w - (7 - F), the newer
    // neighbour weighted by the fraction, for every write position.
    const int len = 8;
    std::vector<float> line(len + 2, 0.0f);
    for (int w = 0; w < 40; ++w) {
        line[w % len] = static_cast<float>(w);
        const int next = (w + 1) % len;
        if (w < len - 1)
            continue;  // the ring is not full yet
        for (float offset : {0.0f, 0.25f, 1.0f, 3.5f, 6.0f, 6.75f}) {
            const int k = static_cast<int>(offset);
            const float older = line[(k + next) % len];
            const float newer = line[((k + next) % len + 1) % len];
            const float expected = (offset - k) * newer + ((1.0f - offset) + k) * older;
            ASSERT_EQ(vantorel::swept_tap(line.data(), len, next, offset), expected) << w << " at " << offset;
            ASSERT_NEAR(vantorel::swept_tap(line.data(), len, next, offset), w - (len - 1 - offset), 1e-5)
                << w << " at " << offset;
        }
    }
    // A ring of one slot reads that slot.
    const float one[3] = {0.75f, 9.0f, 9.0f};
    for (float offset : {0.0f, 0.5f, 0.98f})
        EXPECT_EQ(vantorel::swept_tap(one, 1, 0, offset), (offset * 0.75f) + ((1.0f - offset) * 0.75f)) << offset;
}
