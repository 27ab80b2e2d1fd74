// blockramp~ in the real host: each sample's index within its block.
#include "harness.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Blockramp, TheIndexWithinEveryBlockWhateverTheInput)
{
    // With blocks of 4 the output repeats 0, 1, 2, 3; with blocks of 1 it stays 0.
    for (int block : {64, 4, 1}) {
        vt::Patch p;
        p.block_size = block;
        const int x = p.obj("blockramp~");
        // A rising ramp from -7 to 56.75, so any input leaking into the output breaks the exact
        // comparison.
        std::vector<float> input(256);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.25f * static_cast<float>(i) - 7.0f;
        p.connect(p.signal(input), 0, x, 0);
        p.record(x, 0, "out", 256);
        // Four 64-sample ticks fill the 256 recorded samples at each block size.
        const vt::Result r = vt::run(p, 4);
        ASSERT_TRUE(r.ok()) << r.report();
        std::vector<float> expected(256);
        for (int i = 0; i < 256; ++i)
            expected[i] = static_cast<float>(i % block);
        EXPECT_EQ(r.array("out"), expected) << "block " << block;
    }
}
