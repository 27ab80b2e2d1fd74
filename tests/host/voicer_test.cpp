// voicer~ in the real host: one note at a time from a host array, with linear
// fades at both ends, forwards and backwards.
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

constexpr int frames = 50000;

floats ones() { return floats(frames, 1.0f); }

floats ramp()
{
    floats v(frames);
    for (int k = 0; k < frames; ++k)
        v[k] = static_cast<float>(k);
    return v;
}

// [voicer~ a <taper>] on `sound`, with the given messages at tick 0, recorded for n samples.
struct Rig {
    vt::Patch p;
    int voicer = -1;
    explicit Rig(const floats &sound, const std::string &object = "voicer~ a 5")
    {
        p.array("a", sound);
        voicer = p.obj(object);
    }
    Rig &at(int tick, const std::string &text)
    {
        p.message(tick, voicer, text);
        return *this;
    }
    vt::Result run(int n)
    {
        p.record(voicer, 0, "out", n);
        return vt::run(p, (n + 63) / 64 + 1);
    }
};

// The gain of a note at `phase` by the object's laws (float arithmetic):
// the fade branches only when the taper is at least one sample.
float gain(float phase, float start, float end, float increment, float a, int taper)
{
    const float t = static_cast<float>(taper);
    if (increment > 0) {
        if (taper > 0 && phase < start + t)
            return (phase - start) * a / t;
        if (taper > 0 && phase > end - t)
            return (end - phase) * a / t;
        return a;
    }
    if (taper > 0 && phase > start - t)
        return (start - phase) * a / t;
    if (taper > 0 && phase < end + t)
        return (phase - end) * a / t;
    return a;
}

}  // namespace

TEST(Voicer, ForwardNoteFadesInAndOutOverTheTaper)
{
    Rig rig(ones());
    rig.at(0, "0 1000 1 1");
    const vt::Result r = rig.run(44200);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    for (int k = 0; k < 44200; ++k) {
        float expected = 0.0f;
        if (k < 220)
            expected = static_cast<float>(k) / 220.0f;
        else if (k <= 43880)
            expected = 1.0f;
        else if (k < 44100)
            expected = static_cast<float>(44100 - k) / 220.0f;
        ASSERT_EQ(out[k], expected) << "sample " << k;
    }
}

TEST(Voicer, BackwardAndSlowNotesOnARamp)
{
    struct Case {
        const char *list;
        float start, end, increment;
        int taper;
        int samples;  // samples the note sounds
    };
    const Case cases[] = {
        // From frame 44100 down to 22051: 22050 samples, fades of 220.
        {"1000 500 -1 1", 44100, 22050, -1.0f, 220, 22050},
        // Half speed: frames 0 ... 22049.5 in 44100 samples, fades of 440 samples.
        {"0 1000 0.5 1", 0, 22050, 0.5f, 220, 44100},
    };
    for (const Case &c : cases) {
        Rig rig(ramp());
        rig.at(0, c.list);
        const vt::Result r = rig.run(44200);
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &out = r.array("out");
        float phase = c.start;
        for (int k = 0; k < 44200; ++k) {
            float expected = 0.0f;
            if (k < c.samples) {
                expected = phase * gain(phase, c.start, c.end, c.increment, 1.0f, c.taper);
                phase += c.increment;
            }
            ASSERT_EQ(out[k], expected) << c.list << " sample " << k;
        }
        if (c.increment < 0) {
            EXPECT_EQ(out[1], 44099.0f * (1.0f / 220.0f));
            EXPECT_EQ(out[21830], 22270.0f);  // the fade-out begins below end + taper
        } else {
            EXPECT_EQ(out[439], 219.5f * (219.5f / 220.0f));
            EXPECT_EQ(out[440], 220.0f);
        }
    }
}

TEST(Voicer, RejectedListsReportOnlyWhenVerbose)
{
    struct Case {
        std::vector<std::string> messages;
        lines verbose;  // the console with verbose 1; silent without
    };
    const Case cases[] = {
        {{"0 100 1 1", "0 100 1 1"}, {"error: object still playing - cannot add note!"}},
        {{"0 100 0 1"}, {"zero increment!"}},
        {{"-10 100 1 1"}, {"voicer~: bad start time"}},
        {{"1000 2000 1 1"}, {"voicer~: bad end time"}},
        // Saturated in the conversion, the end formed in 64 bits: refused, not wrapped.
        {{"1e12 1000 1 1"}, {"voicer~: bad start time"}},
        {{"100 1e12 1 1"}, {"voicer~: bad end time"}},
        {{"100 1000 1e39 1"}, {"voicer~: bad end time"}},
        // Three values still play (amplitude 0): the next list finds the note sounding.
        {{"0 100 1", "0 100 1 1"},
         {"improper note data", "notelist parameters: skiptime, duration, increment, amplitude",
          "error: object still playing - cannot add note!"}},
    };
    for (const Case &c : cases)
        for (int verbose = 0; verbose < 2; ++verbose) {
            Rig rig(ones());
            rig.at(0, "verbose " + std::to_string(verbose));
            for (const std::string &m : c.messages)
                rig.at(0, m);
            const vt::Result r = rig.run(64);
            ASSERT_TRUE(r.ok()) << r.report();
            EXPECT_EQ(r.lines(), verbose ? c.verbose : lines{}) << c.messages[0];
        }
}

TEST(Voicer, AMissingArrayIsReportedAtTheListAndInEveryBlock)
{
    vt::Patch p;
    const int v = p.obj("voicer~ nosuch 5");
    p.message(0, v, "0 100 1 1");
    p.record(v, 0, "out", 128);
    const vt::Result r = vt::run(p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.count("voicer~: no valid buffer yet"), 1);
    // One at the DSP start, one at the list, one per block.
    EXPECT_EQ(r.count("error: voicer~: nosuch: no such array"), 2 + r.count("invalid buffer"));
    EXPECT_GE(r.count("invalid buffer"), 2);
    EXPECT_EQ(r.array("out"), floats(128, 0.0f));
}

TEST(Voicer, AResizedArrayEndsTheNoteUnderIt)
{
    // A one-second note reads frame 1024 when the array shrinks to 100 frames.
    Rig rig(ones());
    rig.at(0, "0 1000 1 1");
    rig.p.send(16, "a", "resize 100");
    const vt::Result r = rig.run(2048);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    EXPECT_EQ(out[1023], 1.0f);
    EXPECT_EQ(floats(out.begin() + 1024, out.end()), floats(1024, 0.0f));
}

TEST(Voicer, ATaperBelowOneSampleMeansNoFades)
{
    Rig rig(ones());
    rig.at(0, "taper 0.01");
    rig.at(0, "0 100 1 0.5");
    const vt::Result r = rig.run(4480);
    ASSERT_TRUE(r.ok()) << r.report();
    floats expected(4480, 0.0f);
    std::fill(expected.begin(), expected.begin() + 4410, 0.5f);
    EXPECT_EQ(r.array("out"), expected);
}

TEST(Voicer, MuteSilencesAndHoldsTheNote)
{
    Rig rig(ramp(), "voicer~ a 0.001");  // a taper below one sample: gain 1 throughout
    rig.at(0, "0 1000 1 1");
    rig.at(10, "mute 1");
    rig.at(20, "mute 0");
    const vt::Result r = rig.run(1600);
    ASSERT_TRUE(r.ok()) << r.report();
    floats expected(1600, 0.0f);
    for (int k = 0; k < 640; ++k)
        expected[k] = static_cast<float>(k);
    for (int k = 1280; k < 1600; ++k)
        expected[k] = static_cast<float>(k - 640);
    EXPECT_EQ(r.array("out"), expected);
}
