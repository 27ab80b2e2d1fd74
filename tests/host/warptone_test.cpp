// warptone~ in the real host: the warped sine sample for sample against a
// plain model (its own 32768-point table, the float phase in (0, 1], the warp
// in double), the phase rules (never reset, held while muted, negative
// frequencies run forward), and frequencies and slopes that are not ordinary.
#include "harness.h"
#include "oscillator_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;

constexpr int length = 32768;
constexpr double pi = 3.14159265358979323846;

using fixtures::source;
using fixtures::ticks_for;

int warptone(vt::Patch &p, const std::string &frequency, const std::string &slope)
{
    return fixtures::fed(p, "warptone~", frequency, slope);
}

// The object's steps: h = 1 - e^g (a slope of 0, or one whose h is 0, plays
// as 1e-6); the phase grows by |f / sr| in single precision and comes back
// into (0, 1] (not finite: 0); x = (1 - e^(g p)) / h * 32768, g p in single
// precision, brought into [0, 32768) (not finite, or rounding up to 32768: 0).
struct Model {
    floats table = fixtures::sine_period(length);
    float phase = 0.0f;
    float inverse_rate = 1.0f / 44100.0f;

    float sample(float frequency, float slope)
    {
        float g = slope;
        double h = g != 0.0f ? 1.0 - std::exp(static_cast<double>(g)) : 0.0;
        if (h == 0.0) {
            g = 1e-6f;
            h = 1.0 - std::exp(static_cast<double>(g));
        }
        phase += std::fabs(frequency * inverse_rate);
        if (!(phase <= 1.0f)) {
            if (!std::isfinite(phase)) {
                phase = 0.0f;
            } else {
                const double r = std::fmod(static_cast<double>(phase), 1.0);
                phase = r == 0.0 ? 1.0f : static_cast<float>(r);
            }
        }
        const float x = static_cast<float>((1.0 - std::exp(static_cast<double>(g * phase))) / h * length);
        if (!std::isfinite(x))
            return table[0];
        double r = std::fmod(static_cast<double>(x), length);
        if (r < 0)
            r += length;
        const float point = static_cast<float>(r) < length ? static_cast<float>(r) : 0.0f;
        return table[static_cast<int>(point)];
    }
    // n samples; from sample `from` on the frequency is `then` (muted instead, when `mute`).
    floats run(float frequency, float slope, int n, int from = -1, float then = 0, bool mute = false, int until = -1)
    {
        floats out;
        for (int j = 0; j < n; ++j) {
            const bool changed = from >= 0 && j >= from && (until < 0 || j < until);
            if (changed && mute)
                out.push_back(0.0f);
            else
                out.push_back(sample(changed ? then : frequency, slope));
        }
        return out;
    }
};
}  // namespace

TEST(Warptone, WarpedSinesAgainstTheModel)
{
    // 22050 Hz: the phase alternates 0.5 and 1. At slope 5 half the period
    // has covered 7.6 % of the table (point 2485); a phase of 1 is the whole
    // table, which reads point 0.
    struct Case {
        std::string frequency, slope;
        float f, g;
    };
    const Case cases[] = {
        {"22050", "5", 22050, 5},   {"22050", "-5", 22050, -5}, {"441", "0", 441, 0},  {"441", "2", 441, 2},
        {"-440", "2", -440, 2},     {"440", "2", 440, 2},       {"441", "1e-30", 441, 1e-30f},
        {"1000", "-0.5", 1000, -0.5f}, {"30000", "9", 30000, 9},
    };
    const int n = 4096;
    vt::Patch p;
    for (size_t i = 0; i < std::size(cases); ++i)
        p.record(warptone(p, cases[i].frequency, cases[i].slope), 0, "out" + std::to_string(i), n);
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_TRUE(r.lines().empty());
    for (size_t i = 0; i < std::size(cases); ++i)
        fixtures::expect_samples(r.array("out" + std::to_string(i)), Model().run(cases[i].f, cases[i].g, n),
                     cases[i].frequency + " Hz, slope " + cases[i].slope);

    const Model table;
    const floats &up = r.array("out0"), &down = r.array("out1");
    for (int j = 0; j < 8; j += 2) {
        EXPECT_EQ(up[j], table.table[2485]);
        EXPECT_NEAR(up[j], 0.458665, 1e-6);
        EXPECT_EQ(up[j + 1], 0.0f);
        EXPECT_NEAR(down[j], -0.458836, 1e-6);
        EXPECT_EQ(down[j + 1], 0.0f);
    }
    // Slope 0 is the plain sine; so is a slope whose 1 - e^g is 0 in double.
    const floats &flat = r.array("out2");
    for (int j = 0; j < n; ++j)
        ASSERT_NEAR(flat[j], std::sin(2 * pi * 441 * (j + 1) / 44100), 1e-3) << j;
    EXPECT_EQ(r.array("out6"), flat);
    // A negative frequency runs forward.
    EXPECT_EQ(r.array("out4"), r.array("out5"));
}

TEST(Warptone, MovingFrequencyAndSlope)
{
    // Per-sample frequencies (some negative) and slopes (through 0, with a
    // stretch held at 3 and one at 1e-30), against the model sample for sample.
    const int n = 3000;
    floats frequency(n), slope(n);
    for (int j = 0; j < n; ++j) {
        frequency[j] = static_cast<float>(500 * std::sin(j * 0.004) + 100);
        slope[j] = j >= 1000 && j < 1500 ? 3.0f
                   : j >= 2000 && j < 2100 ? 1e-30f
                                           : static_cast<float>(8 * std::sin(j * 0.011));
    }
    vt::Patch p;
    const int w = p.obj("warptone~");
    p.connect(p.signal(frequency), 0, w, 0);
    p.connect(p.signal(slope), 0, w, 1);
    p.record(w, 0, "out", n);
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    Model m;
    floats expected;
    for (int j = 0; j < n; ++j)
        expected.push_back(m.sample(frequency[j], slope[j]));
    fixtures::expect_samples(r.array("out"), expected, "moving frequency and slope");
}

TEST(Warptone, FrequencyZeroFreezesAndMuteHoldsThePhase)
{
    vt::Patch p;
    const int frozen = p.obj("warptone~");
    const int f = p.obj("sig~ 441");
    p.connect(f, 0, frozen, 0);
    p.connect(p.obj("sig~ 2"), 0, frozen, 1);
    p.message(10, f, "0");
    const int muted = warptone(p, "441", "2");
    p.message(5, muted, "mute 1");
    p.message(12, muted, "mute 0");
    const int n = 20 * 64;
    p.record(frozen, 0, "frozen", n);
    p.record(muted, 0, "muted", n);
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("frozen");
    fixtures::expect_samples(out, Model().run(441, 2, n, 640, 0), "frozen");
    for (int j = 640; j < n; ++j)
        ASSERT_EQ(out[j], out[639]) << j;
    fixtures::expect_samples(r.array("muted"), Model().run(441, 2, n, 320, 0, true, 768), "muted");
}

TEST(Warptone, PhaseStaysOverADspRestart)
{
    vt::Patch p;
    const int w = warptone(p, "441", "3");
    p.send(10, "pd", "dsp 0");
    p.send(10, "pd", "dsp 1");
    const int n = 20 * 64;
    p.record(w, 0, "out", n);
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    fixtures::expect_samples(r.array("out"), Model().run(441, 3, n), "over a DSP restart");
}

TEST(Warptone, FrequenciesAndSlopesThatAreNotOrdinary)
{
    // Huge, infinite and NaN frequencies reduce the phase at once (a whole
    // number of cycles is 1, the whole table; not finite is 0). Slopes of
    // 1000 (1 - e^g is infinite), NaN and the infinities give warps that are
    // not finite or the whole table: they read point 0. Every output is a
    // table value, and all of these but slope -1000 are silent.
    struct Case {
        std::string frequency, slope;
        float f, g;
        bool silent;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"1e30", "2", 1e30f, 2, true},        {"inf", "2", inf, 2, true},
        {"-inf", "2", -inf, 2, true},         {"nan", "2", nan, 2, true},
        {"441", "1000", 441, 1000, true},     {"441", "-1000", 441, -1000, false},
        {"441", "nan", 441, nan, true},       {"441", "inf", 441, inf, true},
        {"441", "-inf", 441, -inf, true},
    };
    const int n = 4096;
    vt::Patch p;
    for (size_t i = 0; i < std::size(cases); ++i)
        p.record(warptone(p, cases[i].frequency, cases[i].slope), 0, "out" + std::to_string(i), n);
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const floats &out = r.array("out" + std::to_string(i));
        fixtures::expect_samples(out, Model().run(c.f, c.g, n), c.frequency + " Hz, slope " + c.slope);
        for (float v : out)
            ASSERT_TRUE(c.silent ? v == 0.0f : v >= -1.0f && v <= 1.0f) << c.frequency << " Hz, slope " << c.slope;
    }
}
