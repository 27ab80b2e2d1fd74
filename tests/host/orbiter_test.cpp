// orbiter~ in the real host: N inputs rotated around a ring of N outputs by
// the position signal, checked against a plain model that adds each input's
// cos and sin terms onto zeroed outputs in the order the inputs come.
#include "harness.h"
#include "sources.h"

#include "panlaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

constexpr double quarter = 1.570796326794895;

// One sample of every output for inputs `in` at `position`.
floats model(const floats &in, float position)
{
    const int n = static_cast<int>(in.size());
    floats out(n, 0.0f);
    const double p = static_cast<double>(position) * n;
    int a = 0;
    double c = 1.0, s = 0.0;
    if (!(p > n || p < 0 || std::isnan(p))) {
        const double f = std::floor(p);
        a = static_cast<int>(f) % n;
        c = std::cos((p - f) * quarter);
        s = std::sin((p - f) * quarter);
    }
    for (int k = 0; k < n; ++k) {
        float &here = out[(a + k) % n];
        here = static_cast<float>(static_cast<double>(here) + static_cast<double>(in[k]) * c);
        float &next = out[(a + k + 1) % n];
        next = static_cast<float>(static_cast<double>(next) + static_cast<double>(in[k]) * s);
    }
    return out;
}

struct Rig {
    vt::Patch p;
    int orbiter = -1;
    int count = 0;
    explicit Rig(int n, const std::string &object = "")
        : count(n)
    {
        orbiter = p.obj(object.empty() ? "orbiter~ " + std::to_string(n) : object);
    }
    // Records every output for `samples` samples.
    vt::Result run(int samples)
    {
        for (int m = 0; m < count; ++m)
            p.record(orbiter, m, "out" + std::to_string(m), samples);
        return vt::run(p, vt::ticks_for(p, samples));
    }
};

}  // namespace

TEST(Orbiter, RotatesConstantInputsAroundTheRing)
{
    const floats in = {1, 10, 100, 1000};
    struct Case {
        const char *position;
        floats expected;  // empty: the model's alone
    };
    const float h = static_cast<float>(std::cos(quarter / 2));  // 0.707107, as sin(pi/4) in float
    const Case cases[] = {
        {"0", {1, 10, 100, 1000}},
        {"0.25", {1000, 1, 10, 100}},
        {"0.5", {100, 1000, 1, 10}},
        {"0.125", {}},
        {"0.9", {}},
        {"1", {1, 10, 100, 1000}},
        {"1.5", {1, 10, 100, 1000}},
        {"-0.1", {1, 10, 100, 1000}},
        {"nan", {1, 10, 100, 1000}},
    };
    for (int block : {64, 16384}) {
        for (bool lone : {true, false}) {
            for (const Case &c : cases) {
                const std::string what = std::string("position ") + c.position + ", block " +
                                         std::to_string(block) + (lone ? ", lone sources" : "");
                Rig rig(4);
                rig.p.block_size = block;
                for (int k = 0; k < 4; ++k)
                    rig.p.connect(vt::constant(rig.p, std::to_string(static_cast<int>(in[k])), lone), 0, rig.orbiter, k);
                rig.p.connect(vt::constant(rig.p, c.position, lone), 0, rig.orbiter, 4);
                const vt::Result r = rig.run(block);
                ASSERT_TRUE(r.ok()) << what << r.report();
                EXPECT_EQ(r.lines(), lines{}) << what;
                const float position = std::string(c.position) == "nan" ? NAN : std::stof(c.position);
                const floats expected = model(in, position);
                if (!c.expected.empty()) {
                    ASSERT_EQ(expected, c.expected) << what;
                }
                for (int m = 0; m < 4; ++m) {
                    ASSERT_EQ(r.array("out" + std::to_string(m)), floats(block, expected[m])) << what << ", out " << m;
                }
                if (std::string(c.position) == "0.125") {  // each output between its own input and the one before
                    for (int m = 0; m < 4; ++m)
                        EXPECT_NEAR(expected[m], 0.707107 * (in[m] + in[(m + 3) % 4]), 1e-3) << m;
                }
            }
        }
    }
    EXPECT_NEAR(h, 0.707107f, 1e-6f);
}

TEST(Orbiter, FollowsThePositionSampleBySample)
{
    // Distinct inputs per sample and a position sweeping from -0.25 to 1.25
    // through the exact multiples of 1/N, for rings of 1, 2, 3 and 5.
    const int samples = 256;
    for (int n : {1, 2, 3, 5}) {
        for (bool lone : {true, false}) {
            Rig rig(n);
            std::vector<floats> in(n, floats(samples));
            for (int k = 0; k < n; ++k) {
                for (int i = 0; i < samples; ++i)
                    in[k][i] = static_cast<float>((k + 1) * 1000 + i) * (i % 2 ? -1.0f : 1.0f);
                const int source = rig.p.signal(in[k]);
                rig.p.connect(source, 0, rig.orbiter, k);
                if (!lone)
                    rig.p.connect(source, 0, rig.p.obj("snapshot~"), 0);
            }
            floats position(samples);
            for (int i = 0; i < samples; ++i)
                position[i] = i % 8 == 0 ? static_cast<float>(i / 8 % 7) / n : -0.25f + 1.5f * i / samples;
            rig.p.connect(rig.p.signal(position), 0, rig.orbiter, n);
            const vt::Result r = rig.run(samples);
            ASSERT_TRUE(r.ok()) << r.report();
            for (int i = 0; i < samples; ++i) {
                floats row(n);
                for (int k = 0; k < n; ++k)
                    row[k] = in[k][i];
                const floats expected = model(row, position[i]);
                for (int m = 0; m < n; ++m) {
                    ASSERT_EQ(r.array("out" + std::to_string(m))[i], expected[m])
                        << "ring " << n << ", sample " << i << ", out " << m;
                }
            }
        }
    }
}

TEST(Orbiter, OneOutputTakesBothGains)
{
    Rig rig(1);
    rig.p.connect(vt::constant(rig.p, "1", true), 0, rig.orbiter, 0);
    rig.p.connect(vt::constant(rig.p, "0.5", true), 0, rig.orbiter, 1);
    const vt::Result r = rig.run(64);
    ASSERT_TRUE(r.ok()) << r.report();
    const float gain = static_cast<float>(std::cos(quarter / 2) + std::sin(quarter / 2));
    EXPECT_EQ(r.array("out0"), floats(64, gain));
    EXPECT_NEAR(gain, 1.41421f, 1e-5f);
}

TEST(Orbiter, WithoutOutputsDoesNothing)
{
    // No count, and a negative one, make an object with the position inlet
    // alone: it runs, prints nothing and has no outlet to connect.
    for (const char *object : {"orbiter~", "orbiter~ -3", "orbiter~ 0", "orbiter~ -1e30"}) {
        vt::Patch p;
        const int o = p.obj(object);
        p.connect(vt::constant(p, "0.3", true), 0, o, 0);
        p.print(o, 0, "never");
        const vt::Result r = vt::run(p, 4);
        ASSERT_TRUE(r.ok()) << object << r.report();
        EXPECT_EQ(r.printed("never"), lines{}) << object;
        for (const std::string &line : r.lines())
            EXPECT_EQ(line.find("orbiter~:"), std::string::npos) << object << ": " << line;
    }
}

TEST(Orbiter, LargestRingAndCountsBeyondIt)
{
    // 4096 channels: position 1/4096 moves input 4095 onto output 0.
    {
        Rig rig(4096);
        rig.count = 0;
        rig.p.connect(vt::constant(rig.p, "7", true), 0, rig.orbiter, 4095);
        rig.p.connect(vt::constant(rig.p, "0.000244140625", true), 0, rig.orbiter, 4096);
        rig.p.record(rig.orbiter, 0, "first", 64);
        rig.p.record(rig.orbiter, 4095, "last", 64);
        const vt::Result r = rig.run(64);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("first"), floats(64, 7.0f));
        EXPECT_EQ(r.array("last"), floats(64, 0.0f));
    }
    for (const std::string count : {"4097", "1e+09", "1e+30"}) {
        vt::Patch p;
        p.obj("orbiter~ " + count);
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << r.report();
        const std::string shown = count == "4097" ? "4097" : count == "1e+09" ? "1000000000" : "2147483647";
        EXPECT_EQ(r.lines(), (lines{"error: orbiter~: " + shown + " channels exceed the limit of 4096",
                                    "verbose(0): orbiter~ " + count, "verbose(1): ... couldn't create"}));
    }
}

TEST(Orbiter, GainsAtARoundingBoundaryAreTheLibrarys)
{
    // Positions whose cosine lies so near a half-way point between two floats
    // that the fast path cannot prove its float, and the outputs are made
    // again with the library's gains: with inputs 0 and 1 on a ring of 2,
    // output 1 is the cosine and output 0 the sine (inputs 1 and 0: the other
    // way round), each the library's float.
    floats position;
    for (int k = 1; k < (1 << 23) && position.size() < 24; ++k) {
        const float q = 0.25f + static_cast<float>(k) * 0x1p-25f;  // 0.25 ... 0.5: angles up to a quarter turn
        const double angle = static_cast<double>(q) * 2 * quarter;
        const double c = vantorel::poly_pair(angle).from;
        if (!vantorel::rounds_alike(c, vantorel::product_margin))
            position.push_back(q);
    }
    ASSERT_GE(position.size(), 4u);
    for (const floats &in : {floats{0.0f, 1.0f}, floats{1.0f, 0.0f}}) {
        Rig rig(2);
        rig.p.connect(vt::constant(rig.p, std::to_string(static_cast<int>(in[0])), true), 0, rig.orbiter, 0);
        rig.p.connect(vt::constant(rig.p, std::to_string(static_cast<int>(in[1])), true), 0, rig.orbiter, 1);
        rig.p.connect(rig.p.signal(position), 0, rig.orbiter, 2);
        const vt::Result r = rig.run(static_cast<int>(position.size()));
        ASSERT_TRUE(r.ok()) << r.report();
        for (size_t i = 0; i < position.size(); ++i) {
            const floats expected = model(in, position[i]);
            EXPECT_EQ(r.array("out0")[i], expected[0]) << in[0] << " " << i;
            EXPECT_EQ(r.array("out1")[i], expected[1]) << in[0] << " " << i;
        }
    }
}
