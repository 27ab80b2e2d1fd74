// The circular delay line: whole and interpolated reads across the wrap.
#include "delayline.h"

#include <gtest/gtest.h>

#include <cmath>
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
