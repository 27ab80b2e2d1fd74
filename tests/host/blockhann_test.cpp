// blockhann~ in the real host: the periodic Hann window of the block's length,
// rebuilt when the block size changes.
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;

// The window as the object builds it: step and angle in single precision, the
// cosine in double.
floats hann(int n)
{
    floats w(n, 0.0f);
    const float step = 6.2831855f / static_cast<float>(n);
    for (int i = 1; i < n; ++i)
        w[i] = static_cast<float>(std::cos(static_cast<double>(static_cast<float>(i) * step)) * -0.5 + 0.5);
    return w;
}

floats repeated(const floats &block, int n, float gain = 1.0f)
{
    floats v(n);
    for (int i = 0; i < n; ++i)
        v[i] = gain * block[i % block.size()];
    return v;
}

}  // namespace

TEST(Blockhann, ThePeriodicHannWindowOfTheBlock)
{
    struct Case {
        int block;
        floats window;  // to 7 digits
    };
    const Case cases[] = {
        {1, {0}},
        {4, {0, 0.5f, 1, 0.5f}},
        {8, {0, 0.1464466f, 0.5f, 0.8535534f, 1, 0.8535534f, 0.5f, 0.1464465f}},
    };
    for (const Case &c : cases) {
        vt::Patch p;
        p.block_size = c.block;
        const int x = p.obj("blockhann~");
        p.connect(p.obj("sig~ 1"), 0, x, 0);
        p.record(x, 0, "out", 128);
        const vt::Result r = vt::run(p, 2);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("out"), repeated(hann(c.block), 128)) << c.block;
        for (int i = 0; i < c.block; ++i)
            EXPECT_NEAR(r.array("out")[i], c.window[i], 1e-7) << c.block << " at " << i;
    }

    vt::Patch p;
    const int x = p.obj("blockhann~");
    p.connect(p.obj("sig~ 2"), 0, x, 0);
    p.record(x, 0, "out", 256);
    const vt::Result r = vt::run(p, 4);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), repeated(hann(64), 256, 2.0f));
    EXPECT_EQ(r.lines(), std::vector<std::string>{});
}

TEST(Blockhann, ANewBlockSizeRebuildsTheWindowAndTheSameSizeKeepsIt)
{
    // [block~ 8], a DSP restart at 8 after two ticks, then [set 4 1( and
    // another restart after four: eight-point windows, then four-point ones.
    vt::Patch p;
    const int block = p.obj("block~ 8");
    const int x = p.obj("blockhann~");
    p.connect(p.obj("sig~ 1"), 0, x, 0);
    p.record(x, 0, "out", 512);
    p.send(2, "pd", "dsp 0, dsp 1");
    p.message(4, block, "set 4 1");
    p.send(4, "pd", "dsp 0, dsp 1");
    const vt::Result r = vt::run(p, 8);
    ASSERT_TRUE(r.ok()) << r.report();
    floats expected = repeated(hann(8), 256);
    const floats four = repeated(hann(4), 256);
    expected.insert(expected.end(), four.begin(), four.end());
    EXPECT_EQ(r.array("out"), expected);
}
