// Ring index arithmetic and the swept tap, against `%` and a plain delay.
#include "delayline.h"

#include <gtest/gtest.h>

#include <vector>

using vantorel::ring_next;
using vantorel::ring_sum;
using vantorel::swept_tap;

TEST(Ring, NextAndSumAreTheRemainder)
{
    for (int length = 1; length <= 40; ++length)
        for (int a = 0; a < length; ++a) {
            ASSERT_EQ(ring_next(a, length), (a + 1) % length) << a << " of " << length;
            for (int b = 0; b < length; ++b)
                ASSERT_EQ(ring_sum(a, b, length), (a + b) % length) << a << " + " << b << " of " << length;
        }
    EXPECT_EQ(ring_sum(2147483646 / 2, 2147483646 / 2, 2147483646), 0);
}

TEST(SweptTap, DelaysByLengthLessOneLessTheOffset)
{
    // A ring of 8 written with the sample numbers 0, 1, 2, ... : after
    // writing sample w the tap at offset F reads w - (7 - F), the newer
    // neighbour weighted by the fraction, for every write position.
    const int length = 8;
    std::vector<float> line(length + 2, 0.0f);
    for (int w = 0; w < 40; ++w) {
        line[w % length] = static_cast<float>(w);
        const int next = (w + 1) % length;
        if (w < length - 1)
            continue;  // the ring is not full yet
        for (float offset : {0.0f, 0.25f, 1.0f, 3.5f, 6.0f, 6.75f}) {
            const int k = static_cast<int>(offset);
            const float older = line[(k + next) % length];
            const float newer = line[((k + next) % length + 1) % length];
            const float expected = (offset - k) * newer + ((1.0f - offset) + k) * older;
            ASSERT_EQ(swept_tap(line.data(), length, next, offset), expected) << w << " at " << offset;
            ASSERT_NEAR(swept_tap(line.data(), length, next, offset), w - (length - 1 - offset), 1e-5)
                << w << " at " << offset;
        }
    }
}

TEST(SweptTap, ARingOfOneSlotReadsThatSlot)
{
    const float line[3] = {0.75f, 9.0f, 9.0f};
    for (float offset : {0.0f, 0.5f, 0.98f})
        EXPECT_EQ(swept_tap(line, 1, 0, offset), (offset * 0.75f) + ((1.0f - offset) * 0.75f)) << offset;
}
