// distortion~ in the real host: the knee and cut laws sample by sample from
// the signal inlets, the inlets' starting values, and mute.
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

}  // namespace

TEST(Distortion, KneeAndCutSampleBySample)
{
    struct Case {
        float input, knee, cut;
        float expected;  // worked by hand: below the knee x, above it (k + (c - k)(|x| - k)) / c with its sign
        double tolerance;
    };
    const Case cases[] = {
        {0.05f, 0.1f, 0.3f, 0.05f, 0.0},          // below the knee: unchanged
        {-0.05f, 0.1f, 0.3f, -0.05f, 0.0},
        {0.0999f, 0.1f, 0.3f, 0.0999f, 0.0},
        {0.1f, 0.1f, 0.3f, 0.333333f, 1e-6},      // at the knee the output jumps to k / c
        {-0.1f, 0.1f, 0.3f, -0.333333f, 1e-6},
        {1.0f, 0.1f, 0.3f, 0.933333f, 1e-6},      // (0.2 * 0.9 + 0.1) / 0.3
        {-1.0f, 0.1f, 0.3f, -0.933333f, 1e-6},
        {0.7f, 0.0f, 0.0f, 0.0f, 0.0},            // knee 0, cut 0: e = 1 and c - k = 0
        {-0.7f, 0.0f, 0.0f, 0.0f, 0.0},
        {0.5f, 0.1f, 1e-7f, 0.06f, 1e-6},         // a cut below 1e-6 divides by 1: 0.1 - 0.1 * 0.4
        {0.5f, 0.1f, 1e-6f, 0.06f, 1e-6},         // 1e-6 as a float lies below the double 1e-6
        {0.5f, 0.1f, 2e-6f, 30000.4f, 0.01},      // just above: (0.06 + 8e-7) / 2e-6
        {0.5f, 0.2f, 0.5f, 0.58f, 1e-6},          // (0.2 + 0.3 * 0.3) / 0.5
        {-0.5f, 0.2f, 0.5f, -0.58f, 1e-6},
    };
    floats input, knee, cut;
    for (const Case &c : cases) {
        input.push_back(c.input);
        knee.push_back(c.knee);
        cut.push_back(c.cut);
    }
    vt::Patch p;
    const int d = p.obj("distortion~ 0.1 0.3");
    p.connect(p.signal(input), 0, d, 0);
    p.connect(p.signal(knee), 0, d, 1);
    p.connect(p.signal(cut), 0, d, 2);
    p.record(d, 0, "out", 64);
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{});
    const floats &out = r.array("out");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        if (c.tolerance == 0.0)
            EXPECT_EQ(out[i], c.expected) << "case " << i;
        else
            EXPECT_NEAR(out[i], c.expected, c.tolerance) << "case " << i;
    }
    for (size_t i = std::size(cases); i < 64; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
}

TEST(Distortion, InletsStartAtZeroWhateverTheArguments)
{
    // Arguments are checked and kept silently (a knee above the cut included),
    // but the knee and cut inlets start at 0: every input gives 0. A float
    // sent to an inlet sets its value.
    for (const char *args : {"", " 0.2 0.5", " 0.5 0.2", " -1 -1"}) {
        vt::Patch p;
        const int d = p.obj(std::string("distortion~") + args);
        p.connect(p.signal(floats(128, 0.7f)), 0, d, 0);
        p.message(1, d, "0.1", 1);
        p.message(1, d, "0.3", 2);
        p.record(d, 0, "out", 128);
        const vt::Result r = vt::run(p, 2);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), lines{}) << args;
        const floats &out = r.array("out");
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(out[i], 0.0f) << args << " sample " << i;
        for (int i = 64; i < 128; ++i)
            ASSERT_NEAR(out[i], (0.1 + 0.2 * 0.6) / 0.3, 1e-6) << args << " sample " << i;
    }
}

TEST(Distortion, MuteWritesZeros)
{
    vt::Patch p;
    const int d = p.obj("distortion~");
    const int knee = p.obj("sig~ 0.1");
    const int cut = p.obj("sig~ 0.3");
    p.connect(p.signal(floats(192, -1.0f)), 0, d, 0);
    p.connect(knee, 0, d, 1);
    p.connect(cut, 0, d, 2);
    p.message(1, d, "mute 1");
    p.message(2, d, "mute 0");
    p.record(d, 0, "out", 192);
    const vt::Result r = vt::run(p, 3);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    for (int i = 0; i < 192; ++i)
        ASSERT_NEAR(out[i], i >= 64 && i < 128 ? 0.0 : -0.933333, 1e-6) << i;
}
