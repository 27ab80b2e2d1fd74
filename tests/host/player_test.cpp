// player~ in the real host: clicks start voices that read a host array with
// linear interpolation at a signal-rate increment.
#include "fixtures.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using floats = std::vector<float>;

using vt::clicks;
using vt::ramp;

floats padded(floats head, int n)
{
    head.resize(n, 0.0f);
    return head;
}

// player~ on `sound`, clicked by `trigger`, at the increment signal `increment`
// (or a constant), recorded for `n` samples over `ticks` blocks.
struct Rig {
    vt::Patch p;
    int player = -1;
    Rig(const floats &sound, const floats &trigger, const std::string &object = "player~ snd")
    {
        p.array("snd", sound);
        player = p.obj(object);
        p.connect(p.signal(trigger), 0, player, 0);
    }
    void increment(float value) { p.connect(p.obj("sig~ " + std::to_string(value)), 0, player, 1); }
    void increment(const floats &values) { p.connect(p.signal(values), 0, player, 1); }
    vt::Result run(int n)
    {
        p.record(player, 0, "out", n);
        return vt::run(p, vt::ticks_for(n));
    }
};

}  // namespace

TEST(Player, ReadsTheArrayAtTheIncrement)
{
    struct Case {
        const char *what;
        float increment;
        float click;
        floats expected;
    };
    const floats s = {1, 2, 3, 4};
    const Case cases[] = {
        // F samples, the last one S[F-1] alone; phase F frees the voice.
        {"forward", 1.0f, 1.0f, {1, 2, 3, 4, 0, 0}},
        {"half speed", 0.5f, 1.0f, {1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4, 0, 0}},
        {"amplitude", 1.0f, 0.25f, {0.25f, 0.5f, 0.75f, 1, 0}},
        {"inverted", 1.0f, -1.0f, {-1, -2, -3, -4, 0}},
        // Starts at F-1 and reads the pair below its phase.
        {"backward", -1.0f, 1.0f, {3, 2, 1, 1, 0, 0}},
        {"held", 0.0f, 2.0f, {6, 6, 6, 6, 6, 6, 6, 6}},
    };
    for (const Case &c : cases) {
        Rig rig(s, clicks(8, {{0, c.click}}));
        rig.increment(c.increment);
        const vt::Result r = rig.run(64);
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &out = r.array("out");
        EXPECT_EQ(floats(out.begin(), out.begin() + c.expected.size()), c.expected) << c.what;
        const float tail = c.increment == 0.0f ? 6.0f : 0.0f;
        EXPECT_EQ(out.back(), tail) << c.what;
    }
}

TEST(Player, OneFrameArrayAndAClickOnTheLastSampleOfABlock)
{
    {
        Rig rig({0.5f}, clicks(4, {{0, 1}}));
        rig.increment(0.25f);
        const vt::Result r = rig.run(8);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("out"), (floats{0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0}));
    }
    {
        Rig rig(ramp(8), clicks(64, {{63, 2}}));
        rig.increment(1);
        const vt::Result r = rig.run(128);
        ASSERT_TRUE(r.ok()) << r.report();
        floats expected(128, 0.0f);
        for (int k = 0; k < 8; ++k)
            expected[63 + k] = 2.0f * static_cast<float>(k + 1);
        EXPECT_EQ(r.array("out"), expected);
    }
}

TEST(Player, ADirectionChangeReversesTheVoiceWithoutRestartingIt)
{
    // In its first block a voice's direction follows the step added at the
    // previous sample; in later blocks the step of the sample itself.
    floats inc(128, 1.0f);
    for (int k = 3; k < 64; ++k)
        inc[k] = -1.0f;
    Rig first(ramp(8), clicks(8, {{0, 1}}));
    first.increment(inc);
    const vt::Result r1 = first.run(16);
    ASSERT_TRUE(r1.ok()) << r1.report();
    EXPECT_EQ(r1.array("out"), padded({1, 2, 3, 4, 2, 1, 1}, 16));

    floats later(192, 1.0f);
    for (int k = 67; k < 192; ++k)
        later[k] = -1.0f;
    Rig second(ramp(256), clicks(8, {{0, 1}}));
    second.increment(later);
    const vt::Result r2 = second.run(192);
    ASSERT_TRUE(r2.ok()) << r2.report();
    const floats &out = r2.array("out");
    // Phase 67 at sample 67 reads backwards from there: S[66] = 67.
    EXPECT_EQ(out[66], 67.0f);
    EXPECT_EQ(out[67], 67.0f);
    EXPECT_EQ(out[68], 66.0f);
    EXPECT_EQ(out[133], 1.0f);  // phase 1 reads S[0]
    EXPECT_EQ(out[134], 1.0f);  // phase 0 reads S[0], then falls below 0
    EXPECT_EQ(out[135], 0.0f);
}

TEST(Player, StaticIncrementKeepsTheTriggerSampleIncrement)
{
    floats inc(64, 1.0f);
    for (int k = 2; k < 64; ++k)
        inc[k] = 0.0f;
    Rig rig(ramp(8), clicks(8, {{0, 1}}));
    rig.increment(inc);
    rig.p.message(-1, rig.player, "static_increment 1");
    const vt::Result r = rig.run(16);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), padded({1, 2, 3, 4, 5, 6, 7, 8}, 16));
}

TEST(Player, StealsTheVoiceThatHasReadFurthest)
{
    // Two voices at increment 1: the third click takes voice 0 (phase 20).
    Rig rig(ramp(256), clicks(64, {{0, 1}, {10, 10}, {20, 100}}), "player~ snd 0 2");
    rig.increment(1);
    const vt::Result r = rig.run(128);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    for (int k = 0; k < 128; ++k) {
        float expected = 0;
        if (k < 64)
            expected += static_cast<float>(k + 1);  // the first note rendered the whole block
        if (k >= 10)
            expected += 10.0f * static_cast<float>(k - 10 + 1);
        if (k >= 20)
            expected += 100.0f * static_cast<float>(k - 20 + 1);
        ASSERT_EQ(out[k], expected) << "sample " << k;
    }
}

TEST(Player, AmongEqualPhasesTheLowestVoiceIsStolen)
{
    // Held voices (increment 0) all sit at F-1; the third click restarts voice 0.
    Rig rig({1, 1}, clicks(64, {{0, 1}, {1, 10}, {2, 100}}), "player~ snd 0 2");
    rig.increment(0);
    const vt::Result r = rig.run(128);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 11.0f);
    EXPECT_EQ(out[2], 111.0f);  // the stolen note still sounds to the end of its block
    EXPECT_EQ(out[63], 111.0f);
    EXPECT_EQ(out[64], 110.0f);
    EXPECT_EQ(out[127], 110.0f);
}

TEST(Player, VoiceCountArgument)
{
    // Ten held notes in one block: as many sound on as there are voices.
    struct Case {
        const char *argument;
        float sounding;
    };
    for (const Case c : {Case{"", 8}, Case{" 0 0", 8}, Case{" 0 129", 8}, Case{" 0 2.9", 2}, Case{" 0 128", 10},
                         Case{" 0 -3", 8}, Case{" 0 1", 1}}) {
        floats t(16, 0.0f);
        for (int i = 0; i < 10; ++i)
            t[i] = 1.0f;
        Rig rig({1, 1}, t, std::string("player~ snd") + c.argument);
        rig.increment(0);
        const vt::Result r = rig.run(128);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("out")[100], c.sounding) << "player~ snd" << c.argument;
    }
}

TEST(Player, MuteFreezesAndStopFrees)
{
    Rig rig(ramp(512), clicks(8, {{0, 1}}));
    rig.increment(1);
    rig.p.message(1, rig.player, "mute 1");
    rig.p.message(3, rig.player, "mute 0");
    rig.p.message(4, rig.player, "stop");
    const vt::Result r = rig.run(320);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    for (int k = 0; k < 320; ++k) {
        float expected = 0;
        if (k < 64)
            expected = static_cast<float>(k + 1);
        else if (k >= 192 && k < 256)
            expected = static_cast<float>(k - 128 + 1);  // resumes at phase 64
        ASSERT_EQ(out[k], expected) << "sample " << k;
    }
}

TEST(Player, HugeMuteValuesAreFlags)
{
    Rig rig(ramp(8), clicks(8, {{0, 1}}));
    rig.increment(1);
    rig.p.message(-1, rig.player, "mute 1e+30");
    const vt::Result r = rig.run(64);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), floats(64, 0.0f));
}

TEST(Player, AnotherArrayBySetbufPlaysAtTheCurrentPhase)
{
    Rig rig(ramp(256), clicks(8, {{0, 1}}));
    rig.p.array("other", ramp(256, 1001));
    rig.p.array("short", ramp(100, 2001));
    rig.increment(1);
    rig.p.message(1, rig.player, "setbuf other");
    rig.p.message(2, rig.player, "setbuf short");  // phase 128 lies past its end: the voice is freed
    const vt::Result r = rig.run(256);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    EXPECT_EQ(out[63], 64.0f);
    EXPECT_EQ(out[64], 1065.0f);
    EXPECT_EQ(out[127], 1128.0f);
    EXPECT_EQ(floats(out.begin() + 128, out.end()), floats(128, 0.0f));
    EXPECT_TRUE(r.lines().empty()) << r.report();
}

TEST(Player, ResizedArrayRestartsDsp)
{
    // Resizing an array in DSP use rebuilds the chain, and a DSP start silences every note.
    Rig rig(ramp(256), clicks(8, {{0, 1}}));
    rig.increment(1);
    rig.p.send(1, "snd", "resize 300");
    const vt::Result r = rig.run(192);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    EXPECT_EQ(out[63], 64.0f);
    EXPECT_EQ(floats(out.begin() + 64, out.end()), floats(128, 0.0f));
}

TEST(Player, ADeletedArraySilencesUntilSetbufFindsOne)
{
    vt::Patch p;
    p.obj("pd holder");
    p.send(-1, "pd-holder", "obj 10 10 table gone 64");
    p.send(-1, "gone", "const 0.5");
    p.array("snd", ramp(512));
    const int player = p.obj("player~ gone");
    p.connect(p.signal(clicks(256, {{0, 1}, {200, 1}})), 0, player, 0);
    p.connect(p.obj("sig~ 0"), 0, player, 1);  // held notes
    p.send(1, "pd-holder", "clear");
    p.message(3, player, "setbuf snd");
    p.record(player, 0, "out", 320);
    const vt::Result r = vt::run(p, 5);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[63], 0.5f);
    EXPECT_EQ(floats(out.begin() + 64, out.begin() + 200), floats(136, 0.0f));
    EXPECT_EQ(out[200], 511.0f);  // held at F-1 of the new array: S[510]
    EXPECT_EQ(out[319], 511.0f);
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"error: player~: gone: no such array",
                                                    "player~ got invalid buffer"}));
}

TEST(Player, AMissingArrayAtDspStartPlaysOnceSetbufFindsOne)
{
    vt::Patch p;
    p.array("snd", ramp(512));
    const int player = p.obj("player~ later");
    p.connect(p.signal(clicks(160, {{10, 1}, {150, 1}})), 0, player, 0);
    p.connect(p.obj("sig~ 1"), 0, player, 1);
    p.message(2, player, "setbuf snd");
    p.record(player, 0, "out", 192);
    const vt::Result r = vt::run(p, 3);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    EXPECT_EQ(floats(out.begin(), out.begin() + 150), floats(150, 0.0f));
    EXPECT_EQ(out[150], 1.0f);
    EXPECT_EQ(out[191], 42.0f);
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"error: player~: later: no such array",
                                                    "player~ got invalid buffer"}));
}

TEST(Player, NanIncrementFreesTheVoice)
{
    // inf * 0 makes a NaN increment: the voice reads once at F-1 and is freed.
    vt::Patch p;
    p.array("snd", ramp(8));
    const int player = p.obj("player~ snd");
    p.connect(p.signal(clicks(8, {{0, 1}, {5, 2}})), 0, player, 0);
    const int big = p.obj("sig~ 1e+38");
    const int inf = p.obj("*~ 1e+38");
    const int nan = p.obj("*~ 0");
    p.connect(big, 0, inf, 0);
    p.connect(inf, 0, nan, 0);
    p.connect(nan, 0, player, 1);
    p.record(player, 0, "out", 64);
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), padded({7, 0, 0, 0, 0, 14}, 64));
}

TEST(Player, CreationAndArrayTexts)
{
    vt::Patch p;
    p.expect_refusals = true;
    p.obj("player~");
    const int nameless = p.obj("player~ 5");  // a float name is the empty name: no lookup text
    p.message(1, nameless, "setbuf");
    const vt::Result r = vt::run(p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"error: player~: must specify buffer name",
                                                    "verbose(0): player~", "verbose(1): ... couldn't create",
                                                    "player~ got invalid buffer", "player~ got invalid buffer"}));
}

TEST(Player, LargeBlocks)
{
    vt::Patch p;
    p.block_size = 16384;
    p.array("snd", ramp(20000));
    const int player = p.obj("player~ snd");
    p.connect(p.signal(clicks(16384, {{16383, 1}})), 0, player, 0);
    p.connect(p.obj("sig~ 1"), 0, player, 1);
    p.record(player, 0, "out", 32768);
    const vt::Result r = vt::run(p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    EXPECT_EQ(out[16382], 0.0f);
    EXPECT_EQ(out[16383], 1.0f);
    EXPECT_EQ(out[32767], 16385.0f);
}
