// binsorter~ in the real host, inside an overlapped subpatch ([block~ 64 8]
// unless a case says otherwise): the regular distributions and their texts,
// the dealt magnitudes and passed phases, bypass, the fade floats and their
// clock, manual mode, rotations, overlap and hop, slots and state before and
// after the first DSP start, and hostile sizes, counts and values.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

constexpr int N = 64;     // frame length of the subpatch
constexpr int N2 = N / 2;  // bins dealt
constexpr int runs = 8;   // subpatch blocks per host tick at overlap 8

// A float as the host's [print] shows it.
std::string shown(float v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

// The fade position after `counter` samples of a one-second fade at 44100 Hz.
float position(int counter) { return static_cast<float>(counter) / 44100.0f; }

std::string numbers(const std::vector<int> &v)
{
    std::string s;
    for (int i : v)
        s += (s.empty() ? "" : " ") + std::to_string(i);
    return s;
}

// The magnitude frame the rig feeds: bin k has k + 1 (every sample non-zero).
float magnitude_in(int k) { return static_cast<float>(k + 1); }
float phase_in(int k) { return -0.05f - 0.1f * static_cast<float>(k); }

// Block b (0-based, N samples) of a recording.
floats block(const floats &x, int b) { return floats(x.begin() + b * N, x.begin() + (b + 1) * N); }

// binsorter~ in [block~ 64 8], fed the same magnitude and phase frames in
// every block; its fade floats go to [print fade], its lists to [print state].
struct Rig {
    vt::Patch p;
    int ch;
    int x = -1;
    explicit Rig(int channels = 2, const std::string &subpatch_block = "block~ 64 8")
        : ch(channels)
    {
        p.obj(subpatch_block);
        x = p.obj("binsorter~ " + std::to_string(channels));
        floats mag(N), ph(N);
        for (int k = 0; k < N; ++k) {
            mag[k] = magnitude_in(k);
            ph[k] = phase_in(k);
        }
        p.array("mag", mag);
        p.array("ph", ph);
        p.connect(p.obj("tabreceive~ mag"), 0, x, 0);
        p.connect(p.obj("tabreceive~ ph"), 0, x, 1);
        p.print(x, 2 * ch, "state");
        p.print(x, 2 * ch + 1, "fade");
    }
    // A constant on inlet `in` (2: index rotation, 3: bin rotation, 4: manual fade).
    void constant(int in, const std::string &value) { p.connect(p.obj("sig~ " + value), 0, x, in); }
    // Magnitude and phase outlets of every channel: "m0", "p0", "m1", ...
    void record(int blocks)
    {
        for (int c = 0; c < ch; ++c) {
            p.record(x, 2 * c, "m" + std::to_string(c), blocks * N);
            p.record(x, 2 * c + 1, "p" + std::to_string(c), blocks * N);
        }
    }
};

// The magnitude frame a channel gets when it owns exactly `bins`.
floats owning(const std::set<int> &bins, float gain = 1.0f)
{
    floats v(N, 0.0f);
    for (int k : bins)
        v[k] = magnitude_in(k) * gain;
    return v;
}

floats phase_frame()
{
    floats v(N);
    for (int k = 0; k < N; ++k)
        v[k] = phase_in(k);
    return v;
}

// Bins whose channel under a layout is c.
template <class ChannelOf>
std::set<int> bins_of(int c, ChannelOf channel_of)
{
    std::set<int> s;
    for (int k = 0; k < N2; ++k)
        if (channel_of(k) == c)
            s.insert(k);
    return s;
}

}  // namespace

TEST(Binsorter, ChannelCountSetsThePairsOfOutlets)
{
    struct Case {
        const char *args;
        int ch;
    };
    for (const Case &c : {Case{"", 2}, Case{"1", 2}, Case{"-3", 2}, Case{"3", 4}, Case{"5", 8}, Case{"foo", 2}}) {
        vt::Patch p;
        p.obj("block~ 64 8");
        const int x = p.obj(std::string("binsorter~ ") + c.args);
        p.print(x, 2 * c.ch, "state");
        p.print(x, 2 * c.ch + 1, "fade");
        p.connect(x, 2 * c.ch + 2, p.obj("print none"), 0);           // no such outlet
        p.connect(p.obj("sig~ 1"), 0, x, 5);                            // no such inlet
        p.record(x, 2 * c.ch - 1, "last_phase", N);                     // the last signal outlet
        p.connect(p.obj("sig~ 0.75"), 0, x, 1);
        p.message(1, x, "showstate");
        const vt::Result r = vt::run(p, 2);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("last_phase"), floats(N, 0.75f)) << c.args;
        const lines state = r.printed("state");
        ASSERT_EQ(state.size(), 1u) << c.args;
        EXPECT_EQ(std::count(state[0].begin(), state[0].end(), ' '), N2 - 1) << c.args;
        EXPECT_EQ(r.printed("fade").size(), 1u) << c.args;  // the last tick quits before its clock
        int failed = 0;
        for (const std::string &l : r.lines())
            failed += l.find("connection failed") != std::string::npos;
        EXPECT_EQ(failed, 2) << c.args << "\n" << r.report();
    }
}

TEST(Binsorter, SpiralAndSquantizeLayOutRegularDistributions)
{
    std::vector<int> spiral, quantized4, quantized2, quantized16;
    for (int j = 0; j < N2; j += 2)
        spiral.push_back(j);
    for (int j = 1; j < N2; j += 2)
        spiral.push_back(j);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < N2; ++k) {
            if ((k / 4) % 2 == c)
                quantized4.push_back(k);
            if ((k / 2) % 2 == c)
                quantized2.push_back(k);
            if ((k / 16) % 2 == c)
                quantized16.push_back(k);
        }
    Rig rig;
    // Before the first DSP start there is no distribution to show or lay out.
    for (const char *m : {"showstate", "spiral", "squantize 1", "showstate"})
        rig.p.message(-1, rig.x, m);
    for (const char *m : {"spiral", "showstate", "squantize 4", "showstate", "squantize 3", "showstate", "squantize 32",
                          "showstate", "squantize 1e12", "squantize 17", "showstate", "squantize 0.5", "showstate",
                          "squantize -5", "showstate", "squantize 16", "showstate", "squantize 1e39", "showstate"})
        rig.p.message(1, rig.x, m);
    // NaN names no band width.
    const int nan = rig.p.obj("expr sqrt(-1)");
    const int prepend = rig.p.obj("list prepend squantize");
    const int trim = rig.p.obj("list trim");
    rig.p.connect(nan, 0, prepend, 0);
    rig.p.connect(prepend, 0, trim, 0);
    rig.p.connect(trim, 0, rig.x, 0);
    rig.p.message(2, nan, "bang");
    rig.p.message(2, rig.x, "showstate");
    const vt::Result r = vt::run(rig.p, 3);
    ASSERT_TRUE(r.ok()) << r.report();
    lines expected = {
        "error: 2 is out of bounds - must be between 1 and 0",
        "state: " + numbers(spiral),
        "state: " + numbers(quantized4),
        "state: " + numbers(quantized4),  // 3 is rounded up to 4
        "error: 32 is out of bounds - must be between 1 and 16",
        "state: " + numbers(quantized4),
        "error: 2147483647 is out of bounds - must be between 1 and 16",
        "error: 32 is out of bounds - must be between 1 and 16",
        "state: " + numbers(quantized4),
        "state: " + numbers(quantized2),  // bands of at least 2
        "state: " + numbers(quantized2),
        "state: " + numbers(quantized16),
        "error: 2147483647 is out of bounds - must be between 1 and 16",
        "state: " + numbers(quantized16),
        "error: 2147483647 is out of bounds - must be between 1 and 16",
        "state: " + numbers(quantized16),
    };
    lines got;
    for (const std::string &l : r.lines())
        if (l.rfind("fade: ", 0) != 0)
            got.push_back(l);
    EXPECT_EQ(got, expected);
}

TEST(Binsorter, EachChannelGetsItsBinsAndEveryPhaseOutletThePhaseFrame)
{
    struct Case {
        const char *message;
        int ch;
        int (*channel_of)(int bin, int ch);
    };
    const Case cases[] = {
        {"spiral", 2, [](int k, int ch) { return k % ch; }},
        {"spiral", 4, [](int k, int ch) { return k % ch; }},
        {"squantize 4", 2, [](int k, int ch) { return (k / 4) % ch; }},
        {"squantize 2", 4, [](int k, int ch) { return (k / 2) % ch; }},
    };
    for (const Case &c : cases) {
        Rig rig(c.ch);
        rig.p.message(-1, rig.x, "ramptime 0");
        rig.p.message(1, rig.x, c.message);
        rig.record(4 * runs);
        const vt::Result r = vt::run(rig.p, 4);
        ASSERT_TRUE(r.ok()) << r.report();
        for (int ch = 0; ch < c.ch; ++ch) {
            const std::string m = "m" + std::to_string(ch), ph = "p" + std::to_string(ch);
            const std::set<int> bins = bins_of(ch, [&](int k) { return c.channel_of(k, c.ch); });
            // The last block: the new distribution has long finished fading in.
            EXPECT_EQ(block(r.array(m), 4 * runs - 1), owning(bins)) << c.message << " channel " << ch;
            for (int b = 0; b < 4 * runs; ++b)
                ASSERT_EQ(block(r.array(ph), b), phase_frame()) << c.message << " channel " << ch << " block " << b;
        }
    }
}

TEST(Binsorter, BypassHalvesTheWholeFrameOnEveryChannelAndFreezesTheFade)
{
    Rig rig(4);
    rig.p.message(-1, rig.x, "bypass 1");
    rig.p.message(2, rig.x, "bypass 0");
    rig.p.message(4, rig.x, "bypass 1e30");
    rig.record(2 * runs);
    const vt::Result r = vt::run(rig.p, 6);
    ASSERT_TRUE(r.ok()) << r.report();
    floats half(N);
    for (int k = 0; k < N; ++k)
        half[k] = magnitude_in(k) * 0.5f;
    for (int c = 0; c < 4; ++c)
        for (int b = 0; b < 2 * runs; ++b) {
            ASSERT_EQ(block(r.array("m" + std::to_string(c)), b), half) << "channel " << c << " block " << b;
            ASSERT_EQ(block(r.array("p" + std::to_string(c)), b), phase_frame()) << "channel " << c << " block " << b;
        }
    // No float while bypassed; then the fade starts where it stood: one
    // block of the new distribution (0), then 8 samples a block.
    EXPECT_EQ(r.printed("fade"), (lines{shown(position(48)), shown(position(112))}));
}

TEST(Binsorter, FadeFloatsOncePerTickAndDealtBinsSwellBySqrtTwoHalfWay)
{
    // 1 s at 44100 Hz, hop 64 / 8 = 8: the clock is set in each of the 8
    // blocks of a host tick and fires once after it with the last position.
    constexpr int ticks = 700;
    constexpr int middle = 8 * 344 + 5;  // the block played at counter 22048 (p = 0.49995)
    Rig rig;
    rig.p.print(rig.p.obj("bang~"), 0, "tick");
    rig.record(middle + 1);
    const vt::Result r = vt::run(rig.p, ticks);
    ASSERT_TRUE(r.ok()) << r.report();
    // The host quits within the last tick, before its clocks fire.
    lines expected;
    for (int t = 0; t < ticks - 1; ++t)
        expected.push_back(64 * t + 48 < 44100 ? shown(position(64 * t + 48)) : "1");
    EXPECT_EQ(r.printed("fade"), expected);
    EXPECT_EQ(r.printed("tick").size(), static_cast<size_t>(ticks - 1));

    // The last and current distributions are the same fresh one: every bin
    // is dealt to one channel and weighs w_last + w_cur.
    const float p = position(22048);
    const float w_last = static_cast<float>(std::cos(p * 1.5707963268));
    const float w_cur = static_cast<float>(std::sin(p * 1.5707963268));
    const floats m0 = block(r.array("m0"), middle), m1 = block(r.array("m1"), middle);
    int in_first = 0;
    for (int k = 0; k < N; ++k) {
        const float dealt = k < N2 ? magnitude_in(k) * w_last + magnitude_in(k) * w_cur : 0.0f;
        const bool first = m0[k] != 0.0f;
        in_first += first && k < N2;
        EXPECT_EQ(first ? m0[k] : m1[k], dealt) << "bin " << k;
        EXPECT_EQ(first ? m1[k] : m0[k], 0.0f) << "bin " << k;
        if (k < N2) {
            EXPECT_NEAR((m0[k] + m1[k]) / magnitude_in(k), 1.4142135, 1e-6) << "bin " << k;
        }
    }
    EXPECT_EQ(in_first, N2 / 2);
}

TEST(Binsorter, ManualModeFadesByTheInletAndSendsNothing)
{
    // After the fade has started, spiral keeps the random last map and
    // squantize 4 then fades from the spiral to the bands.
    struct Case {
        const char *inlet;
        float g;  // the inlet clamped to 0 ... 1
    };
    for (const Case &c : {Case{"0.25", 0.25f}, Case{"-1", 0.0f}, Case{"1.5", 1.0f}, Case{"0.5", 0.5f}}) {
        Rig rig;
        rig.constant(4, c.inlet);
        for (const char *m : {"spiral", "squantize 4", "manual_override 1"})
            rig.p.message(1, rig.x, m);
        rig.p.message(3, rig.x, "manual_override 0");
        rig.record(3 * runs);
        const vt::Result r = vt::run(rig.p, 6);
        ASSERT_TRUE(r.ok()) << r.report();
        // Manual mode froze the counter at 56 and kept the new-distribution
        // block (fade 0, not sent) for when it ends.
        EXPECT_EQ(r.printed("fade"), (lines{shown(position(48)), shown(position(104)), shown(position(168))}))
            << c.inlet;
        const float w_last = static_cast<float>(std::cos(c.g * 1.5707963268));
        const float w_cur = static_cast<float>(std::sin(c.g * 1.5707963268));
        for (int ch = 0; ch < 2; ++ch) {
            floats expected(N, 0.0f);
            for (int k = 0; k < N2; ++k) {
                const float l = k % 2 == ch ? magnitude_in(k) : 0.0f;
                const float a = (k / 4) % 2 == ch ? magnitude_in(k) : 0.0f;
                expected[k] = l == 0.0f && a == 0.0f ? 0.0f : l * w_last + a * w_cur;
            }
            for (int b = runs; b < 3 * runs; ++b)
                ASSERT_EQ(block(r.array("m" + std::to_string(ch)), b), expected)
                    << c.inlet << " channel " << ch << " block " << b;
        }
    }
}
