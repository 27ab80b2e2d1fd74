// boundrand against a scripted generator: this executable's rand() replaces the C runtime's.
#include "random.h"

#include <gtest/gtest.h>

#include "fixtures.h"

#include <cstring>
#include <deque>

namespace {
// Values rand() hands out, front first. front() on an empty deque is undefined behaviour, so a
// value must be queued for each call.
std::deque<int> scripted;
}

extern "C" int rand(void) noexcept
{
    const int r = scripted.front();
    scripted.pop_front();
    return r;
}

namespace {

using vt::bits;

float draw(int r, float lo, float hi)
{
    // Assigning replaces leftovers from an earlier draw. One value is queued, so boundrand may
    // call rand() once only.
    scripted = {r};
    return vantorel::boundrand(lo, hi);
}

}  // namespace

TEST(Boundrand, RangeEnds)
{
    EXPECT_EQ(draw(0, 0, 1), 0.0f);
    EXPECT_EQ(draw(32767, 0, 1), 0.0f);  // 32767 % 32767
    EXPECT_EQ(draw(65534, 0, 1), 0.0f);
    const float top = draw(32766, 0, 1);
    EXPECT_LT(top, 1.0f);
    EXPECT_EQ(bits(top), bits(32766.0f * 3.0518509e-05f));
    EXPECT_NEAR(top, 32766.0 / 32767.0, 1e-7);
    EXPECT_EQ(draw(32766 + 32767 * 1000, 0, 1), top);  // only rand() % 32767 counts
}

TEST(Boundrand, ScaleIsTheFloatNearestOneOver32767)
{
    // 0x38000100 is 2^-15 * (1 + 2^-15), the float next to 1/32767.
    EXPECT_EQ(bits(draw(1, 0, 1)), 0x38000100u);
    // Bipolar: the scale doubled exactly.
    EXPECT_EQ(draw(1, -1, 1), 6.1037019e-05f - 1.0f);
    EXPECT_EQ(draw(0, -1, 1), -1.0f);
}

TEST(Boundrand, EmptyAndReversedRanges)
{
    for (int r : {0, 1, 12345, 32766})
        EXPECT_EQ(draw(r, 3.5f, 3.5f), 3.5f);
    for (int r : {0, 1, 12345, 32766}) {
        // The span is 2 - 10 = -8, so values step down from 10 and stop short of 2.
        const float v = draw(r, 10, 2);
        EXPECT_LE(v, 10.0f);
        EXPECT_GT(v, 2.0f);
    }
    EXPECT_EQ(draw(0, 10, 2), 10.0f);
}
