#include "harness.h"

#include <gtest/gtest.h>

TEST(Player, Smoke)
{
    vt::Patch p;
    p.array("snd", {1, 2, 3, 4});
    int clicks = p.signal({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    int inc = p.obj("sig~ 1");
    int pl = p.obj("player~ snd");
    p.connect(clicks, 0, pl, 0);
    p.connect(inc, 0, pl, 1);
    p.record(pl, 0, "out", 8);
    vt::Result r = vt::run(p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), (std::vector<float>{1, 2, 3, 4, 0, 0, 0, 0})) << r.report();
}
