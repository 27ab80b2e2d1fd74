// The looper taper and the loop-slot range: worked gains of a pass, and the
// clamps for countdowns beyond the pass, empty tapers and passes of 0 samples.
#include "loops.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vantorel::taper_gain;

std::vector<float> pass(int length, int taper)
{
    std::vector<float> g;
    for (int c = length; c >= 1; --c)
        g.push_back(taper_gain(length, taper, c));
    return g;
}

}  // namespace

TEST(Loops, APassFadesInFromZeroAndOutToOneTaperStep)
{
    EXPECT_EQ(pass(10, 4), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 0.75f, 0.5f, 0.25f}));
    // Shorter than two tapers: the fade-in rule wins where both hold.
    EXPECT_EQ(pass(5, 4), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 0.25f}));
    EXPECT_EQ(taper_gain(2558, 88, 2558 - 7), 7.0f / 88.0f);
}

TEST(Loops, GainsOutsideAPassStayWithinZeroAndOne)
{
    struct Case {
        int length, taper, countdown;
        float gain;
    };
    const Case cases[] = {
        {1000, 4, 3999, 0.0f},  // the pass was cut to 1000 while 3999 samples remain
        {1000, 4, 1000, 0.0f},
        {10, 88, 1534, 0.0f},   // (10 - 1534) / 88 would be -17.3
        {10, 0, 1534, 0.0f},    // -inf without the clamp
        {10, 0, 5, 1.0f},
        {0, 4, 0, 0.0f},        // a pass of 0 samples
        {-220, 88, -300, 80.0f / 88.0f}, // countdowns below 0
        {-220, 88, -5, 0.0f},
        {100, 4, 2, 0.5f},
    };
    for (const Case &c : cases)
        EXPECT_EQ(taper_gain(c.length, c.taper, c.countdown), c.gain)
            << c.length << " " << c.taper << " " << c.countdown;
}

TEST(Loops, SlotsRunFromZeroTo1023)
{
    EXPECT_TRUE(vantorel::loop_slot_inside(0));
    EXPECT_TRUE(vantorel::loop_slot_inside(1023));
    EXPECT_FALSE(vantorel::loop_slot_inside(1024));
    EXPECT_FALSE(vantorel::loop_slot_inside(-1));
}
