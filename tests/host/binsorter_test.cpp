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
    int blocker = -1;  // the subpatch's [block~]
    explicit Rig(int channels = 2, const std::string &subpatch_block = "block~ 64 8")
        : ch(channels)
    {
        blocker = p.obj(subpatch_block);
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
    // A constant on inlet `in` (2: index rotation, 3: bin rotation, 4: manual
    // fade); "nan" gives NaN.
    void constant(int in, const std::string &value)
    {
        if (value != "nan") {
            p.connect(p.obj("sig~ " + value), 0, x, in);
            return;
        }
        const int nan = p.obj("expr~ sqrt($v1 - 1)");
        p.connect(p.obj("sig~ 0"), 0, nan, 0);
        p.connect(nan, 0, x, in);
    }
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

TEST(Binsorter, RotationsMoveThePositionsAndBinsReadFromTheSpiral)
{
    // Spiral at ch = 2: channel 0 owns positions 0 ... 15, which hold the
    // even bins. A rotation is the inlet times N, saturated, its sign ignored.
    auto saturated = [](double v) {
        if (std::isnan(v))
            return 0LL;
        return static_cast<long long>(std::max(-2147483648.0, std::min(2147483647.0, std::trunc(v))));
    };
    struct Case {
        const char *index, *bin;
    };
    const Case cases[] = {{"0", "0"},          {"0.5", "0"},        {"0.25", "0"},    {"-0.25", "0"},
                          {"0", "0.015625"},   {"0.25", "0.25"},    {"1e12", "0"},    {"-1e12", "0"},
                          {"0", "1e39"},       {"nan", "nan"},      {"0.75", "-1e12"}};
    for (const Case &c : cases) {
        Rig rig;
        rig.constant(2, c.index);
        rig.constant(3, c.bin);
        rig.p.message(-1, rig.x, "ramptime 0");
        rig.p.message(1, rig.x, "spiral");
        rig.record(3 * runs);
        const vt::Result r = vt::run(rig.p, 3);
        ASSERT_TRUE(r.ok()) << r.report();
        auto rotation = [&](const char *v) {
            const double in = std::string(v) == "nan" ? NAN : std::atof(v);
            const float scaled = static_cast<float>(in) * static_cast<float>(N);
            return static_cast<int>(std::llabs(saturated(scaled)) % N2);
        };
        const int ir = rotation(c.index), br = rotation(c.bin);
        for (int ch = 0; ch < 2; ++ch) {
            std::set<int> bins;
            for (int p = ch * N2 / 2; p < (ch + 1) * N2 / 2; ++p) {
                const int at = (p + ir) % N2;
                const int spiral = at < N2 / 2 ? 2 * at : 2 * (at - N2 / 2) + 1;
                bins.insert((spiral + br) % N2);
            }
            EXPECT_EQ(block(r.array("m" + std::to_string(ch)), 3 * runs - 1), owning(bins))
                << c.index << " " << c.bin << " channel " << ch;
        }
    }
}

TEST(Binsorter, OverlapSetsTheHopAtTheNextDspStart)
{
    struct Case {
        const char *message;
        const char *text;  // posted, or ""
        int hop;
    };
    const Case cases[] = {
        {"overlap 1", "binsorter~: illegal overlap 1", 8},
        {"overlap 0", "binsorter~: illegal overlap 0", 8},
        {"overlap -1e30", "binsorter~: illegal overlap -2147483648", 8},
        {"overlap 4", "", 16},
        {"overlap 2.9", "", 32},
        // Beyond the frame length the hop stays at one sample.
        {"overlap 1000", "", 1},
        {"overlap 1e30", "", 1},
    };
    for (const Case &c : cases) {
        Rig rig;
        rig.p.message(1, rig.x, c.message);
        rig.p.send(2, "pd", "dsp 0");
        rig.p.send(2, "pd", "dsp 1");
        const vt::Result r = vt::run(rig.p, 5);
        ASSERT_TRUE(r.ok()) << r.report();
        // Tick 1 still runs at hop 8 (64 samples of fade a tick); the restart
        // before tick 2 sets the new hop, from a counter of 120.
        const lines expected = {shown(position(48)), shown(position(112)), shown(position(120 + 7 * c.hop)),
                                shown(position(120 + 15 * c.hop))};
        EXPECT_EQ(r.printed("fade"), expected) << c.message;
        lines posted;
        if (*c.text)
            posted.push_back(c.text);
        lines got;
        for (const std::string &l : r.lines())
            if (l.rfind("fade: ", 0) != 0)
                got.push_back(l);
        EXPECT_EQ(got, posted) << c.message;
    }
}

TEST(Binsorter, AFadeWithAnOverlapBeyondTheFrameStillEnds)
{
    // 10 ms = 441 samples at one sample a block: block b > 0 plays counter b - 1.
    Rig rig;
    rig.p.message(-1, rig.x, "overlap 1000");
    rig.p.message(-1, rig.x, "ramptime 10");
    constexpr int ticks = 58;
    const vt::Result r = vt::run(rig.p, ticks);
    ASSERT_TRUE(r.ok()) << r.report();
    lines expected;
    for (int t = 0; t < ticks - 1; ++t)
        expected.push_back(8 * t + 6 <= 440 ? shown(static_cast<float>(8 * t + 6) / 441.0f) : "1");
    EXPECT_EQ(r.printed("fade"), expected);
}

TEST(Binsorter, SlotsAndStateBeforeAndAfterTheFirstDspStart)
{
    std::vector<int> reversed(N2), too_high(N2), negative(N2), spiral, spiral64;
    for (int i = 0; i < N2; ++i)
        reversed[i] = too_high[i] = negative[i] = N2 - 1 - i;
    too_high[9] = N2;
    negative[3] = -1;
    for (int n2 : {N2, 2 * N2})
        for (int c = 0; c < 2; ++c)
            for (int j = c; j < n2; j += 2)
                (n2 == N2 ? spiral : spiral64).push_back(j);
    Rig rig;
    // Before the first DSP start there are no tables to touch.
    for (const char *m : {"store 3", "recall 3", "setstate 0 1 2", "setstate", "showstate", "scramble", "ramptime 0"})
        rig.p.message(-1, rig.x, m);
    for (const std::string &m :
         {"setstate " + numbers(reversed), std::string("showstate"), std::string("store 5"),
          std::string("store 127.5"), std::string("spiral"), std::string("showstate"), std::string("recall 5"),
          std::string("showstate"), std::string("spiral"), std::string("recall 127"), std::string("store 128"),
          std::string("store -1"), std::string("recall 6"), std::string("recall 1e30"),
          std::string("setstate 0 1 2"), "setstate " + numbers(too_high), "setstate " + numbers(negative),
          std::string("showstate")})
        rig.p.message(1, rig.x, m);
    // A DSP restart with the same frame keeps the slots; a new frame length empties them.
    rig.p.send(2, "pd", "dsp 0");
    rig.p.send(2, "pd", "dsp 1");
    rig.p.message(3, rig.x, "recall 5");
    rig.p.message(3, rig.x, "showstate");
    rig.p.message(3, rig.blocker, "set 128 8");
    rig.p.send(3, "pd", "dsp 0");
    rig.p.send(3, "pd", "dsp 1");
    rig.p.message(4, rig.x, "recall 5");
    rig.p.message(4, rig.x, "spiral");
    rig.p.message(4, rig.x, "showstate");
    const vt::Result r = vt::run(rig.p, 5);
    ASSERT_TRUE(r.ok()) << r.report();
    const lines expected = {
        "error: nothing stored at location 3",
        "error: list must be of length 0, but actually was 3",
        "state: " + numbers(reversed),
        "state: " + numbers(spiral),
        "state: " + numbers(reversed),
        "error: location must be between 0 and 128, but was 128",
        "error: location must be between 0 and 128, but was -1",
        "error: nothing stored at location 6",
        "error: location must be between 0 and 128, but was 2147483647",
        "error: list must be of length 32, but actually was 3",
        "error: list values must be between 0 and 31, but one was 32",
        "error: list values must be between 0 and 31, but one was -1",
        "state: " + numbers(reversed),
        "state: " + numbers(reversed),
        "error: nothing stored at location 5",
        "state: " + numbers(spiral64),
    };
    lines got;
    for (const std::string &l : r.lines())
        if (l.rfind("fade: ", 0) != 0)
            got.push_back(l);
    EXPECT_EQ(got, expected);
}

TEST(Binsorter, ScrambleDealsAPermutation)
{
    Rig rig(4);
    rig.p.message(1, rig.x, "spiral");
    rig.p.message(1, rig.x, "scramble");
    rig.p.message(1, rig.x, "showstate");
    const vt::Result r = vt::run(rig.p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    const lines state = r.printed("state");
    ASSERT_EQ(state.size(), 1u);
    std::vector<int> seen(N2, 0);
    int count = 0;
    for (size_t at = 0; at < state[0].size();) {
        size_t end = state[0].find(' ', at);
        if (end == std::string::npos)
            end = state[0].size();
        const int bin = std::stoi(state[0].substr(at, end - at));
        ASSERT_TRUE(bin >= 0 && bin < N2) << state[0];
        ++seen[bin];
        ++count;
        at = end + 1;
    }
    EXPECT_EQ(count, N2);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), N2) << state[0];
}

TEST(Binsorter, LargeAndOneSampleBlocksRun)
{
    // Frames beyond the first input copies' 8192 samples, and a frame of one
    // sample, which has no bins to deal.
    struct Case {
        int block;
        int ticks;
        const char *state;  // what showstate prints
    };
    for (const Case &c : {Case{16384, 3, nullptr}, Case{1, 3, "bang"}}) {
        vt::Patch p;
        p.block_size = c.block;
        const int x = p.obj("binsorter~ 2");
        p.connect(p.obj("sig~ 1"), 0, x, 0);
        p.connect(p.obj("sig~ 0.5"), 0, x, 1);
        p.print(x, 4, "state");
        p.message(-1, x, "ramptime 0");
        p.message(1, x, "spiral");
        p.message(1, x, "squantize 2");
        if (c.state)
            p.message(1, x, "showstate");
        const int tick = std::max(c.block, 64);
        p.record(x, 0, "m0", c.ticks * tick);
        p.record(x, 1, "p0", c.ticks * tick);
        const vt::Result r = vt::run(p, c.ticks);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("p0"), floats(c.ticks * tick, 0.5f)) << c.block;
        if (c.block == 1) {
            EXPECT_EQ(r.array("m0"), floats(c.ticks * tick, 0.0f));
            EXPECT_EQ(r.lines(), (lines{"error: 2 is out of bounds - must be between 1 and 0", "state: bang"}));
            continue;
        }
        EXPECT_TRUE(r.lines().empty()) << r.report();
        const floats m0 = r.array("m0");
        for (int k = 0; k < c.block; ++k)
            ASSERT_EQ(m0[(c.ticks - 1) * tick + k], k < c.block / 2 && (k / 2) % 2 == 0 ? 1.0f : 0.0f) << k;
    }
}

TEST(Binsorter, RefusedBlocksAndChannelCounts)
{
    // The host hands the outlets the inlets' buffers: without zeros they
    // would carry these signals on.
    vt::Patch p;
    p.block_size = 262144;
    const int x = p.obj("binsorter~ 2");
    const int loud = p.obj("sig~ 7");
    for (int in = 0; in < 5; ++in)
        p.connect(loud, 0, x, in);
    p.record(loud, 0, "stale", 8);
    for (int o = 0; o < 4; ++o)
        p.record(x, o, "out" + std::to_string(o), 8);
    p.message(1, x, "showstate");
    p.message(1, x, "recall 0");
    p.obj("binsorter~ 1e30");
    p.obj("binsorter~ 5000");
    const vt::Result r = vt::run(p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.count("error: binsorter~: blocks of 262144 samples are more than 131072"), 1) << r.report();
    EXPECT_EQ(r.count("error: binsorter~: 2147483648 channels are more than 4096"), 1) << r.report();
    EXPECT_EQ(r.count("error: binsorter~: 8192 channels are more than 4096"), 1) << r.report();
    EXPECT_EQ(r.count("error: nothing stored at location 0"), 1) << r.report();
    ASSERT_EQ(r.array("stale"), floats(8, 7.0f));
    for (int o = 0; o < 4; ++o)
        EXPECT_EQ(r.array("out" + std::to_string(o)), floats(8, 0.0f)) << "outlet " << o;
}

TEST(Binsorter, ObjectsAreFreedBeforeAndAfterTheirFirstDspStart)
{
    vt::Patch p;
    p.send(-1, "pd", "menunew gone /tmp");
    p.send(-1, "pd-gone", "obj 10 10 binsorter~ 3");  // freed before any DSP start
    p.send(-1, "pd-gone", "menuclose 1");
    p.send(0, "pd", "menunew gone /tmp");
    p.send(0, "pd-gone", "obj 10 10 block~ 64 8");
    p.send(0, "pd-gone", "obj 10 10 binsorter~ 4");  // started by the DSP update
    p.send(0, "pd-gone", "obj 10 10 noise~");
    p.send(0, "pd-gone", "connect 2 0 1 0");
    p.send(3, "pd-gone", "menuclose 1");  // its fade clock is set: freeing unsets it
    p.send(4, "pd-gone", "obj 10 10 print");
    const vt::Result r = vt::run(p, 5);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{"error: pd-gone: no such object "});
}
