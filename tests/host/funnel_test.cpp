// funnel~ in the real host: IN inputs spread along a line of OUT outputs,
// checked against a plain model that sums each sample's terms in the order
// the inputs come.
#include "harness.h"
#include "sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

constexpr double quarter = 1.570796326794895;

// One sample of every output for inputs `in` on `outs` outputs.
floats model(const floats &in, int outs)
{
    const int ins = static_cast<int>(in.size());
    floats out(outs, 0.0f);
    out[0] = in[0];
    out[outs - 1] = in[ins - 1];
    const double spacing = static_cast<double>(outs - 1) / (ins - 1);
    for (int j = 1; j < ins - 1; ++j) {
        const double h = j * spacing;
        const double f = std::floor(h);
        const int lower = static_cast<int>(f);
        const double theta = quarter * (h - f);
        out[lower] = static_cast<float>(static_cast<double>(out[lower]) + in[j] * std::cos(theta));
        out[lower + 1] = static_cast<float>(static_cast<double>(out[lower + 1]) + in[j] * std::sin(theta));
    }
    return out;
}

}  // namespace

TEST(Funnel, SpreadsConstantInputsAlongTheLine)
{
    const floats inputs = {1, 10, 100, 1000, 10000};
    struct Case {
        int ins, outs;
        floats printed;  // the outputs to the precision printed
    };
    const Case cases[] = {
        {3, 2, {8.07107f, 107.071f}},
        {2, 5, {1, 0, 0, 0, 10}},
        {5, 5, {1, 10, 100, 1000, 10000}},
        {4, 3, {6, 95.2628f, 1050}},  // gains 0.5 / 0.866025 and 0.866025 / 0.5
        {5, 2, {}},
    };
    for (int block : {64, 16384}) {
        for (bool lone : {true, false}) {
            for (const Case &c : cases) {
                const std::string what = "funnel~ " + std::to_string(c.ins) + " " + std::to_string(c.outs) +
                                         ", block " + std::to_string(block) + (lone ? ", lone sources" : "");
                vt::Patch p;
                p.block_size = block;
                const int f = p.obj("funnel~ " + std::to_string(c.ins) + " " + std::to_string(c.outs));
                const floats in(inputs.begin(), inputs.begin() + c.ins);
                for (int k = 0; k < c.ins; ++k)
                    p.connect(vt::constant(p, std::to_string(static_cast<int>(in[k])), lone), 0, f, k);
                for (int o = 0; o < c.outs; ++o)
                    p.record(f, o, "out" + std::to_string(o), block);
                const vt::Result r = vt::run(p, vt::ticks_for(p, block));
                ASSERT_TRUE(r.ok()) << what << r.report();
                EXPECT_EQ(r.lines(), lines{}) << what;
                const floats expected = model(in, c.outs);
                for (int o = 0; o < c.outs; ++o) {
                    ASSERT_EQ(r.array("out" + std::to_string(o)), floats(block, expected[o])) << what << ", out " << o;
                    if (!c.printed.empty()) {
                        EXPECT_NEAR(expected[o], c.printed[o], std::fabs(c.printed[o]) * 1e-5) << what << ", out " << o;
                    }
                }
            }
        }
    }
}

TEST(Funnel, FollowsItsInputsSampleBySample)
{
    // More inputs than outputs: several inner inputs add onto one output,
    // in their order; and fewer, with edges taking inner terms.
    const int samples = 128;
    for (auto [ins, outs] : {std::pair{7, 3}, std::pair{3, 8}, std::pair{9, 4}}) {
        vt::Patch p;
        const int f = p.obj("funnel~ " + std::to_string(ins) + " " + std::to_string(outs));
        std::vector<floats> in(ins, floats(samples));
        for (int k = 0; k < ins; ++k) {
            for (int i = 0; i < samples; ++i)
                in[k][i] = static_cast<float>((k + 1) * 997 % 1013) / (i + 3) * (i % 2 ? 1.0f : -1.0f);
            p.connect(p.signal(in[k]), 0, f, k);
        }
        for (int o = 0; o < outs; ++o)
            p.record(f, o, "out" + std::to_string(o), samples);
        const vt::Result r = vt::run(p, vt::ticks_for(p, samples));
        ASSERT_TRUE(r.ok()) << r.report();
        for (int i = 0; i < samples; ++i) {
            floats row(ins);
            for (int k = 0; k < ins; ++k)
                row[k] = in[k][i];
            const floats expected = model(row, outs);
            for (int o = 0; o < outs; ++o) {
                ASSERT_EQ(r.array("out" + std::to_string(o))[i], expected[o])
                    << ins << " to " << outs << ", sample " << i << ", out " << o;
            }
        }
    }
}

TEST(Funnel, IllegalCountsMakeNoObject)
{
    struct Case {
        const char *args;
        const char *shown;  // "[in = ..] [out = ..]"
    };
    const Case cases[] = {
        {"1 5", "[in = 1] [out = 5]"},
        {"5 1", "[in = 5] [out = 1]"},
        {"", "[in = 0] [out = 0]"},
        {"2 1e+09", "[in = 2] [out = 1000000000]"},
        {"4097 2", "[in = 4097] [out = 2]"},
        {"1e+30 -1e+30", "[in = 2147483647] [out = -2147483648]"},
    };
    for (const Case &c : cases) {
        const std::string object = std::string("funnel~") + (*c.args ? " " : "") + c.args;
        vt::Patch p;
        p.obj(object);
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << object << r.report();
        EXPECT_EQ(r.lines(), (lines{std::string("error: funnel~: illegal channel count: ") + c.shown,
                                    "verbose(0): " + object, "verbose(1): ... couldn't create"}))
            << object;
    }
    // The largest line is made.
    vt::Patch p;
    const int f = p.obj("funnel~ 4096 2");
    p.connect(vt::constant(p, "3"), 0, f, 4095);
    p.record(f, 1, "last", 64);
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("last"), floats(64, 3.0f));
}
