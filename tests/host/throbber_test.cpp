// throbber~ in the real host: the pulse train sample for sample against a
// plain single-precision model (its own sine table, 256 float phases), the
// harmonic counts and their texts, mute, and frequencies and widths that are
// not ordinary numbers.
#include "harness.h"
#include "oscillator_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

constexpr int length = 16384;
constexpr double pi = 3.14159265358979323846;

using fixtures::source;
using fixtures::ticks_for;

// A throbber~ with the given arguments, frequency and width sources.
int throbber(vt::Patch &p, const std::string &args, const std::string &frequency, const std::string &width)
{
    return fixtures::fed(p, "throbber~" + (args.empty() ? "" : " " + args), frequency, width);
}

// The pulse train as the object computes it, all in single precision: the
// weight of harmonic k is the table at k * (w * 8192) (modulo the table
// length), its phase grows by k * f and is brought back into [0, 16384)
// (a phase that rounds up to 16384 is 0; one that is not finite is 0).
struct Model {
    floats table = fixtures::sine_period(length);
    floats phases = floats(256, 0.0f);
    float factor = 16384.0f / 44100.0f;

    static float wrap(float v)
    {
        if (v >= 0.0f && v < length)
            return v;
        if (!std::isfinite(v))
            return 0.0f;
        double r = std::fmod(static_cast<double>(v), length);
        if (r < 0)
            r += length;
        const float f = static_cast<float>(r);
        return f < length ? f : 0.0f;
    }
    float sample(float frequency, float width, int count)
    {
        const float w = width >= 0.0f ? (width > 1.0f ? 1.0f : width) : 0.0f;
        const float f = frequency * factor;
        float sum = 0.0f;
        for (int k = 1; k <= count; ++k) {
            int j = static_cast<int>(static_cast<float>(k) * (w * 8192.0f));
            if (j > length - 1)
                j &= length - 1;
            phases[k - 1] = wrap(phases[k - 1] + static_cast<float>(k) * f);
            sum += table[j] * table[static_cast<int>(phases[k - 1])];
        }
        return sum * (1.0f / static_cast<float>(count));
    }
    // n samples; `counts` maps a sample index to the count from there on
    // (0: muted from there on).
    floats run(float frequency, float width, int n, const std::map<int, int> &counts)
    {
        floats out;
        int count = counts.at(0);
        for (int j = 0; j < n; ++j) {
            auto change = counts.find(j);
            if (change != counts.end())
                count = change->second;
            out.push_back(count > 0 ? sample(frequency, width, count) : 0.0f);
        }
        return out;
    }
};

floats model(float frequency, float width, int n, const std::map<int, int> &counts)
{
    return Model().run(frequency, width, n, counts);
}
}  // namespace

TEST(Throbber, PulseTrainsAgainstTheModel)
{
    struct Case {
        int count;
        float frequency, width;
    };
    const Case cases[] = {
        {4, 441, 0.5f}, {1, 441, 0.5f}, {8, 441, 0.3f}, {256, 441, 0.77f}, {8, 441, 0}, {8, 441, 1},
        {3, -300, 0.25f}, {8, 441, -2}, {8, 441, 7},
    };
    const int n = 4096;
    vt::Patch p;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        char f[32], w[32];
        std::snprintf(f, sizeof f, "%g", c.frequency);
        std::snprintf(w, sizeof w, "%g", c.width);
        p.record(throbber(p, "0 " + std::to_string(c.count), f, w), 0, "out" + std::to_string(i), n);
    }
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{});
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        fixtures::expect_samples(r.array("out" + std::to_string(i)), model(c.frequency, c.width, n, {{0, c.count}}),
                     std::to_string(c.count) + " harmonics, width " + std::to_string(c.width));
    }
    // Four harmonics at width 0.5: weights 1, 0, -1, 0, so (sin p - sin 3p) / 4.
    const floats &four = r.array("out0");
    EXPECT_NEAR(four[0], -0.0311791, 1e-7);
    EXPECT_NEAR(four[1], -0.0607589, 1e-7);
    EXPECT_NEAR(four[2], -0.0871150, 1e-7);
    // One harmonic at width 0.5: a full-scale sine from the first step on.
    const floats &one = r.array("out1");
    for (int j = 0; j < n; ++j)
        ASSERT_NEAR(one[j], std::sin(2 * pi * 441 * (j + 1) / 44100), 2e-3) << j;
    // Widths 0 (and below) are silent; width 1 (and above) nearly so.
    for (int j = 0; j < n; ++j) {
        ASSERT_EQ(r.array("out4")[j], 0.0f) << j;
        ASSERT_EQ(r.array("out7")[j], 0.0f) << j;
        ASSERT_LT(std::fabs(r.array("out5")[j]), 1e-6f) << j;
        ASSERT_LT(std::fabs(r.array("out8")[j]), 1e-6f) << j;
    }
}

TEST(Throbber, MovingFrequencyAndWidth)
{
    // Per-sample frequencies and widths (the width runs outside 0 ... 1 and
    // holds still for a stretch), against the model sample for sample.
    const int n = 3000;
    floats frequency(n), width(n);
    for (int j = 0; j < n; ++j) {
        frequency[j] = static_cast<float>(300 + 200 * std::sin(j * 0.01));
        width[j] = j >= 1000 && j < 1500 ? 0.25f : static_cast<float>(0.5 + 0.7 * std::sin(j * 0.037));
    }
    vt::Patch p;
    const int t = p.obj("throbber~ 0 11");
    p.connect(p.signal(frequency), 0, t, 0);
    p.connect(p.signal(width), 0, t, 1);
    p.record(t, 0, "out", n);
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    Model m;
    floats expected;
    for (int j = 0; j < n; ++j)
        expected.push_back(m.sample(frequency[j], width[j], 11));
    fixtures::expect_samples(r.array("out"), expected, "moving frequency and width");
}

TEST(Throbber, CreationCountsAndTheirTexts)
{
    struct Case {
        std::string args;
        int plays;
    };
    const Case cases[] = {{"0 0", 8}, {"0 300", 8}, {"0 1", 1}, {"0 256", 256}, {"440", 8}, {"", 8}, {"0 2.9", 2}};
    const int n = 640;
    vt::Patch p;
    for (size_t i = 0; i < std::size(cases); ++i)
        p.record(throbber(p, cases[i].args, "441", "0.3"), 0, "out" + std::to_string(i), n);
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"error: 0 is an illegal number of components, setting to 8",
                                "error: 300 is an illegal number of components, setting to 8"}));
    for (size_t i = 0; i < std::size(cases); ++i)
        fixtures::expect_samples(r.array("out" + std::to_string(i)), model(441, 0.3f, n, {{0, cases[i].plays}}),
                     "[throbber~ " + cases[i].args + "]");
}

TEST(Throbber, HarmonicsKeepsThePhasesAndMuteHoldsThem)
{
    // 1, 257 and 1.5 are refused; 2.7 plays 2 harmonics, and raising the
    // count to 8 again resumes harmonics 3 to 8 where they stood. While muted
    // the output is 0 and no phase moves.
    vt::Patch p;
    const int t = throbber(p, "0 8", "441", "0.3");
    p.message(3, t, "harmonics 1, harmonics 257, harmonics 1.5");
    p.message(5, t, "harmonics 2.7");
    p.message(10, t, "harmonics 8");
    p.message(15, t, "mute 1");
    p.message(20, t, "mute 0");
    p.message(25, t, "harmonics 256");
    p.message(30, t, "mute 1e30");
    const int n = 35 * 64;
    p.record(t, 0, "out", n);
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.count("error: harmonic count out of bounds"), 3);
    EXPECT_EQ(r.lines().size(), 3u);
    fixtures::expect_samples(r.array("out"), model(441, 0.3f, n,
                                       {{0, 8}, {320, 2}, {640, 8}, {960, 0}, {1280, 8}, {1600, 256}, {1920, 0}}),
                 "harmonics and mute");
}

TEST(Throbber, PhasesStayOverADspRestartAtTheSameRate)
{
    vt::Patch p;
    const int t = throbber(p, "0 8", "441", "0.3");
    p.send(10, "pd", "dsp 0");
    p.send(10, "pd", "dsp 1");
    const int n = 20 * 64;
    p.record(t, 0, "out", n);
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    fixtures::expect_samples(r.array("out"), model(441, 0.3f, n, {{0, 8}}), "over a DSP restart");
}

TEST(Throbber, FrequenciesAndWidthsThatAreNotOrdinary)
{
    // Huge, infinite and NaN frequencies: every phase reduces to a point of
    // the table (0 here) at once, with no loop that depends on the phase.
    // A tiny negative step brings the phase of harmonic 1 to just below 0,
    // which plus 16384 rounds to 16384 itself: it reads point 0, never one
    // past the table. A NaN width is a width of 0: silence.
    struct Case {
        std::string args, frequency, width;
    };
    const Case cases[] = {
        {"0 256", "1e30", "0.3"}, {"0 256", "inf", "0.3"}, {"0 256", "nan", "0.3"},
        {"0 8", "-0.001", "0.5"}, {"0 8", "441", "nan"},
    };
    const int n = 4096;
    vt::Patch p;
    for (size_t i = 0; i < std::size(cases); ++i)
        p.record(throbber(p, cases[i].args, cases[i].frequency, cases[i].width), 0, "out" + std::to_string(i), n);
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    for (int i : {0, 1, 2, 4})
        for (int j = 0; j < n; ++j)
            ASSERT_EQ(r.array("out" + std::to_string(i))[j], 0.0f) << cases[i].frequency << " " << cases[i].width;
    fixtures::expect_samples(r.array("out0"), model(1e30f, 0.3f, n, {{0, 256}}), "1e30 Hz");
    fixtures::expect_samples(r.array("out3"), model(-0.001f, 0.5f, n, {{0, 8}}), "-0.001 Hz");
    Model m;
    m.sample(-0.001f, 0.5f, 8);
    EXPECT_EQ(m.phases[0], 0.0f);  // the fixture: harmonic 1 wraps onto the table's end
}
