// evener~ in the real host: the three-block delay and the window overlap at
// ratio 1, the gain law and the gate on constant inputs, mute, the refusal at
// another block size, and gains the law leaves without a finite value.
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

constexpr int D = 64;        // the host's block size
constexpr int Nw = 4 * D;    // frame and window length
constexpr int delay = 3 * D; // samples from input to output

// The object's windows in double precision: A the Hann window of Nw points
// scaled to sum 2, S = A divided by A's energy at the hop positions 0, D, 2D, 3D.
struct Windows {
    double A[Nw], S[Nw];
    Windows()
    {
        double sum = 0;
        for (int i = 0; i < Nw; ++i)
            sum += A[i] = 0.5 * (1.0 - std::cos(2.0 * M_PI * i / (Nw - 1)));
        for (double &a : A)
            a *= 2.0 / sum;
        double e = 0;
        for (int k = 0; k < Nw; k += D)
            e += A[k] * A[k];
        for (int i = 0; i < Nw; ++i)
            S[i] = A[i] / e;
    }
    // The gain of analysis times synthesis over the four frames that overlap at
    // output position t.
    double overlap(int t) const
    {
        const int i = t % D;
        double s = 0;
        for (int j = 0; j < Nw; j += D)
            s += A[i + j] * S[i + j];
        return s;
    }
    // RMS of the windowed frame of a constant 1.0.
    double unit_rms() const
    {
        double s = 0;
        for (double a : A)
            s += a * a;
        return std::sqrt(s / Nw);
    }
};

const Windows windows;

// Deterministic noise in [-0.5, 0.5).
floats noise(int n, uint32_t seed = 12345)
{
    floats v(n);
    for (float &x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

floats tone(int n, float amplitude)
{
    floats v(n);
    for (int i = 0; i < n; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(0.05 * i) + 0.3 * std::sin(0.31 * i));
    return v;
}

// Output of gain 1 on every frame: the input three blocks late, times the overlap.
floats identity(const floats &in, int n)
{
    floats out(n, 0.0f);
    for (int t = delay; t < n && t - delay < static_cast<int>(in.size()); ++t)
        out[t] = static_cast<float>(in[t - delay] * windows.overlap(t));
    return out;
}

// 1 where the outlet is NaN or infinite, 0 elsewhere ([tabwrite~] would
// record those as 0).
int non_finite(vt::Patch &p, int from)
{
    const int test = p.obj("expr~ (\\$v1 - \\$v1) != (\\$v1 - \\$v1)");
    p.connect(from, 0, test, 0);
    return test;
}

// evener~ on `input`, with `settings` (messages at load), its outlet recorded
// as "out" and its non-finite samples as "bad", n samples.
struct Rig {
    vt::Patch p;
    int obj;
    Rig(const floats &input, const lines &settings = {})
    {
        obj = p.obj("evener~");
        if (!input.empty())
            p.connect(p.signal(input), 0, obj, 0);
        for (const std::string &s : settings)
            p.message(-1, obj, s);
    }
    vt::Result run(int n)
    {
        p.record(obj, 0, "out", n);
        p.record(non_finite(p, obj), 0, "bad", n);
        return vt::run(p, (n + D - 1) / D);
    }
};

void expect_near(const floats &got, const floats &expected, double tolerance, size_t from, const std::string &what)
{
    ASSERT_EQ(got.size(), expected.size()) << what;
    int misses = 0;
    for (size_t t = from; t < got.size() && misses < 5; ++t)
        if (!(std::fabs(got[t] - expected[t]) <= tolerance)) {
            ADD_FAILURE() << what << ": sample " << t << " is " << got[t] << ", expected " << expected[t];
            ++misses;
        }
}

}  // namespace

TEST(Evener, AtRatioOneTheOutputIsTheInputThreeBlocksLate)
{
    EXPECT_GE(windows.overlap(0), 0.99999993);
    for (int i = 0; i < D; ++i)
        EXPECT_LE(windows.overlap(i), 1.0003585) << i;

    const int n = 24 * D;
    const floats in = noise(n);
    Rig rig(in);
    const vt::Result r = rig.run(n);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{});
    const floats &out = r.array("out");
    EXPECT_EQ(floats(out.begin(), out.begin() + delay), floats(delay, 0.0f));
    expect_near(out, identity(in, n), 2e-6, 0, "ratio 1");
}

TEST(Evener, GainLawAndGateOnConstantInputs)
{
    struct Case {
        lines settings;
        double frame_rms;  // of the windowed frame
        double gain;
    };
    const Case cases[] = {
        {{"ratio 0.5"}, 0.025, 2.0},
        {{"ratio 0.5"}, 0.4, 0.5},
        {{"ratio 0.5", "thresh 0.2"}, 0.05, 2.0},
        {{"ratio 2"}, 0.05, 0.5},
        {{"ratio 2"}, 0.3, 3.0},
        {{"ratio 0"}, 0.4, 0.25},  // every frame at the threshold level
        {{"ratio 0.5", "nt 0.001"}, 1e-4, 0.1},
        {{"ratio 0.5", "nt 0.001", "nmult 0.25"}, 1e-4, 0.25},
        {{"ratio 0.5", "nt 0.001", "nmult -2"}, 1e-4, -2.0},  // settings have no limits
        {{"ratio 1", "nt 0.001"}, 1e-4, 1.0},                 // no gate without compression
    };
    const int n = 12 * D;
    for (const Case &c : cases) {
        std::string what;
        for (const std::string &s : c.settings)
            what += s + "; ";
        const float level = static_cast<float>(c.frame_rms / windows.unit_rms());
        Rig rig(floats(n, level), c.settings);
        const vt::Result r = rig.run(n);
        ASSERT_TRUE(r.ok()) << r.report();
        // From sample 2 * Nw on, all four frames over every output sample are full.
        floats expected(n);
        for (int t = 0; t < n; ++t)
            expected[t] = static_cast<float>(c.gain * level * windows.overlap(t));
        expect_near(r.array("out"), expected, 1e-5 * std::fabs(c.gain * level), 2 * Nw,
                    what + "rms " + std::to_string(c.frame_rms));
    }
}

TEST(Evener, MuteSilencesAndResumesWithTheBuffersAsTheyWere)
{
    // Muted from block 10 to block 19: the run equals one whose input skips
    // those blocks, with ten silent blocks inserted into its output.
    const int blocks = 40;
    const floats in = noise(blocks * D, 777);
    Rig muted(in);
    muted.p.message(10, muted.obj, "mute 1e30");
    muted.p.message(20, muted.obj, "mute 0.9");  // truncated to 0
    const vt::Result a = muted.run(blocks * D);
    ASSERT_TRUE(a.ok()) << a.report();

    floats skipped(in.begin(), in.begin() + 10 * D);
    skipped.insert(skipped.end(), in.begin() + 20 * D, in.end());
    Rig plain(skipped);
    const vt::Result b = plain.run((blocks - 10) * D);
    ASSERT_TRUE(b.ok()) << b.report();

    floats expected = b.array("out");
    expected.insert(expected.begin() + 10 * D, 10 * D, 0.0f);
    const floats &out = a.array("out");
    EXPECT_EQ(floats(out.begin() + 10 * D, out.begin() + 20 * D), floats(10 * D, 0.0f));
    expect_near(out, expected, 1e-6, 0, "mute");
}

TEST(Evener, OtherBlockSizesAreRefusedWithASilentOutlet)
{
    // [block~ 128] at load and after a DSP restart; then [block~ 64] and a
    // restart: the object runs from there, starting with empty buffers.
    vt::Patch p;
    const int block = p.obj("block~ 128");
    const int x = p.obj("evener~");
    const int refused = 6 * 128;   // samples of the six ticks at 128
    const int n = refused + 12 * D;
    const floats in = noise(n, 99);
    p.connect(p.signal(in), 0, x, 0);
    p.record(x, 0, "out", n);
    p.send(3, "pd", "dsp 0, dsp 1");
    p.message(6, block, "set 64 1");
    p.send(6, "pd", "dsp 0, dsp 1");
    const vt::Result r = vt::run(p, 6 + 12);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"error: blocksize change not implemented yet!",
                                "error: blocksize change not implemented yet!"}));
    floats expected(n, 0.0f);
    for (int t = refused + delay; t < n; ++t)
        expected[t] = static_cast<float>(in[t - delay] * windows.overlap(t));
    const floats &out = r.array("out");
    EXPECT_EQ(floats(out.begin(), out.begin() + refused + delay), floats(refused + delay, 0.0f));
    expect_near(out, expected, 2e-6, 0, "after the restart at 64");
}

TEST(Evener, GainsWithoutAFiniteValueAreOne)
{
    const int n = 16 * D;
    const floats quiet = tone(n, 0.01f);
    const floats loud = tone(n, 0.5f);
    floats gap = tone(n, 0.5f);  // a tone with a silent stretch in the middle
    std::fill(gap.begin() + 4 * D, gap.begin() + 11 * D, 0.0f);
    struct Case {
        const char *what;
        floats input;  // empty: nothing connected
        lines settings;
        size_t from;   // first sample compared with gain 1
    };
    const Case cases[] = {
        // A silent frame has rms 0: with the gate off the law has no value.
        {"nothing connected", {}, {}, 0},
        {"silent stretch", gap, {}, 0},
        {"silence at ratio 2", floats(n, 0.0f), {"ratio 2"}, 0},
        {"silence at ratio 0.5, nt 0", floats(n, 0.0f), {"ratio 0.5", "nt 0"}, 0},
        // A threshold of 0 or below has no level.
        {"thresh 0", loud, {"thresh 0"}, 0},
        {"thresh -1", loud, {"thresh -1"}, 0},
        {"thresh 0 at ratio 0.5", loud, {"thresh 0", "ratio 0.5"}, 0},
        {"thresh 0 at ratio -1", loud, {"thresh 0", "ratio -1"}, 0},
        // Gains beyond the float range, and gains whose frame would overflow.
        {"ratio -100 on a quiet tone", quiet, {"ratio -100"}, 0},
        {"ratio 50 on a loud constant", floats(n, 62.6f), {"ratio 50"}, 2 * Nw},
        {"nmult inf", floats(n, 0.0f), {"ratio 0.5", "nmult 1e39"}, 0},
    };
    for (const Case &c : cases) {
        Rig rig(c.input, c.settings);
        const vt::Result r = rig.run(n);
        ASSERT_TRUE(r.ok()) << c.what << r.report();
        EXPECT_EQ(r.array("bad"), floats(n, 0.0f)) << c.what;
        expect_near(r.array("out"), identity(c.input, n), 2e-6 * (1 + std::fabs(c.input.empty() ? 0 : c.input[0])),
                    c.from, c.what);
    }
}
