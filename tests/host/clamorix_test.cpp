// clamorix~ in the real host: note timing and pan, voice stealing, block
// mode, the array's life, the messages with their texts, and every process
// run through a note at the creation rate and at other rates.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

floats clicks(int n, std::initializer_list<std::pair<int, float>> at)
{
    floats v(n, 0.0f);
    for (auto [i, value] : at)
        v[i] = value;
    return v;
}

// A sound of n frames, every sample non-zero, peak exactly 1 (at frame n / 3, negative).
floats sound(int n)
{
    floats v(n);
    for (int k = 0; k < n; ++k)
        v[k] = 0.25f + 0.5f * static_cast<float>(k % 7) / 7.0f;
    v[n / 3] = -1.0f;
    return v;
}

// clamorix~ on `snd`, clicked by `trigger`, both outlets recorded for n samples.
struct Rig {
    vt::Patch p;
    int object = -1;
    Rig(const floats &snd, const floats &trigger, const std::string &args)
    {
        p.array("snd", snd);
        object = p.obj("clamorix~ snd " + args);
        p.connect(p.signal(trigger), 0, object, 0);
    }
    void message(int tick, const std::string &text) { p.message(tick, object, text); }
    vt::Result run(int n)
    {
        p.record(object, 0, "left", n);
        p.record(object, 1, "right", n);
        const int tick = std::max(p.block_size, 64);
        return vt::run(p, (n + tick - 1) / tick);
    }
};

// Checks that a recorded note is silent before `start`, then carries the
// sound s with the equal-power gains of one pan times amplitude a (the same
// gains at every sample), and is silent after it.
void expect_panned(const floats &left, const floats &right, int start, const floats &s, float a,
                   const std::string &what)
{
    ASSERT_LE(start + s.size(), left.size()) << what;
    for (int k = 0; k < start; ++k)
        ASSERT_TRUE(left[k] == 0.0f && right[k] == 0.0f) << what << ": sample " << k;
    // The gains, from the loudest sample; each sample is then exactly s[k] times them.
    const size_t loud = std::max_element(s.begin(), s.end(), [](float x, float y) {
                            return std::fabs(x) < std::fabs(y);
                        }) - s.begin();
    const double gl = left[start + loud] / s[loud];
    const double gr = right[start + loud] / s[loud];
    EXPECT_NEAR(gl * gl + gr * gr, static_cast<double>(a) * a, 1e-6 * a * a) << what;
    // p in [0.1, 0.9): both gains on the side of a, between cos(0.45 pi) a and cos(0.05 pi) a.
    EXPECT_GE(std::fabs(gl), 0.156 * std::fabs(a)) << what;
    EXPECT_LE(std::fabs(gl), 0.988 * std::fabs(a)) << what;
    for (size_t k = 0; k < s.size(); ++k) {
        const double sq = static_cast<double>(left[start + k]) * left[start + k] +
                          static_cast<double>(right[start + k]) * right[start + k];
        ASSERT_NEAR(sq, static_cast<double>(a) * a * s[k] * s[k], 2e-6 * a * a) << what << ": frame " << k;
        ASSERT_EQ(left[start + k], static_cast<float>(gl) * s[k]) << what << ": frame " << k;
        ASSERT_EQ(right[start + k], static_cast<float>(gr) * s[k]) << what << ": frame " << k;
    }
    for (size_t k = start + s.size(); k < left.size(); ++k)
        ASSERT_TRUE(left[k] == 0.0f && right[k] == 0.0f) << what << ": sample " << k;
}

// Frames from `from` on until the first silent pair of samples.
int note_length(const floats &left, const floats &right, int from)
{
    int k = from;
    while (k < static_cast<int>(left.size()) && (left[k] != 0.0f || right[k] != 0.0f))
        ++k;
    return k - from;
}

}  // namespace

TEST(Clamorix, SilentForTheLatencyThenPannedAndFreedAfterTheSound)
{
    struct Case {
        const char *what;
        const char *args;  // duration, latency, voices
        int click;
        float value;
        int latency;
    };
    const Case cases[] = {
        {"latency 100", "1000 100 1", 10, 0.5f, 100},
        {"latency across blocks", "1000 8192 1", 0, 1.0f, 8192},
        {"click on a block's last sample", "1000 1 1", 63, -2.0f, 1},
    };
    const floats s = sound(300);
    for (const Case &c : cases) {
        const int n = c.click + c.latency + 400;
        Rig rig(s, clicks(n, {{c.click, c.value}}), c.args);
        rig.message(-1, "maximum_process 0");
        const vt::Result r = rig.run(n);
        ASSERT_TRUE(r.ok()) << r.report();
        expect_panned(r.array("left"), r.array("right"), c.click + c.latency, s, c.value, c.what);
        EXPECT_TRUE(r.lines().empty()) << c.what << "\n" << r.report();
    }
}

TEST(Clamorix, AVoiceIsFreeAgainOnceItsSoundHasPlayed)
{
    // One voice: the second click comes after the first note's last frame, so nothing is stolen.
    const floats s = sound(100);
    Rig rig(s, clicks(512, {{0, 1}, {201, 1}}), "1000 100 1");
    rig.message(-1, "maximum_process 0");
    const vt::Result r = rig.run(512);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(note_length(r.array("left"), r.array("right"), 100), 100);
    EXPECT_EQ(note_length(r.array("left"), r.array("right"), 301), 100);
    EXPECT_TRUE(r.lines().empty()) << r.report();
}

TEST(Clamorix, LatencyMessageAndLatenciesBelowOne)
{
    {
        Rig rig(sound(50), clicks(256, {{5, 1}}), "1000 100 1");
        rig.message(-1, "maximum_process 0");
        rig.message(-1, "latency 63");  // below the block size at creation: refused
        rig.message(-1, "latency 64.9");
        const vt::Result r = rig.run(256);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), lines{"error: latency cannot be less than 64"});
        EXPECT_EQ(note_length(r.array("left"), r.array("right"), 0), 0);
        EXPECT_EQ(note_length(r.array("left"), r.array("right"), 69), 50);
        EXPECT_EQ(r.array("left")[68], 0.0f);
    }
    // A creation latency below 1 is taken as it comes: the note sounds from its click, with a text per note.
    for (const char *args : {"1000 0 2", "1000 -5 2"}) {
        Rig rig(sound(50), clicks(256, {{5, 1}, {100, 1}}), args);
        rig.message(-1, "maximum_process 0");
        const vt::Result r = rig.run(256);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(note_length(r.array("left"), r.array("right"), 5), 50) << args;
        EXPECT_EQ(note_length(r.array("left"), r.array("right"), 100), 50) << args;
        EXPECT_EQ(r.lines(), (lines{"error: deploy_dsp: failed to conclude in time; need more latency",
                                    "error: deploy_dsp: failed to conclude in time; need more latency"}))
            << args;
    }
}

TEST(Clamorix, StealsTheVoiceFurthestIntoItsSound)
{
    // Voices render a whole block before its clicks are taken. Voice 0 ends
    // at 100 and takes the click at 110; at 120 voice 1 (77 frames in at the
    // block's end) is further in than voice 0 (17) and is stolen.
    const floats s = sound(100);
    Rig rig(s, clicks(512, {{0, 1}, {50, 1}, {110, 1}, {120, 0.5f}}), "1000 1 2");
    rig.message(-1, "maximum_process 0");
    rig.message(-1, "verbose 1");
    const vt::Result r = rig.run(512);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"stealing note at slot 1", "stealing a note at 1 for buffer snd"}));
    const floats &left = r.array("left");
    const floats &right = r.array("right");
    EXPECT_EQ(note_length(left, right, 1), 220);
    EXPECT_EQ(floats(left.begin() + 221, left.end()), floats(291, 0.0f));
}

TEST(Clamorix, WithEveryVoiceCountingDownVoiceZeroIsTaken)
{
    // Two clicks in one block with one voice: the second steals the first.
    Rig rig(sound(40), clicks(256, {{3, 1}, {9, 0.25f}}), "1000 100 1");
    rig.message(-1, "maximum_process 0");
    const vt::Result r = rig.run(256);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{"stealing a note at 0 for buffer snd"});
    expect_panned(r.array("left"), r.array("right"), 109, sound(40), 0.25f, "the second note");
}

TEST(Clamorix, VoiceCountsBelowOneGiveOneVoice)
{
    for (const char *args : {"1000 100 0", "1000 100 -7", "1000 100 0.5"}) {
        Rig rig(sound(40), clicks(256, {{3, 1}, {9, 1}}), args);
        rig.message(-1, "maximum_process 0");
        const vt::Result r = rig.run(256);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), lines{"stealing a note at 0 for buffer snd"}) << args;
        EXPECT_EQ(note_length(r.array("left"), r.array("right"), 109), 40) << args;
    }
}

TEST(Clamorix, SizesBeyondTheLimitsAreRefusedAtCreation)
{
    vt::Patch p;
    p.obj("clamorix~ snd 4000 8192 100000");
    p.obj("clamorix~ snd 1e+30");
    p.obj("clamorix~ snd 2e+06 8192 8");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.count("error: clamorix~: 100000 voices of 4000 ms need more memory than allowed"), 1)
        << r.report();
    EXPECT_EQ(r.count("error: clamorix~: 8 voices of 1e+30 ms need more memory than allowed"), 1) << r.report();
    EXPECT_EQ(r.count("error: clamorix~: 8 voices of 2e+06 ms need more memory than allowed"), 1) << r.report();
    EXPECT_EQ(r.count("verbose(1): ... couldn't create"), 3) << r.report();
}

TEST(Clamorix, NoteLengthsAtOrBelowZeroRefuseEveryArray)
{
    // A work buffer of at least one frame: every array is too large for it, and the voice is freed.
    for (const char *args : {"0 100 1", "-50 100 1", "0.01 100 1"}) {
        Rig rig({0.5f}, clicks(256, {{3, 1}, {80, 1}}), args);
        const vt::Result r = rig.run(256);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), (lines{"error: sample in buffer snd is to large for work buffer",
                                    "error: sample in buffer snd is to large for work buffer"}))
            << args;
        EXPECT_EQ(r.array("left"), floats(256, 0.0f)) << args;
    }
}

TEST(Clamorix, ARefusedNoteFreesItsVoice)
{
    // 10 ms notes at 44100 Hz: up to 441 frames. The first note plays; the
    // click on the long array is refused and its voice, stolen from the first
    // note, falls silent instead of replaying that note.
    vt::Patch p;
    p.array("snd", sound(400));
    p.array("long", sound(442));
    const int x = p.obj("clamorix~ snd 10 64 1");
    p.connect(p.signal(clicks(1024, {{0, 1}, {300, 1}, {600, 1}})), 0, x, 0);
    p.message(-1, x, "maximum_process 0");
    p.message(4, x, "setbuf long");
    p.record(x, 0, "left", 1024);
    p.record(x, 1, "right", 1024);
    const vt::Result r = vt::run(p, 16);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &left = r.array("left");
    const floats &right = r.array("right");
    EXPECT_EQ(note_length(left, right, 64), 256);  // to the end of the refused click's block
    EXPECT_EQ(floats(left.begin() + 320, left.end()), floats(704, 0.0f));
    EXPECT_EQ(floats(right.begin() + 320, right.end()), floats(704, 0.0f));
    EXPECT_EQ(r.lines(), (lines{"stealing a note at 0 for buffer long",
                                "error: sample in buffer long is to large for work buffer",
                                "error: sample in buffer long is to large for work buffer"}));
}

namespace {

// Block mode as the object computes it, block by block: what each outlet carries.
floats block_model(const floats &s, const floats &trigger, int n, int latency, int voice_count,
                   const floats &cycle, int block = 64)
{
    struct Voice {
        bool sounding = false;
        double phase = 0.0;
        float amplitude = 0.0f;
        int countdown = 0;
    };
    std::vector<Voice> voices(voice_count);
    size_t index = 0;
    const int frames = static_cast<int>(s.size());
    floats out(n, 0.0f);
    auto render = [&](Voice &v, float inc, int from, int to) {
        for (int k = from; k < to; ++k) {
            if (v.countdown >= 1) {
                --v.countdown;
                continue;
            }
            const int ip = static_cast<int>(v.phase);
            const float frac = static_cast<float>(v.phase - ip);
            const float value = (ip == frames - 1 || inc == 1.0f) ? s[ip] : s[ip] + frac * (s[ip + 1] - s[ip]);
            out[k] += value * v.amplitude;
            v.phase += inc;
            if (v.phase < 0.0 || v.phase >= frames) {
                v.phase = 0.0;
                v.sounding = false;
                return;
            }
        }
    };
    for (int b = 0; b < n; b += block) {
        const int end = std::min(b + block, n);
        float inc = cycle.empty() ? 1.0f : cycle[index];
        for (Voice &v : voices)
            if (v.sounding)
                render(v, inc, b, end);
        for (int i = b; i < end; ++i) {
            if (i >= static_cast<int>(trigger.size()) || trigger[i] == 0.0f)
                continue;
            int slot = -1;
            for (int j = 0; j < voice_count && slot < 0; ++j)
                if (!voices[j].sounding)
                    slot = j;
            if (slot < 0) {
                slot = 0;
                float furthest = 0.0f;
                for (int j = 0; j < voice_count; ++j)
                    if (static_cast<float>(voices[j].phase) > furthest) {
                        furthest = static_cast<float>(voices[j].phase);
                        slot = j;
                    }
            }
            Voice &v = voices[slot];
            v = Voice{true, 0.0, trigger[i], latency};
            if (!cycle.empty()) {
                inc = cycle[index];
                index = (index + 1) % cycle.size();
            }
            render(v, inc, i, end);
        }
    }
    return out;
}

}  // namespace

TEST(Clamorix, BlockModeReadsTheArrayOnBothOutletsAtTheCycleSpeed)
{
    struct Case {
        const char *what;
        std::string cycle;  // tcycle message, or empty
        floats values;
        std::initializer_list<std::pair<int, float>> at;
        int voices;
    };
    const Case cases[] = {
        {"no cycle", "", {}, {{5, 0.5f}, {70, -1.0f}}, 4},
        {"half speed", "tcycle 0.5", {0.5f}, {{5, 1.0f}}, 4},
        {"one speed per block", "tcycle 1 2 0.75", {1.0f, 2.0f, 0.75f}, {{0, 1.0f}, {10, 0.5f}, {130, 2.0f}}, 4},
        {"stealing by phase", "", {}, {{0, 1.0f}, {20, 1.0f}, {40, 0.25f}}, 2},
    };
    const floats s = sound(150);
    for (const Case &c : cases) {
        const floats trigger = clicks(256, c.at);
        Rig rig(s, trigger, "1000 30 " + std::to_string(c.voices));
        rig.message(-1, "block_dsp 1");
        if (!c.cycle.empty())
            rig.message(-1, c.cycle);
        const vt::Result r = rig.run(512);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("left"), block_model(s, trigger, 512, 30, c.voices, c.values)) << c.what;
        EXPECT_EQ(r.array("right"), r.array("left")) << c.what;
    }
}

TEST(Clamorix, BlockModeFreesAVoiceOutsideAShrunkArray)
{
    // Resizing restarts DSP, which leaves the voices alone; a voice past the
    // new end is freed before any read, one inside it reads on.
    for (int size : {10, 2000}) {
        floats s = sound(1000);
        Rig rig(s, clicks(64, {{0, 1}}), "1000 0 1");
        rig.message(-1, "block_dsp 1");
        rig.p.send(2, "snd", "resize " + std::to_string(size));
        const vt::Result r = rig.run(320);
        ASSERT_TRUE(r.ok()) << r.report();
        floats expected(320, 0.0f);
        for (int k = 0; k < 128; ++k)
            expected[k] = s[k];
        if (size > 1000)
            for (int k = 128; k < 320; ++k)
                expected[k] = s[k];
        EXPECT_EQ(r.array("left"), expected) << size;
    }
}

TEST(Clamorix, AMissingArrayAtDspStartPlaysOnceSetbufFindsOne)
{
    vt::Patch p;
    p.array("snd", sound(50));
    const int x = p.obj("clamorix~ later 1000 64 1");
    p.connect(p.signal(clicks(256, {{10, 1}, {150, 1}})), 0, x, 0);
    p.message(-1, x, "maximum_process 0");
    p.message(2, x, "setbuf snd");
    p.record(x, 0, "left", 320);
    p.record(x, 1, "right", 320);
    const vt::Result r = vt::run(p, 5);
    ASSERT_TRUE(r.ok()) << r.report();
    expect_panned(r.array("left"), r.array("right"), 214, sound(50), 1.0f, "after setbuf");
    EXPECT_EQ(r.lines(), (lines{"error: clamorix~: later: no such array", "error: clamorix~ needs a valid buffer",
                                "empty buffer, hosing down"}));
}

TEST(Clamorix, ADeletedArraySilencesTheVoicesWhichResumeAfterSetbuf)
{
    vt::Patch p;
    p.obj("pd holder");
    p.send(-1, "pd-holder", "obj 10 10 table gone 500");
    p.send(-1, "gone", "const 0.5");
    p.array("snd", sound(20));
    const int x = p.obj("clamorix~ gone 1000 64 1");
    p.connect(p.signal(clicks(64, {{0, 1}})), 0, x, 0);
    p.message(-1, x, "maximum_process 0");
    p.send(2, "pd-holder", "clear");
    p.message(4, x, "setbuf snd");
    p.record(x, 0, "left", 448);
    p.record(x, 1, "right", 448);
    const vt::Result r = vt::run(p, 7);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &left = r.array("left");
    const floats &right = r.array("right");
    // Plays 64..127, silent while the array is gone, then resumes at frame 64 of its prepared sound.
    EXPECT_EQ(note_length(left, right, 64), 64);
    EXPECT_EQ(floats(left.begin() + 128, left.begin() + 256), floats(128, 0.0f));
    EXPECT_EQ(note_length(left, right, 256), 192);
    EXPECT_EQ(left[256], left[64]);
    // Deleting an array in DSP use restarts DSP, whose attach reports the loss.
    EXPECT_EQ(r.lines(), (lines{"error: clamorix~: gone: no such array", "error: clamorix~ needs a valid buffer",
                                "empty buffer, hosing down"}));
}

TEST(Clamorix, MuteFreezesTheVoicesAndStopFreesThem)
{
    floats s = sound(400);
    Rig rig(s, clicks(64, {{0, 1}}), "1000 100 1");
    rig.message(-1, "maximum_process 0");
    rig.message(1, "mute 1");  // during the countdown: 36 samples of it are left
    rig.message(3, "mute 0");
    rig.message(5, "mute 1e+30");
    rig.message(6, "mute 0");
    rig.message(7, "stop");
    const vt::Result r = rig.run(576);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &left = r.array("left");
    const floats &right = r.array("right");
    EXPECT_EQ(floats(left.begin(), left.begin() + 228), floats(228, 0.0f));
    EXPECT_EQ(note_length(left, right, 228), 320 - 228);
    EXPECT_EQ(floats(left.begin() + 320, left.begin() + 384), floats(64, 0.0f));
    EXPECT_EQ(note_length(left, right, 384), 64);
    EXPECT_FLOAT_EQ(left[384] / s[92], left[228] / s[0]);  // resumed at frame 92
    EXPECT_EQ(floats(left.begin() + 448, left.end()), floats(128, 0.0f));
}

TEST(Clamorix, GrabWritesTheNextRenderedSoundIntoTheArray)
{
    // Sent before any note: it waits for the first voice rendered, here one
    // counting down; the sound is the array normalised to a peak of 1.
    floats s = sound(100);
    for (float &v : s)
        v *= 0.5f;
    vt::Patch p;
    p.array("snd", s);
    const int x = p.obj("clamorix~ snd 1000 5000 1");
    p.connect(p.signal(clicks(256, {{100, 1}})), 0, x, 0);
    p.message(-1, x, "maximum_process 0");
    p.message(-1, x, "grab");
    p.dump("snd");
    const vt::Result r = vt::run(p, 4);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("snd"), sound(100));
}

TEST(Clamorix, GrabIntoAGrownArrayCopiesNoMoreThanTheWorkBuffer)
{
    // 1 ms notes: o = 88, a work buffer of 176 floats. The array grows to 1000
    // frames after the note is prepared: the grab writes the 176 floats and leaves the rest.
    floats s = sound(40);
    vt::Patch p;
    p.array("snd", s);
    const int x = p.obj("clamorix~ snd 1 100000 1");
    p.connect(p.signal(clicks(64, {{0, 1}})), 0, x, 0);
    p.message(-1, x, "maximum_process 0");
    p.send(1, "snd", "resize 1000");
    p.send(1, "snd", "const 7");
    p.message(2, x, "grab");
    p.dump("snd");
    const vt::Result r = vt::run(p, 4);
    ASSERT_TRUE(r.ok()) << r.report();
    floats expected(1000, 7.0f);
    for (int k = 0; k < 176; ++k)
        expected[k] = k < 40 ? s[k] : 0.0f;
    EXPECT_EQ(r.array("snd"), expected);
}

TEST(Clamorix, BlocksLargerThanTheFirstInputCopy)
{
    for (bool block_mode : {false, true}) {
        floats s = sound(300);
        vt::Patch p;
        p.block_size = 4096;
        p.array("snd", s);
        const int x = p.obj("clamorix~ snd 1000 100 2");
        p.connect(p.signal(clicks(4096, {{4000, 1}})), 0, x, 0);
        p.message(-1, x, "maximum_process 0");
        p.message(-1, x, block_mode ? "block_dsp 1" : "block_dsp 0");
        p.record(x, 0, "left", 8192);
        p.record(x, 1, "right", 8192);
        const vt::Result r = vt::run(p, 2);
        ASSERT_TRUE(r.ok()) << r.report();
        if (block_mode) {
            floats expected(8192, 0.0f);
            for (int k = 0; k < 300; ++k)
                expected[4100 + k] = s[k];
            EXPECT_EQ(r.array("left"), expected);
        } else {
            expect_panned(r.array("left"), r.array("right"), 4100, s, 1.0f, "[block~ 4096]");
        }
    }
}

TEST(Clamorix, MessageTexts)
{
    vt::Patch p;
    p.array("snd", sound(10));
    const int x = p.obj("clamorix~ snd");
    std::string many = "setodds";
    for (int i = 0; i < 21; ++i)
        many += " 1";
    std::string long_cycle = "tcycle";
    for (int i = 0; i < 1025; ++i)
        long_cycle += " 1";
    for (const std::string &m : {std::string("soloproc 20"), std::string("soloproc -1"), std::string("killproc 1e+30"),
                                 std::string("soloproc 19.9"), std::string("killproc 0"), many,
                                 std::string("setodds 1 2 3"), std::string("tcycle"), long_cycle,
                                 std::string("tcycle 1 -1 2 0"), std::string("gozero"),
                                 std::string("maximum_process -1"), std::string("maximum_process 3"),
                                 std::string("minimum_process -0.5"), std::string("minimum_process 0"),
                                 std::string("latency 1e+30"), std::string("latency -1e+30"), std::string("flatodds")})
        p.message(-1, x, m);
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"error: bad 20", "error: bad -1", "error: bad 2147483647",
                                "error: there are only 20 processes", "error: no data for tcycle!",
                                "error: 1024 is the maximum size tcycle", "error: bad data for tcycle:-1.000000",
                                "error: bad data for tcycle:0.000000", "error: illegal val to maximum_process",
                                "error: illegal val to minimum_process", "error: latency cannot be less than 64"}))
        << r.report();
}

TEST(Clamorix, TheTranspositionCycleSetsEachNotesSpeed)
{
    // Transposing by t makes F frames into floor((F - 1) / t) + 1.
    struct Case {
        const char *cycle;
        std::vector<int> lengths;  // of five notes; a gozero comes before the fifth
    };
    const Case cases[] = {
        {"tcycle 0.5 1 2", {199, 100, 50, 199, 199}},
        {"tcycle 1 -1 2", {100, 100, 50, 100, 100}},  // entry 1 was never set: 0, which reads as 1
        {"tcycle 2 3", {50, 34, 50, 34, 50}},
    };
    for (const Case &c : cases) {
        Rig rig(sound(100), clicks(1600, {{0, 1}, {300, 1}, {600, 1}, {900, 1}, {1300, 1}}), "1000 64 1");
        rig.message(-1, "maximum_process 0");
        rig.message(-1, c.cycle);
        rig.message(19, "gozero");
        const vt::Result r = rig.run(1664);
        ASSERT_TRUE(r.ok()) << r.report();
        std::vector<int> got;
        for (int start : {64, 364, 664, 964, 1364})
            got.push_back(note_length(r.array("left"), r.array("right"), start));
        EXPECT_EQ(got, c.lengths) << c.cycle;
    }
}

TEST(Clamorix, TheOddsAndCountsChooseTheProcesses)
{
    // retrograde (12) reverses; an even number of reversals leaves the sound as it was.
    const floats s = sound(120);
    const floats reversed(s.rbegin(), s.rend());
    struct Case {
        const char *what;
        std::vector<std::string> messages;
        floats expected;
        lines texts;
    };
    const Case cases[] = {
        {"soloproc", {"soloproc 12", "minimum_process 1", "maximum_process 1"}, reversed, {}},
        {"setodds", {"setodds 0 0 0 0 0 0 0 0 0 0 0 0 5", "minimum_process 1", "maximum_process 1"}, reversed, {}},
        {"a minimum above the maximum draws the maximum",
         {"soloproc 12", "minimum_process 5", "maximum_process 2"}, s, {}},
        {"counts beyond the list are capped at 227",
         {"soloproc 12", "minimum_process 1e+09", "maximum_process 1e+09"}, reversed, {}},
        {"no odds: no process, nor the cycle's",
         {"tcycle 0.5", "setodds", "minimum_process 1", "maximum_process 1"}, s,
         {"error: could not find a process for 20"}},
    };
    for (const Case &c : cases) {
        Rig rig(s, clicks(256, {{0, 1}}), "1000 64 1");
        for (const std::string &m : c.messages)
            rig.message(-1, m);
        const vt::Result r = rig.run(256);
        ASSERT_TRUE(r.ok()) << r.report();
        expect_panned(r.array("left"), r.array("right"), 64, c.expected, 1.0f, c.what);
        EXPECT_EQ(r.lines(), c.texts) << c.what;
    }
}

TEST(Clamorix, ASilentArrayGivesASilentNote)
{
    for (bool verbose : {false, true}) {
        Rig rig(floats(50, 0.0f), clicks(64, {{0, 1}}), "1000 64 1");
        rig.message(-1, "maximum_process 0");
        rig.message(-1, verbose ? "verbose 1" : "verbose 0");
        const vt::Result r = rig.run(256);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("left"), floats(256, 0.0f));
        EXPECT_EQ(r.lines(), verbose ? lines{"error: zero maxamp detected"} : lines{});
    }
}

TEST(Clamorix, AStereoSoundIsNotGrabbed)
{
    const floats s = sound(100);
    vt::Patch p;
    p.array("snd", s);
    const int x = p.obj("clamorix~ snd 1000 5000 1");
    p.connect(p.signal(clicks(64, {{0, 1}})), 0, x, 0);
    p.message(-1, x, "soloproc 19");
    p.message(-1, x, "minimum_process 1");
    p.message(-1, x, "maximum_process 1");
    p.message(1, x, "grab");
    p.dump("snd");
    const vt::Result r = vt::run(p, 3);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("snd"), s);
}

TEST(Clamorix, EveryProcessGivesAFiniteNoteOfPeakOneAtAnyRate)
{
    // Twenty objects made at 44100 Hz, each with one process (soloproc) once
    // per note, run in a subpatch at another rate, on arrays of 1 frame and
    // of the longest a voice takes (50 ms notes: o = 4410, 2205 frames). A
    // mono note's sqrt(L^2 + R^2) is the click value times the prepared
    // sound, whose peak is 1 (or silence, reported in verbose mode); the
    // stereo note of stv stays within it. The grab writes each prepared
    // mono sound back into its array, where a NaN would show.
    const int n = 8192;  // samples recorded at the subpatch's rate
    for (const char *resampling : {"1", "8", "0.5"})
        for (int frames : {1, 2205}) {
            const std::string what = std::string("rate x ") + resampling + ", " + std::to_string(frames) + " frames";
            vt::Patch p;
            p.array("clicks", clicks(64, {{0, 1}}));
            p.obj("pd sub");
            auto add = [&](const std::string &text) { p.send(-1, "pd-sub", "obj 10 10 " + text); };
            auto wire = [&](int a, int outlet, int b) {
                p.send(-1, "pd-sub", "connect " + std::to_string(a) + " " + std::to_string(outlet) + " " +
                                         std::to_string(b) + " 0");
            };
            add(std::string("block~ 64 1 ") + resampling);
            add("r go");
            add("tabplay~ clicks");
            wire(1, 0, 2);
            for (int code = 0; code < 20; ++code) {
                const std::string k = std::to_string(code);
                p.array("snd" + k, sound(frames));
                p.array("left" + k, n);
                p.array("right" + k, n);
                p.dump("snd" + k);
                p.dump("left" + k);
                p.dump("right" + k);
                const int base = 3 + 5 * code;
                add("clamorix~ snd" + k + " 50 64 1");
                add("r ctl" + k);
                add("tabwrite~ left" + k);
                add("tabwrite~ right" + k);
                add("t b");
                wire(2, 0, base);
                wire(base + 1, 0, base);
                p.send(-1, "pd-sub", "connect " + std::to_string(base) + " 0 " + std::to_string(base + 2) + " 0");
                p.send(-1, "pd-sub", "connect " + std::to_string(base) + " 1 " + std::to_string(base + 3) + " 0");
                wire(1, 0, base + 4);
                wire(base + 4, 0, base + 2);
                wire(base + 4, 0, base + 3);
                for (const std::string &m : {"soloproc " + k, std::string("minimum_process 1"),
                                             std::string("maximum_process 1"), std::string("verbose 1"),
                                             std::string("grab")})
                    p.send(-1, "ctl" + k, m);
            }
            p.send(0, "go", "bang");
            const int ticks = std::string(resampling) == "8" ? n / 512 + 2 : std::string(resampling) == "1" ? n / 64 + 2 : n / 32 + 2;
            const vt::Result r = vt::run(p, ticks);
            ASSERT_TRUE(r.ok()) << what << "\n" << r.report();
            int silent = 0;
            for (int code = 0; code < 20; ++code) {
                const std::string k = std::to_string(code);
                const floats &left = r.array("left" + k);
                const floats &right = r.array("right" + k);
                double peak = 0.0;
                for (int i = 0; i < n; ++i)
                    peak = std::max(peak, std::sqrt(static_cast<double>(left[i]) * left[i] +
                                                    static_cast<double>(right[i]) * right[i]));
                for (float x : r.array("snd" + k))
                    ASSERT_TRUE(std::isfinite(x)) << what << ", code " << code;
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ(left[i], 0.0f) << what << ", code " << code << ": sounds before the latency";
                if (peak == 0.0) {
                    ++silent;
                    continue;
                }
                if (code == 19)
                    EXPECT_LE(peak, 1.0 + 1e-6) << what;
                else
                    EXPECT_NEAR(peak, 1.0, 1e-6) << what << ", code " << code;
            }
            EXPECT_EQ(r.count("error: zero maxamp detected"), silent) << what << "\n" << r.report();
            EXPECT_EQ(static_cast<int>(r.lines().size()), silent) << what << "\n" << r.report();
        }
}

TEST(Clamorix, TheLongestChainFitsTheParameterList)
{
    // The cycle's entry and 227 resonadsr entries of 9 floats: 2045 of the
    // list's 2048 floats, however large the counts asked for. So many
    // band-passes may leave nothing of a short sound: then the note is
    // silent and says so.
    Rig rig(sound(100), clicks(64, {{0, 1}}), "1000 64 1");
    for (const char *m : {"tcycle 1", "soloproc 18", "minimum_process 1e+09", "maximum_process 1e+09", "verbose 1"})
        rig.message(-1, m);
    const vt::Result r = rig.run(512);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &left = r.array("left");
    const floats &right = r.array("right");
    double peak = 0.0;
    for (size_t k = 0; k < left.size(); ++k)
        peak = std::max(peak, std::sqrt(static_cast<double>(left[k]) * left[k] +
                                        static_cast<double>(right[k]) * right[k]));
    if (peak == 0.0) {
        EXPECT_EQ(r.lines(), lines{"error: zero maxamp detected"});
        return;
    }
    EXPECT_NEAR(peak, 1.0, 1e-6);
    EXPECT_TRUE(r.lines().empty()) << r.report();
}
