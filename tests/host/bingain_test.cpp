// bingain~ in the real host: bins 0 ... n/2 of the first input scaled by the
// array, the second input passed beside them, zeros elsewhere, and the
// array's texts in every block.
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

floats ramp(int n)
{
    floats v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<float>(i);
    return v;
}

// One block of each outlet: `head` for the first `upto` samples, 0 after.
floats block_of(int upto, const floats &head)
{
    floats v(64, 0.0f);
    for (int k = 0; k < upto; ++k)
        v[k] = head[k];
    return v;
}

floats blocks(const floats &block, int count)
{
    floats v;
    for (int b = 0; b < count; ++b)
        v.insert(v.end(), block.begin(), block.end());
    return v;
}

}  // namespace

TEST(Bingain, ScalesBinsUpToHalfTheBlockAndPassesTheSecondFrame)
{
    // Two [sig~] inputs: the host hands the outlets the inlets' vectors crossed.
    struct Case {
        const char *what;
        const char *object;
        int array_points;  // gains g[k] = k; 0: no array
        bool scaled;
        lines console;
    };
    const Case cases[] = {
        {"33 points", "bingain~ gains", 33, true, {}},
        {"100 points", "bingain~ gains", 100, true, {}},
        {"32 points", "bingain~ gains", 32, false, {}},
        {"no name", "bingain~", 33, false, {}},
        {"missing array", "bingain~ nosuch", 33, false,
         lines(1 + 4, "error: bingain~: nosuch: no such array")},  // at creation and in every block
    };
    for (const Case &c : cases) {
        vt::Patch p;
        if (c.array_points > 0)
            p.array("gains", ramp(c.array_points));
        const int x = p.obj(c.object);
        p.connect(p.obj("sig~ 2"), 0, x, 0);
        p.connect(p.obj("sig~ 3"), 0, x, 1);
        p.record(x, 0, "scaled", 4 * 64);
        p.record(x, 1, "passed", 4 * 64);
        const vt::Result r = vt::run(p, 4);
        ASSERT_TRUE(r.ok()) << c.what << r.report();
        floats twice(64), threes(64, 3.0f);
        for (int k = 0; k < 64; ++k)
            twice[k] = 2.0f * static_cast<float>(k);
        const int upto = c.scaled ? 33 : 0;
        EXPECT_EQ(r.array("scaled"), blocks(block_of(upto, twice), 4)) << c.what;
        EXPECT_EQ(r.array("passed"), blocks(block_of(upto, threes), 4)) << c.what;
        EXPECT_EQ(r.lines(), c.console) << c.what;
    }
}

TEST(Bingain, TheArrayIsFoundAgainInEveryBlock)
{
    // In [block~ 8]: bins 0 ... 4 of a signal frame. The array appears after
    // one tick, shrinks below five points after three and grows again after five.
    vt::Patch p;
    p.block_size = 8;
    const int x = p.obj("bingain~ later");
    floats frame = {1, 2, 3, 4, 5, 6, 7, 8};
    floats input;
    for (int b = 0; b < 8 * 8; ++b)
        input.insert(input.end(), frame.begin(), frame.end());
    p.connect(p.signal(input), 0, x, 0);
    p.connect(p.obj("sig~ -1"), 0, x, 1);
    p.record(x, 0, "scaled", 8 * 64);
    p.array("other", {0.5f, 1, 2, 4, 8});
    p.send(1, "other", "rename later");
    p.send(3, "later", "resize 4");
    p.send(5, "later", "resize 5");
    const vt::Result r = vt::run(p, 8);
    ASSERT_TRUE(r.ok()) << r.report();
    // Ticks are 64 samples: eight blocks of 8 each.
    const floats gained = {0.5f, 2, 6, 16, 40, 0, 0, 0};
    const floats none(8, 0.0f);
    floats expected;
    for (int tick = 0; tick < 8; ++tick)
        for (int b = 0; b < 8; ++b) {
            const floats &f = tick == 0 || tick == 3 || tick == 4 ? none : gained;
            expected.insert(expected.end(), f.begin(), f.end());
        }
    // After "resize 5" the new fifth point is 0.
    for (int i = 5 * 64; i < 8 * 64; i += 8)
        expected[i + 4] = 0.0f;
    EXPECT_EQ(r.array("scaled"), expected);
    EXPECT_EQ(r.count("error: bingain~: later: no such array"), 1 + 8);
}
