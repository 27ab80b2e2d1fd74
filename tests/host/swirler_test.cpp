// swirler~ in the real host: the two swept lines against a single-precision
// model of the per-sample steps, the resize on a rate change, mute, protect,
// the console texts, and the guards on the sweeps, the depth, the feedback
// and the line sizes.
#include "harness.h"
#include "oscillator_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

constexpr double pi = 3.14159265358979323846;
constexpr int lfo_points = 65536;

// The LFO shape: entry 0 is 0.04, entry i 0.51 - 0.47 cos(i 2pi / 65536), the
// angle the float i times the double step.
const floats &lfo()
{
    static const floats table = [] {
        floats t(lfo_points);
        t[0] = 0.04f;
        for (int i = 1; i < lfo_points; ++i)
            t[i] = static_cast<float>(0.51 - 0.47 * std::cos(static_cast<double>(static_cast<float>(i)) *
                                                              9.587379924316406e-05));
        return t;
    }();
    return table;
}

// The flanger step by step in single precision, with `%` for the ring
// indexes and the wrap of a phase as a loop (an exact fmod first for phases
// far out), a phase that rounds to 65536 taken as 0, and the outputs set to 0
// when below 1e-20 at the end of each block.
struct Flanger {
    int length;
    floats line1, line2;
    int w1 = 0, w2 = 0;
    float phase1 = 0, phase2 = 0, out1 = 0, out2 = 0;
    float factor;
    bool protect = true;

    Flanger(float sr, float max_delay)
        : length(std::max(1, static_cast<int>(sr * max_delay))), line1(length + 2), line2(length + 2),
          factor(65536.0f / sr)
    {
    }
    static float wrap(float p)
    {
        if (!std::isfinite(p))
            return 0.0f;
        if (std::fabs(p) > 4.0f * lfo_points)
            p = std::fmod(p, static_cast<float>(lfo_points));
        while (p >= lfo_points)
            p -= lfo_points;
        while (p < 0.0f)
            p += lfo_points;
        return p == lfo_points ? 0.0f : p;
    }
    float tap(const floats &line, int w, float g, float d) const
    {
        const float f = (length * g) * d;
        const int k = static_cast<int>(f);
        const int r = (k + w) % length;
        return (f - k) * line[(r + 1) % length] + ((1 - f) + k) * line[r];
    }
    float step(float x, float fb, float s1, float s2, float d)
    {
        if (protect)
            fb = fb != fb ? 0.0f : std::min(std::max(fb, -0.425f), 0.425f);
        const float inc1 = factor * s1, inc2 = factor * s2;
        d = !(d >= 1e-4f) ? 1e-4f : d > 1.0f ? 1.0f : d;
        const float g1 = lfo()[static_cast<int>(phase1)], g2 = lfo()[static_cast<int>(phase2)];
        phase1 = wrap(phase1 + inc1);
        phase2 = wrap(phase2 + inc2);
        line1[w1] = x + (out1 + out2) * fb;
        w1 = (w1 + 1) % length;
        out1 = tap(line1, w1, g1, d);
        line2[w2] = out1;
        w2 = (w2 + 1) % length;
        out2 = tap(line2, w2, g2, d);
        return static_cast<float>(static_cast<double>(x + out2) * 0.2);
    }
    void end_of_block()
    {
        out1 = std::fabs(out1) < 1e-20f ? 0.0f : out1;
        out2 = std::fabs(out2) < 1e-20f ? 0.0f : out2;
    }
    // A new rate: lines of the new length keeping the old samples, zeros
    // beyond, and every index, phase and output back to 0.
    void resize(float sr, float max_delay)
    {
        length = std::max(1, static_cast<int>(sr * max_delay));
        line1.resize(length + 2, 0.0f);
        line2.resize(length + 2, 0.0f);
        factor = 65536.0f / sr;
        w1 = w2 = 0;
        phase1 = phase2 = out1 = out2 = 0.0f;
    }
    // n samples with constant controls, blocks of `block` samples.
    floats run(const floats &in, float fb, float s1, float s2, float d, int block = 64)
    {
        floats out(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            out[i] = step(in[i], fb, s1, s2, d);
            if (i % block == static_cast<size_t>(block - 1))
                end_of_block();
        }
        return out;
    }
};

// What the host's recorder keeps of a sample: 0 for magnitudes below 2^-63 or from 2^65 up.
float recorded(float v)
{
    const float m = std::fabs(v);
    return m < 0x1p-63f || !(m < 0x1p65f) ? 0.0f : v;
}

floats impulse(int n)
{
    floats v(n, 0.0f);
    v[0] = 1.0f;
    return v;
}

floats two_sines(int n, float sr)
{
    floats v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<float>(0.5 * std::sin(2 * pi * 440 * i / sr) + 0.3 * std::sin(2 * pi * 1234.5 * i / sr));
    return v;
}

// A swirler~ on `input` with the controls (feedback, speed 1, speed 2, depth;
// empty: unconnected), recorded into `name`.
int flanger(vt::Patch &p, const std::string &args, const floats &input, const std::vector<std::string> &controls,
            const std::string &name, int n)
{
    const int s = p.obj("swirler~" + (args.empty() ? "" : " " + args));
    p.connect(p.signal(input), 0, s, 0);
    for (size_t k = 0; k < controls.size(); ++k)
        if (!controls[k].empty())
            p.connect(fixtures::source(p, controls[k]), 0, s, static_cast<int>(k) + 1);
    p.record(s, 0, name, n);
    return s;
}

// Ticks of `per_tick` samples (64, or 128 in a subpatch at twice the rate) for n samples.
int ticks(int samples, int per_tick = 64) { return (samples + per_tick - 1) / per_tick; }

}  // namespace

TEST(Swirler, ImpulseThroughBothLinesWithControlsUnconnected)
{
    // Lines of 2205 samples; feedback 0, depth taken as 1e-4, both LFOs at
    // entry 0 (0.04): each line delays by 2205 - 1 - 0.00882 samples.
    const int n = 8192;
    vt::Patch p;
    flanger(p, "", impulse(n), {}, "out", n);
    const vt::Result r = vt::run(p, ticks(n));
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{});
    const floats &out = r.array("out");
    const floats model = Flanger(44100, 0.05f).run(impulse(n), 0, 0, 0, 0);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(out[i], recorded(model[i])) << i;
    EXPECT_EQ(out[0], 0.2f);
    EXPECT_NEAR(out[4406], 1.5558e-05, 1e-9);
    EXPECT_NEAR(out[4407], 3.49688e-03, 1e-8);
    EXPECT_NEAR(out[4408], 0.196488, 1e-6);
    for (int i = 1; i < n; ++i)
        ASSERT_EQ(out[i], i >= 4406 && i <= 4408 ? out[i] : 0.0f) << i;
}

TEST(Swirler, RateChangeResizesTheLines)
{
    // In [block~ 64 1 2] the DSP rate is 88200: lines of 4410, and the
    // impulse comes back at 8816 ... 8818.
    const int n = 9000;
    vt::Patch p;
    p.obj("block~ 64 1 2");
    flanger(p, "", impulse(n), {}, "out", n);
    const vt::Result r = vt::run(p, ticks(n, 128));
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{});
    const floats &out = r.array("out");
    const floats model = Flanger(88200, 0.05f).run(impulse(n), 0, 0, 0, 0);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(out[i], recorded(model[i])) << i;
    EXPECT_EQ(out[0], 0.2f);
    EXPECT_NEAR(out[8816], 6.22339e-05, 1e-9);
    EXPECT_NEAR(out[8817], 6.93153e-03, 1e-8);
    EXPECT_NEAR(out[8818], 0.193006, 1e-6);
}

TEST(Swirler, GrownLinesKeepTheirSamplesAndStartSilentBeyond)
{
    // A sine for 40 blocks at 44100, then the subpatch is set to twice the
    // rate and DSP restarts: the lines grow from 2205 to 4410 samples, keep
    // the 2207 floats they held and are zero beyond; every index, phase and
    // output restarts at 0.
    const int switched = 40;  // tick of the switch
    const int before = switched * 64;
    const int after = 60 * 128;
    floats input(before + after, 0.0f);
    for (int i = 0; i < before; ++i)
        input[i] = static_cast<float>(std::sin(i * 0.37) * 0.8);
    vt::Patch p;
    const int block = p.obj("block~ 64 1 1");
    flanger(p, "", input, {"0.3", "3", "5", "0.9"}, "out", before + after);
    p.message(switched, block, "set 64 1 2");
    p.send(switched, "pd", "dsp 0");
    p.send(switched, "pd", "dsp 1");
    const vt::Result r = vt::run(p, switched + 60);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    Flanger m(44100, 0.05f);
    floats model = m.run(floats(input.begin(), input.begin() + before), 0.3f, 3, 5, 0.9f);
    m.resize(88200, 0.05f);
    const floats rest = m.run(floats(input.begin() + before, input.end()), 0.3f, 3, 5, 0.9f);
    model.insert(model.end(), rest.begin(), rest.end());
    for (int i = 0; i < before + after; ++i)
        ASSERT_EQ(out[i], recorded(model[i])) << i;
    // The old samples come out after the restart; what lay beyond them was zero.
    float loudest = 0.0f;
    for (int i = before; i < before + 2000; ++i)
        loudest = std::max(loudest, std::fabs(out[i]));
    EXPECT_GT(loudest, 0.01f);
}

TEST(Swirler, SweptLinesFollowTheModel)
{
    // 20 ms lines, feedback 0.3, speeds 7 and 11 Hz (both LFOs wrap within
    // the run), depth 0.8, a two-sine input.
    const int n = 8192;
    const floats input = two_sines(n, 44100);
    vt::Patch p;
    flanger(p, "20", input, {"0.3", "7", "11", "0.8"}, "out", n);
    const vt::Result r = vt::run(p, ticks(n));
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    const floats model = Flanger(44100, 0.02f).run(input, 0.3f, 7, 11, 0.8f);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(out[i], model[i], 2e-5) << i;
    EXPECT_GT(std::fabs(out[n - 1]) + std::fabs(out[n - 100]), 0.0f);
}

TEST(Swirler, ProtectHoldsTheFeedback)
{
    // With protect on, 0.9 sounds as 0.425; after protect 0, 0.45 passes.
    const int n = 4096;
    const floats input = two_sines(n, 44100);
    vt::Patch p;
    flanger(p, "20", input, {"0.9", "7", "11", "0.8"}, "held", n);
    flanger(p, "20", input, {"0.425", "7", "11", "0.8"}, "bound", n);
    const int open = flanger(p, "20", input, {"0.45", "7", "11", "0.8"}, "open", n);
    p.message(-1, open, "protect 0");
    const vt::Result r = vt::run(p, ticks(n));
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("held"), r.array("bound"));
    Flanger unprotected(44100, 0.02f);
    unprotected.protect = false;
    const floats model = unprotected.run(input, 0.45f, 7, 11, 0.8f);
    const floats &out = r.array("open");
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(out[i], model[i], 2e-5) << i;
    EXPECT_NE(r.array("open"), r.array("bound"));
}

TEST(Swirler, MuteHoldsEverything)
{
    // Muted for blocks 20 ... 39: zeros there, and afterwards the output of
    // an object whose input skipped those blocks.
    const int n = 80 * 64;
    const floats input = two_sines(n, 44100);
    floats skipped(input.begin(), input.begin() + 20 * 64);
    skipped.insert(skipped.end(), input.begin() + 40 * 64, input.end());
    skipped.resize(n, 0.0f);
    vt::Patch p;
    const int muted = flanger(p, "20", input, {"0.3", "7", "11", "0.8"}, "muted", n);
    flanger(p, "20", skipped, {"0.3", "7", "11", "0.8"}, "skipped", n);
    p.message(20, muted, "mute 1");
    p.message(40, muted, "mute 0");
    const vt::Result r = vt::run(p, ticks(n));
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &a = r.array("muted");
    const floats &b = r.array("skipped");
    for (int i = 0; i < 20 * 64; ++i)
        ASSERT_EQ(a[i], b[i]) << i;
    for (int i = 20 * 64; i < 40 * 64; ++i)
        ASSERT_EQ(a[i], 0.0f) << i;
    for (int i = 40 * 64; i < n; ++i)
        ASSERT_EQ(a[i], b[i - 20 * 64]) << i;
}

TEST(Swirler, ConsoleTexts)
{
    struct Case {
        const char *args;
        lines expected;
    };
    const Case cases[] = {
        {"400000", {"error: above maximum of 360 seconds"}},
        {"0", {"error: below minimum of 0.1 ms"}},
        {"-5", {"error: below minimum of 0.1 ms"}},
        {"20 0.5 0.2 0.3 0.9",
         {"feedback: 0.500000", "depth: 0.900000", "si1: 0.297215", "si2: 0.445823", "speed1: 0.200000",
          "speed2: 0.300000", "phase1: 0.000000", "phase2: 0.000000"}},
        {"", {"feedback: 0.700000", "depth: 1.000000", "si1: 0.202106", "si2: 0.271952", "speed1: 0.136000",
              "speed2: 0.183000", "phase1: 0.000000", "phase2: 0.000000"}},
    };
    for (const Case &c : cases) {
        // Inside a subpatch at twice the rate: a clamped maximum delay is not
        // reported again when the lines are resized.
        vt::Patch p;
        p.obj("block~ 64 1 2");
        const int s = p.obj(std::string("swirler~ ") + c.args);
        if (c.expected.size() > 1)
            p.message(-1, s, "report");
        p.record(s, 0, "out", 64);
        const vt::Result r = vt::run(p, 2);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), c.expected) << c.args;
    }
}

TEST(Swirler, SweepsStayInsideTheTable)
{
    // A speed of -0.001 Hz leaves a phase just below 0, which rounds up to
    // 65536 after the wrap: it reads entry 0, so with 5 ms lines the sound is
    // that of speed 0 within 1e-3. Speeds of 1e20, inf and NaN finish and
    // stay in the table (inf and NaN as phase 0: the sound of speed 0).
    const int n = 8192;
    const floats input = two_sines(n, 44100);
    vt::Patch p;
    flanger(p, "5", input, {"0.3", "0", "0", "1"}, "still", n);
    flanger(p, "5", input, {"0.3", "-0.001", "-0.001", "1"}, "creep", n);
    flanger(p, "5", input, {"0.3", "1e20", "-1e20", "1"}, "huge", n);
    flanger(p, "5", input, {"0.3", "inf", "inf", "1"}, "inf", n);
    flanger(p, "5", input, {"0.3", "nan", "nan", "1"}, "nan", n);
    const vt::Result r = vt::run(p, ticks(n), {30, {}});
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &still = r.array("still");
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(r.array("creep")[i], still[i], 1e-3) << i;
    EXPECT_EQ(r.array("inf"), still);
    EXPECT_EQ(r.array("nan"), still);
    const floats model = Flanger(44100, 0.005f).run(input, 0.3f, 1e20f, -1e20f, 1);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(r.array("huge")[i], model[i], 2e-5) << i;
}

TEST(Swirler, NanDepthAndFeedback)
{
    // A NaN depth acts as the lowest depth (1e-4); with protect on a NaN
    // feedback counts as 0, and the lines stay clean.
    const int n = 4096;
    const floats input = two_sines(n, 44100);
    vt::Patch p;
    flanger(p, "20", input, {"0.3", "7", "11", "0"}, "shallow", n);
    flanger(p, "20", input, {"0.3", "7", "11", "nan"}, "nan_depth", n);
    flanger(p, "20", input, {"0", "7", "11", "0.8"}, "dry", n);
    flanger(p, "20", input, {"nan", "7", "11", "0.8"}, "nan_feedback", n);
    const vt::Result r = vt::run(p, ticks(n));
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("nan_depth"), r.array("shallow"));
    EXPECT_EQ(r.array("nan_feedback"), r.array("dry"));
    float loudest = 0.0f;
    for (float v : r.array("nan_feedback"))
        loudest = std::max(loudest, std::fabs(v));
    EXPECT_GT(loudest, 0.1f);
}

TEST(Swirler, LinesOfOneSampleAtLowRates)
{
    // 0.1 ms at 8000 Hz is 0.8 samples: each line keeps one sample.
    const int n = 512;
    const floats input = two_sines(n, 8000);
    vt::Patch p;
    p.sample_rate = 8000;
    flanger(p, "0", input, {"0.3", "7", "11", "0.8"}, "out", n);
    const vt::Result r = vt::run(p, ticks(n));
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{"error: below minimum of 0.1 ms"});
    const floats model = Flanger(8000, 1e-4f).run(input, 0.3f, 7, 11, 0.8f);
    ASSERT_EQ(Flanger(8000, 1e-4f).length, 1);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(r.array("out")[i], recorded(model[i])) << i;
}

TEST(Swirler, LinesBeyondTheLimitAreRefused)
{
    // 360 s at 384 kHz would be 138 million samples a line: no object. A
    // rate change that asks too much keeps the lines it has.
    {
        vt::Patch p;
        p.sample_rate = 384000;
        p.obj("swirler~ 360000");
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.count("error: swirler~: no memory for delay lines of 138240000 samples"), 1) << r.report();
        EXPECT_NE(r.console.find("couldn't create"), std::string::npos) << r.report();
    }
    {
        // 200 s at 48000 Hz is 9.6 million samples; at 8 times the rate 76.8 million.
        const int n = 1024;
        vt::Patch p;
        p.sample_rate = 48000;
        p.obj("block~ 64 1 8");
        flanger(p, "200000", impulse(n), {}, "out", n);
        const vt::Result r = vt::run(p, 4);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), lines{"error: swirler~: no memory for delay lines of 76800000 samples"});
        EXPECT_EQ(r.array("out")[0], 0.2f);
        for (int i = 1; i < n; ++i)
            ASSERT_EQ(r.array("out")[i], 0.0f) << i;
    }
}
