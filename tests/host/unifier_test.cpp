// unifier~ in the real host: the input of the largest (or smallest)
// magnitude and its number, sample by sample, checked against a plain model
// of the strict comparisons.
#include "harness.h"
#include "sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

// {value, number} of one sample.
std::pair<float, float> model(const floats &in, bool smallest)
{
    // The start values set the threshold an input has to beat. In smallest mode a magnitude must
    // be below 1e8, in largest mode above 0; if none qualifies, value and k both stay 0.
    float best = smallest ? 1e8f : 0.0f, value = 0.0f;
    int k = 0;
    for (size_t j = 0; j < in.size(); ++j) {
        const float a = std::fabs(in[j]);
        // Strict comparison keeps the earlier input on a tie: for 0.5, -0.7, 0.7 best goes 0.5,
        // then 0.7, and the third fails 0.7 < 0.7, leaving number 2. A NaN compares false both
        // ways, so it cannot win.
        if (smallest ? a < best : best < a) {
            best = a;
            value = in[j];
            // Numbers count from 1, which leaves 0 free to mean that no input won.
            k = static_cast<int>(j) + 1;
        }
    }
    return {value, static_cast<float>(k)};
}

}  // namespace

TEST(Unifier, PicksTheStrongestOrWeakestConstant)
{
    struct Case {
        std::vector<std::string> in;
        bool smallest;
        float value, number;
    };
    // The 1e+08 row sits exactly on the start value of smallest mode, so it must lose; the -1e+09
    // row shows that largest mode has no such ceiling.
    const Case cases[] = {
        {{"0.5", "-0.7", "0.7"}, false, -0.7f, 2},  // the first of the equal magnitudes
        {{"0.5", "-0.7", "0.7"}, true, 0.5f, 1},
        {{"nan", "0.3"}, false, 0.3f, 2},
        {{"nan", "0.3"}, true, 0.3f, 2},
        {{"1e+08", "2e+08"}, true, 0, 0},  // no winner
        {{"0", "0", "-0"}, false, 0, 0},
        {{"-1e+09", "3"}, false, -1e9f, 1},
    };
    for (bool lone : {true, false}) {
        for (const Case &c : cases) {
            vt::Patch p;
            const int u = p.obj("unifier~ " + std::to_string(c.in.size()));
            for (size_t k = 0; k < c.in.size(); ++k)
                p.connect(vt::constant(p, c.in[k], lone), 0, u, static_cast<int>(k));
            if (c.smallest)
                p.message(-1, u, "inverse 1");
            p.record(u, 0, "value", 64);
            p.record(u, 1, "number", 64);
            const vt::Result r = vt::run(p, 1);
            ASSERT_TRUE(r.ok()) << r.report();
            EXPECT_EQ(r.lines(), lines{});
            EXPECT_EQ(r.array("value"), floats(64, c.value)) << c.in[0] << (c.smallest ? " inverse" : "");
            EXPECT_EQ(r.array("number"), floats(64, c.number)) << c.in[0] << (c.smallest ? " inverse" : "");
        }
    }
}

TEST(Unifier, SamplesWithoutAWinnerGiveZeros)
{
    // 0.3, 0, -0.2, 0 against silence: the value does not carry over.
    vt::Patch p;
    const int u = p.obj("unifier~ 2");
    p.connect(p.signal({0.3f, 0, -0.2f, 0}), 0, u, 0);
    p.record(u, 0, "value", 8);
    p.record(u, 1, "number", 8);
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("value"), (floats{0.3f, 0, -0.2f, 0, 0, 0, 0, 0}));
    // The -0.2 sample wins by magnitude and keeps its sign, while samples where both inputs are 0
    // must report number 0.
    EXPECT_EQ(r.array("number"), (floats{1, 0, 1, 0, 0, 0, 0, 0}));
}

TEST(Unifier, FollowsItsInputsSampleBySample)
{
    // Five inputs of mixed signs with ties, in blocks of 64 and of 2 (the
    // sample-by-sample tail), both modes, switched mid-run.
    const int samples = 256, count = 5;
    // A fixed seed repeats the same inputs on each run with a given C library.
    std::srand(3);
    std::vector<floats> in(count, floats(samples));
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < samples; ++i)
            in[k][i] = static_cast<float>(std::rand() % 9 - 4) * (i % 7 == 0 ? 1e9f : 0.25f);
    for (int block : {64, 2}) {
        vt::Patch p;
        p.block_size = block;
        const int u = p.obj("unifier~ " + std::to_string(count));
        for (int k = 0; k < count; ++k)
            p.connect(p.signal(in[k]), 0, u, k);
        p.message(2, u, "inverse 1");
        p.record(u, 0, "value", samples);
        p.record(u, 1, "number", samples);
        const vt::Result r = vt::run(p, vt::ticks_for(p, samples));
        ASSERT_TRUE(r.ok()) << r.report();
        for (int i = 0; i < samples; ++i) {
            floats row(count);
            for (int k = 0; k < count; ++k)
                row[k] = in[k][i];
            // The switch sent at tick 2 is expected from sample 2 * 64 = 128 on, for both block
            // sizes.
            const auto [value, number] = model(row, i >= 128);
            ASSERT_EQ(r.array("value")[i], value) << "block " << block << ", sample " << i;
            ASSERT_EQ(r.array("number")[i], number) << "block " << block << ", sample " << i;
        }
    }
}

TEST(Unifier, IllegalCountsMakeNoObject)
{
    // One below and one above the accepted range, no argument at all, and a count too large for an
    // int must all end in the same refusal.
    for (const char *object : {"unifier~ 1", "unifier~ 257", "unifier~", "unifier~ 1e+30"}) {
        vt::Patch p;
        p.obj(object);
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), (lines{"error: unifier~: there must be between 2 and 256 input vectors",
                                    std::string("verbose(0): ") + object, "verbose(1): ... couldn't create"}));
    }
    vt::Patch p;
    const int u = p.obj("unifier~ 256");
    // The largest legal count, driven only through its last inlet: index 255 must come out as
    // number 256.
    p.connect(vt::constant(p, "-2"), 0, u, 255);
    p.record(u, 0, "value", 64);
    p.record(u, 1, "number", 64);
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("value"), floats(64, -2.0f));
    EXPECT_EQ(r.array("number"), floats(64, 256.0f));
}
