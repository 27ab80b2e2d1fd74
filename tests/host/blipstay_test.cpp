// blipstay~ in the real host: the last click's value held across blocks.
#include "harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using floats = std::vector<float>;

}  // namespace

TEST(Blipstay, HoldsTheLastClickUntilTheNext)
{
    const int n = 320;  // five blocks
    floats input(n, 0.0f);
    input[10] = 3.0f;
    input[100] = 5.0f;
    input[101] = -0.5f;  // a click right after another takes over at once
    input[200] = 0.0f;
    vt::Patch p;
    const int stay = p.obj("blipstay~");
    p.connect(p.signal(input), 0, stay, 0);
    p.record(stay, 0, "out", n);
    const vt::Result r = vt::run(p, n / 64 + 1);
    ASSERT_TRUE(r.ok()) << r.report();
    floats want(n, 0.0f);
    for (int i = 10; i < n; ++i)
        want[i] = i < 100 ? 3.0f : i < 101 ? 5.0f : -0.5f;
    EXPECT_EQ(r.array("out"), want);
    EXPECT_TRUE(r.lines().empty()) << r.report();
}
