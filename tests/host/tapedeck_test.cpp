// tapedeck~ in the real host at 1000 Hz (one ms is one sample): recordings
// over the default region and over set regions, the control commands, the
// four modes with the punch fades worked out, the region clamps, and the
// array shrunk, renamed and deleted under a recording.
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

floats ramp(int n, float first = 1.0f)
{
    floats v(n);
    for (int i = 0; i < n; ++i)
        v[i] = first + static_cast<float>(i);
    return v;
}

floats clicks(int n, std::initializer_list<std::pair<int, float>> at)
{
    floats v(n, 0.0f);
    for (auto [i, value] : at)
        v[i] = value;
    return v;
}

// The outlet of a recording of frames [start, end) of an F-frame array begun
// at sample `click` and never stopped: 0, then (start + j + 1) / F, then 0.
floats climb(int n, int click, int start, int end, int frames)
{
    floats v(n, 0.0f);
    const float inverse = 1.0f / static_cast<float>(frames);
    for (int j = 0; click + j < n && start + j < end; ++j)
        v[click + j] = static_cast<float>(start + j + 1) * inverse;
    return v;
}

// tapedeck~ on array "a" (contents `old`), its control signal and the signal
// it records given as sample vectors or as an object's text ("sig~ 0.5").
struct Rig {
    vt::Patch p;
    int deck = -1;
    Rig(const floats &old, const floats &control, const floats &input)
    {
        p.sample_rate = 1000;
        p.array("a", old);
        p.dump("a");
        deck = p.obj("tapedeck~ a");
        p.connect(p.signal(control), 0, deck, 0);
        p.connect(p.signal(input), 0, deck, 1);
    }
    Rig(const floats &old, const floats &control, const std::string &input)
    {
        p.sample_rate = 1000;
        p.array("a", old);
        p.dump("a");
        deck = p.obj("tapedeck~ a");
        p.connect(p.signal(control), 0, deck, 0);
        p.connect(p.obj(input), 0, deck, 1);
    }
    vt::Result run(int n)
    {
        p.record(deck, 0, "out", n);
        return vt::run(p, (n + 63) / 64);
    }
};

// The punch law at d frames into a region of L with a fade of f, on an old
// sample s and the input x, as the object computes it.
float punched(int d, int L, int f, float s, float x)
{
    int steps = -1;
    if (f > 0 && d < f)
        steps = d;
    else if (f > 0 && d >= L - f)
        steps = L - d;
    if (steps < 0)
        return x;
    const float t = static_cast<float>(steps) * (1.0f / static_cast<float>(f));
    const double angle = static_cast<double>(t) * 1.5707963268;
    return static_cast<float>(std::sin(angle)) * x + static_cast<float>(std::cos(angle)) * s;
}

}  // namespace

TEST(Tapedeck, RecordsTheWholeDefaultRegion)
{
    // A ramp 1, 2, 3 ... and a click of 1. F = 100, the click at sample 10:
    // frames 0 ... 99 hold input 10 ... 109, the outlet climbs 0.01 ... 1.0
    // and shows 0 from sample 110. The default region is filled in once: the
    // array shrunk to 50 after a block (the host restarts DSP) takes 50
    // frames from a click at 130, the outlet 0.02 ... 1.0, then 0.
    struct Case {
        const char *what;
        int click;
        int frames;  // after the resize, if any
        float first_step, last_step;
    };
    for (const Case &c : {Case{"whole", 10, 100, 0.01f, 1.0f}, Case{"shrunk", 130, 50, 0.02f, 1.0f}}) {
        Rig rig(floats(100, -1.0f), clicks(256, {{c.click, 1}}), ramp(256));
        if (c.frames != 100)
            rig.p.send(1, "a", "resize " + std::to_string(c.frames));
        const vt::Result r = rig.run(256);
        ASSERT_TRUE(r.ok()) << c.what << r.report();
        EXPECT_EQ(r.array("a"), ramp(c.frames, static_cast<float>(c.click + 1))) << c.what;
        const floats expected = climb(256, c.click, 0, c.frames, c.frames);
        EXPECT_EQ(r.array("out"), expected) << c.what;
        EXPECT_EQ(expected[c.click], c.first_step) << c.what;
        EXPECT_EQ(expected[c.click + c.frames - 1], c.last_step) << c.what;
        EXPECT_EQ(expected[c.click + c.frames], 0.0f) << c.what;
        EXPECT_EQ(r.lines(), lines{}) << c.what;
    }
}

TEST(Tapedeck, ControlCommandsAndArmFlags)
{
    // An 8-frame array of -1, a ramp 1, 2, 3 ... as input.
    struct Case {
        const char *what;
        std::vector<std::string> messages;  // at load
        std::initializer_list<std::pair<int, float>> control;
        int written_from;  // input sample recorded into frame 0; -1: nothing written
        floats out;
    };
    const floats none(8, -1.0f);
    auto climb8 = [](int click) { return climb(64, click, 0, 8, 8); };
    floats stopped = climb8(2);
    for (int i = 5; i < 64; ++i)
        stopped[i] = 0.0f;
    floats restarted = climb8(5);  // after three frames from sample 2
    for (int i = 2; i < 5; ++i)
        restarted[i] = static_cast<float>(i - 1) * (1.0f / 8.0f);
    const Case cases[] = {
        {"1 starts", {}, {{2, 1}}, 2, climb8(2)},
        {"0.5 starts", {}, {{2, 0.5f}}, 2, climb8(2)},
        {"-1 starts", {}, {{2, -1}}, 2, climb8(2)},
        {"1e10 starts", {}, {{2, 1e10f}}, 2, climb8(2)},
        {"0.5 after disarm 1 writes nothing", {"disarm 1"}, {{2, 0.5f}}, -1, climb8(2)},
        {"-1 after disarm 1 writes nothing", {"disarm 1"}, {{2, -1}}, -1, climb8(2)},
        {"1 re-arms channel 1", {"disarm 1"}, {{2, 1}}, 2, climb8(2)},
        {"1.5 arms channel 1", {"disarm 1"}, {{2, 1.5f}}, 2, climb8(2)},
        {"2 on one channel keeps the flags", {"disarm 1"}, {{2, 2}}, -1, climb8(2)},
        {"arm -1", {"disarm 1", "arm -1"}, {{2, 0.5f}}, 2, climb8(2)},
        {"arm 0", {"arm 0"}, {{2, 0.5f}}, -1, climb8(2)},
        {"arm 1", {"disarm 1", "arm 1"}, {{2, 0.5f}}, 2, climb8(2)},
        {"arm 2 is outside", {"disarm 1", "arm 2"}, {{2, 0.5f}}, -1, climb8(2)},
        {"disarm 0 is outside", {"disarm 0"}, {{2, 0.5f}}, 2, climb8(2)},
        {"disarm 2 is outside", {"disarm 2"}, {{2, 0.5f}}, 2, climb8(2)},
        // A start again restarts: the second one's input lands on frame 0.
        {"a start during a recording", {}, {{2, 1}, {5, 0.5f}}, 5, restarted},
        {"-3 starts", {}, {{2, 1}, {5, -3}}, 5, restarted},
    };
    for (const Case &c : cases) {
        Rig rig(none, clicks(64, c.control), ramp(64));
        for (const std::string &m : c.messages)
            rig.p.message(-1, rig.deck, m);
        const vt::Result r = rig.run(64);
        ASSERT_TRUE(r.ok()) << c.what << r.report();
        EXPECT_EQ(r.array("a"), c.written_from < 0 ? none : ramp(8, static_cast<float>(c.written_from + 1)))
            << c.what;
        EXPECT_EQ(r.array("out"), c.out) << c.what;
    }
    // Stops, with 0 at that very sample: frames 0 ... 2 were written.
    for (float stop : {-2.0f, -2.5f, -2.99f}) {
        Rig rig(none, clicks(64, {{2, 1}, {5, stop}}), ramp(64));
        const vt::Result r = rig.run(64);
        ASSERT_TRUE(r.ok()) << stop << r.report();
        EXPECT_EQ(r.array("a"), (floats{3, 4, 5, -1, -1, -1, -1, -1})) << stop;
        EXPECT_EQ(r.array("out"), stopped) << stop;
    }
}

TEST(Tapedeck, ControlSignalsThatStayOnOrAreNotNumbers)
{
    // A control that stays non-zero restarts at every sample: every input
    // lands on frame 0 and the outlet stays at 1/8. NaN is no command.
    struct Case {
        const char *control;  // an object's text, or "nan"
        float frame0;
        float out;
    };
    for (const Case &c : {Case{"sig~ 1e+39", 64, 0.125f}, Case{"sig~ -1e+39", 64, 0.125f},
                          Case{"sig~ 1e+10", 64, 0.125f}, Case{"nan", -1, 0}}) {
        vt::Patch p;
        p.sample_rate = 1000;
        p.array("a", floats(8, -1.0f));
        p.dump("a");
        const int deck = p.obj("tapedeck~ a");
        if (std::string(c.control) == "nan") {
            const int inf = p.obj("sig~ 1e+39");
            const int nan = p.obj("-~ 1e+39");
            p.connect(inf, 0, nan, 0);
            p.connect(nan, 0, deck, 0);
        } else {
            p.connect(p.obj(c.control), 0, deck, 0);
        }
        p.connect(p.signal(ramp(64)), 0, deck, 1);
        p.record(deck, 0, "out", 64);
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << c.control << r.report();
        floats expected(8, -1.0f);
        expected[0] = c.frame0;
        EXPECT_EQ(r.array("a"), expected) << c.control;
        EXPECT_EQ(r.array("out"), floats(64, c.out)) << c.control;
    }
}

TEST(Tapedeck, ModesOverARegion)
{
    // regionsamps 10 26 (L = 16) of a 40-frame array of 1, input 0.5, a click at 0.
    struct Case {
        const char *what;
        std::vector<std::string> messages;
        floats region;  // frames 10 ... 25 afterwards
    };
    floats punch4(16), huge(16, 1.0f);
    for (int d = 0; d < 16; ++d)
        punch4[d] = punched(d, 16, 4, 1.0f, 0.5f);
    // The worked values of the fades (to eight digits).
    const float in_fade[] = {1.0f, 1.1152212f, 1.0606602f, 0.8446232f};
    for (int d = 0; d < 4; ++d) {
        EXPECT_NEAR(punch4[d], in_fade[d], 3e-7) << d;
        if (d > 0) {
            EXPECT_NEAR(punch4[16 - d], in_fade[d], 3e-7) << d;
        }
    }
    for (int d = 4; d <= 12; ++d)
        EXPECT_NEAR(punch4[d], 0.5f, 3e-7) << d;
    const Case cases[] = {
        {"record", {}, floats(16, 0.5f)},
        {"overdub", {"overdub"}, floats(16, 1.5f)},
        {"punch, fade 4", {"punch", "punchfade 4"}, punch4},
        {"punch, fade 0", {"punch", "punchfade 0"}, floats(16, 0.5f)},
        {"punch, fade -3", {"punch", "punchfade -3"}, floats(16, 0.5f)},
        // A fade of INT_MAX samples: every frame keeps (nearly all of) the old sound.
        {"punch, fade 1e30", {"punch", "punchfade 1e+30"}, huge},
        {"punch, fade beyond single precision", {"punch", "punchfade 1e+36"}, huge},
        {"record after punch", {"punch", "record"}, floats(16, 0.5f)},
    };
    for (const Case &c : cases) {
        Rig rig(floats(40, 1.0f), clicks(64, {{0, 1}}), "sig~ 0.5");
        for (const std::string &m : c.messages)
            rig.p.message(0, rig.deck, m);
        rig.p.message(0, rig.deck, "regionsamps 10 26");
        const vt::Result r = rig.run(64);
        ASSERT_TRUE(r.ok()) << c.what << r.report();
        floats expected(40, 1.0f);
        std::copy(c.region.begin(), c.region.end(), expected.begin() + 10);
        EXPECT_EQ(r.array("a"), expected) << c.what;
        EXPECT_EQ(r.array("out"), climb(64, 0, 10, 26, 40)) << c.what;
    }
    // Lock: nothing written, the outlet holds 10/40.
    Rig rig(floats(40, 1.0f), clicks(64, {{0, 1}}), "sig~ 0.5");
    rig.p.message(0, rig.deck, "lock");
    rig.p.message(0, rig.deck, "regionsamps 10 26");
    const vt::Result r = rig.run(64);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("a"), floats(40, 1.0f));
    EXPECT_EQ(r.array("out"), floats(64, 0.25f));
}

TEST(Tapedeck, LockHoldsTheHeadOfARunningRecording)
{
    // Recording from sample 0 into 100 frames; locked after a block, the head
    // stays at 64 and nothing more is written; a stop returns it to 0.
    Rig rig(floats(100, -1.0f), clicks(192, {{150, -2}, {0, 1}}), ramp(192));
    rig.p.message(1, rig.deck, "lock");
    const vt::Result r = rig.run(192);
    ASSERT_TRUE(r.ok()) << r.report();
    floats a(100, -1.0f);
    for (int k = 0; k < 64; ++k)
        a[k] = static_cast<float>(k + 1);
    EXPECT_EQ(r.array("a"), a);
    floats out = climb(192, 0, 0, 100, 100);
    for (int i = 64; i < 192; ++i)
        out[i] = i < 150 ? 64.0f * (1.0f / 100.0f) : 0.0f;
    EXPECT_EQ(r.array("out"), out);
}

TEST(Tapedeck, RegionClamps)
{
    // A 40-frame array of -1, a ramp 1, 2, ... as input, a click at sample 0;
    // the region message at the DSP start (tick 0) or before it (tick -1).
    struct Case {
        const char *message;
        int tick;
        int start, end;  // frames written
    };
    const Case cases[] = {
        {"region 5 20", 0, 5, 20},
        {"region -5 20", 0, 0, 20},
        {"region 40 20", 0, 0, 20},
        {"region 1e+12 20", 0, 0, 20},
        {"region 5 100", 0, 5, 40},
        {"region 5 1e+12", 0, 5, 40},
        {"region 0 0", 0, 0, 40},
        {"region 1e+12 0", 0, 0, 40},
        {"regionsamps 5 20", 0, 5, 20},
        {"regionsamps -1 10", 0, 0, 10},
        {"regionsamps 39 40", 0, 39, 40},
        {"regionsamps 39.5 10", 0, 0, 10},
        {"regionsamps 5 1e+09", 0, 5, 40},
        {"regionsamps 2.7 10.2", 0, 2, 10},
        // Before the first attach the array has no frames: 5 becomes 0 and
        // 10 the frame count 0, which a start takes as the array's end.
        {"region 5 10", -1, 0, 40},
    };
    for (const Case &c : cases) {
        Rig rig(floats(40, -1.0f), clicks(64, {{0, 1}}), ramp(64));
        rig.p.message(c.tick, rig.deck, c.message);
        const vt::Result r = rig.run(64);
        ASSERT_TRUE(r.ok()) << c.message << r.report();
        floats expected(40, -1.0f);
        for (int k = c.start; k < c.end; ++k)
            expected[k] = static_cast<float>(k - c.start + 1);
        EXPECT_EQ(r.array("a"), expected) << c.message;
        EXPECT_EQ(r.array("out"), climb(64, 0, c.start, c.end, 40)) << c.message;
    }
}

TEST(Tapedeck, ARegionToTheEndFadesAtItsOwnEnds)
{
    // region 5 0 on 40 frames, punch with a fade of 4: the start replaces the
    // end 0 by 40, and the length follows (35): fades at frames 5 ... 8 and
    // 36 ... 39 (at 36 the quarter turn: the input alone).
    Rig rig(floats(40, 1.0f), clicks(64, {{0, 1}}), "sig~ 0.5");
    rig.p.message(0, rig.deck, "punch");
    rig.p.message(0, rig.deck, "punchfade 4");
    rig.p.message(0, rig.deck, "region 5 0");
    const vt::Result r = rig.run(64);
    ASSERT_TRUE(r.ok()) << r.report();
    floats expected(40, 1.0f);
    for (int k = 5; k < 40; ++k)
        expected[k] = punched(k - 5, 35, 4, 1.0f, 0.5f);
    EXPECT_EQ(r.array("a"), expected);
    EXPECT_EQ(expected[5], 1.0f);
    EXPECT_NEAR(expected[9], 0.5f, 1e-7);
    EXPECT_NEAR(expected[36], 0.5f, 1e-7);
    EXPECT_NEAR(expected[39], 1.1152212f, 3e-7);
    EXPECT_EQ(r.array("out"), climb(64, 0, 5, 40, 40));
}

TEST(Tapedeck, AStartPastTheArrayWritesNothing)
{
    // regionsamps 30 40 on 40 frames, then the array shrunk to 20: a start
    // at 30 lies past its end.
    Rig rig(floats(40, -1.0f), clicks(256, {{130, 1}}), ramp(256));
    rig.p.message(0, rig.deck, "regionsamps 30 40");
    rig.p.send(1, "a", "resize 20");
    const vt::Result r = rig.run(256);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("a"), floats(20, -1.0f));
    EXPECT_EQ(r.array("out"), floats(256, 0.0f));
}

TEST(Tapedeck, AnArrayGoneUnderARecording)
{
    // Recording into 100 frames from sample 0. Renamed after one block (the
    // host does not restart DSP): the held vector is no longer the array
    // "a", so nothing more is written and the outlet is 0; the renamed array
    // keeps the first 64 frames. Deleted instead ([array define] in a cleared
    // subpatch, which restarts DSP): reported, and the outlet is 0 likewise.
    {
        vt::Patch p;
        p.sample_rate = 1000;
        p.array("a", floats(100, -1.0f));
        p.dump("b");
        const int deck = p.obj("tapedeck~ a");
        p.connect(p.signal(clicks(192, {{0, 1}})), 0, deck, 0);
        p.connect(p.signal(ramp(192)), 0, deck, 1);
        p.send(1, "a", "rename b");
        p.record(deck, 0, "out", 192);
        const vt::Result r = vt::run(p, 3);
        ASSERT_TRUE(r.ok()) << r.report();
        floats b(100, -1.0f);
        for (int k = 0; k < 64; ++k)
            b[k] = static_cast<float>(k + 1);
        EXPECT_EQ(r.array("b"), b);
        floats out = climb(192, 0, 0, 100, 100);
        std::fill(out.begin() + 64, out.end(), 0.0f);
        EXPECT_EQ(r.array("out"), out);
        EXPECT_EQ(r.lines(), lines{});
    }
    {
        vt::Patch p;
        p.sample_rate = 1000;
        p.obj("pd sub");
        p.send(-1, "pd-sub", "obj 10 10 array define a 100");
        const int deck = p.obj("tapedeck~ a");
        p.connect(p.signal(clicks(192, {{0, 1}})), 0, deck, 0);
        p.connect(p.signal(ramp(192)), 0, deck, 1);
        p.send(1, "pd-sub", "clear");
        p.record(deck, 0, "out", 192);
        const vt::Result r = vt::run(p, 3);
        ASSERT_TRUE(r.ok()) << r.report();
        floats out = climb(192, 0, 0, 100, 100);
        std::fill(out.begin() + 64, out.end(), 0.0f);
        EXPECT_EQ(r.array("out"), out);
        EXPECT_EQ(r.lines(), lines{"error: tapedeck~: a: no such array"});
    }
}

TEST(Tapedeck, AMissingArray)
{
    vt::Patch p;
    p.sample_rate = 1000;
    const int deck = p.obj("tapedeck~ nosuch");
    p.connect(p.signal(clicks(64, {{0, 1}})), 0, deck, 0);
    p.record(deck, 0, "out", 64);
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), floats(64, 0.0f));
    EXPECT_EQ(r.lines(), lines{"error: tapedeck~: nosuch: no such array"});
}
