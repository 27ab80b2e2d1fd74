// cloudfile~ in the real host: bursts of grains from a sound array, shaped by
// a window array and panned over two outlets.
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

// Each frame holds its own index, so an output sample names the frame a grain read. Frame 0 holds
// 0, which looks the same as silence in the output.
floats ramp(int n)
{
    floats v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<float>(i);
    return v;
}

// cloudfile~ on `snd` (sound) and `win` (window), both outlets recorded.
struct Cloud {
    // At the default rate of 1000 Hz one millisecond is one sample, so durations, skips and
    // horizons in the messages can be read directly as sample counts. One tick is a block of 64
    // samples: tick 2 starts at sample 128.
    vt::Patch p;
    int cloud = -1;
    Cloud(const floats &sound, const floats &window, int rate = 1000)
    {
        p.sample_rate = rate;
        p.array("snd", sound);
        p.array("win", window);
        cloud = p.obj("cloudfile~ snd win");
    }
    // Tests send several messages at one tick and depend on them arriving in the order added, for
    // example a setting before the grain that uses it.
    void at(int tick, const std::string &text) { p.message(tick, cloud, text); }
    vt::Result run(int n)
    {
        // Recording has to be set up before vt::run takes the patch. The names given here are the
        // ones tests pass to r.array().
        p.record(cloud, 0, "left", n);
        p.record(cloud, 1, "right", n);
        // Rounds up to whole ticks so that all n samples are computed: 192 gives 3 ticks, 34000
        // gives 532 ticks, or 34048 samples.
        return vt::run(p, (n + 63) / 64);
    }
};

// The non-zero stretches of a signal: {first sample, length}.
std::vector<std::pair<int, int>> stretches(const floats &v)
{
    std::vector<std::pair<int, int>> out;
    // A stretch opens at a non-zero sample that is first or follows a zero; later non-zero samples
    // lengthen it, so back() always has an entry. {0, 1, 1, 0, 1} gives {1, 2} and {4, 1}. A zero
    // inside a grain would split it, so this suits sounds and windows without zeros.
    for (int i = 0; i < static_cast<int>(v.size()); ++i)
        if (v[i] != 0.0f && (i == 0 || v[i - 1] == 0.0f))
            out.push_back({i, 1});
        else if (v[i] != 0.0f)
            ++out.back().second;
    return out;
}

}  // namespace

TEST(Cloudfile, SteadyDelaysSpaceTheBurstOverTheHorizon)
{
    // 44100 Hz, horizon 1000 ms: delays 0, 11025, 22050, 33075; a delay D >= 1 is D - 1 silent samples.
    Cloud c(floats(2000, 1.0f), floats(441, 1.0f), 44100);
    // The arguments are events, horizon, then minimum and maximum of increment, pan, amplitude and
    // duration. Equal bounds fix each value: 4 grains of 10 ms, or 441 samples at 44100 Hz, all at
    // pan 0. Where in the sound a grain reads does not matter, as all frames are 1.
    c.at(-1, "grist 4 1000 1 1 0 0 1 1 10 10");
    c.at(-1, "steady 1");
    c.at(0, "spray");
    // The last grain ends at 33074 + 441 = 33515, inside the 34000 samples recorded.
    const vt::Result r = c.run(34000);
    ASSERT_TRUE(r.ok()) << r.report();
    const std::vector<std::pair<int, int>> expected = {{0, 441}, {11024, 441}, {22049, 441}, {33074, 441}};
    EXPECT_EQ(stretches(r.array("left")), expected);
    EXPECT_EQ(stretches(r.array("right")), (std::vector<std::pair<int, int>>{}));
    // stretches() sees only zero or non-zero, so the level needs its own check: overlapping grains
    // would add up to 2, a wrong gain would give some other value.
    for (float s : r.array("left"))
        ASSERT_TRUE(s == 0.0f || s == 1.0f) << s;
    EXPECT_EQ(r.lines(), lines{});
}

TEST(Cloudfile, OneGrainReadsTheSoundUnderTheWindow)
{
    // 1000 Hz: a duration of 20 ms is 20 samples, a skip of 5 ms 5 frames; the
    // window (all 1) is read once. Outlets: gain * S[position], the gains
    // amplitude * cos and sin of pan * 1.5707963268 in double, or 0.707 under nopan.
    struct Case {
        const char *what;
        std::vector<std::string> messages;
        floats sound;  // S at the grain's positions
        float left_gain, right_gain;
        lines console;
    };
    floats forward, back, half;
    for (int j = 0; j < 20; ++j) {
        forward.push_back(static_cast<float>(5 + j));
        // Frames 5, 5.5, 6, 6.5 and so on: at increment 0.5 each odd sample falls midway between
        // two ramp entries. Halves are exact in float, so equality can be tested.
        half.push_back(static_cast<float>(5 + j / 2) + (j % 2 ? 0.5f : 0.0f));
    }
    // Frames 5 down to 0 are six samples. The last one is 0 and looks like silence, so the console
    // line is what shows where the grain stopped.
    for (int j = 0; j < 6; ++j)
        back.push_back(static_cast<float>(5 - j));
    // The constant is a rounded half pi, so the cosine is tiny but not zero, and the left outlet
    // is not exactly silent at pan 1. The product is formed in double and narrowed once, because
    // the arrays are compared for exact equality.
    const float cos_end = static_cast<float>(0.5 * std::cos(1.5707963268));
    const float sin_end = static_cast<float>(0.5 * std::sin(1.5707963268));
    const Case cases[] = {
        {"pan 0", {"grain 20 1 0.5 0 5"}, forward, 0.5f, 0.0f, {}},
        {"pan 1", {"grain 20 1 0.5 1 5"}, forward, cos_end, sin_end, {}},
        {"nopan", {"nopan 1", "grain 20 1 1 0 5"}, forward, 0.707f, 0.707f, {}},
        {"half speed, interpolated", {"grain 20 0.5 1 0 5"}, half, 1.0f, 0.0f, {}},
        // Backwards from frame 5: the step below frame 0 frees the grain with its text.
        {"backwards off the start", {"grain 20 -1 1 0 5"}, back, 1.0f, 0.0f,
         {"error: phase -1.000000 out of bounds"}},
    };
    for (const Case &k : cases) {
        Cloud c(ramp(100), floats(20, 1.0f));
        for (const std::string &m : k.messages)
            c.at(0, m);
        // Sample 128 is well after the longest case, 20 samples, so info must count no active
        // grains. Its four lines follow any error the grain printed.
        c.at(2, "info");
        const vt::Result r = c.run(192);
        ASSERT_TRUE(r.ok()) << r.report();
        floats left(192, 0.0f), right(192, 0.0f);
        for (size_t j = 0; j < k.sound.size(); ++j) {
            left[j] = k.left_gain * k.sound[j];
            right[j] = k.right_gain * k.sound[j];
        }
        EXPECT_EQ(r.array("left"), left) << k.what;
        EXPECT_EQ(r.array("right"), right) << k.what;
        lines console = k.console;
        for (const char *l : {"0 active grains", "wavename snd", "windowname win", "sample size: 100"})
            console.push_back(l);
        EXPECT_EQ(r.lines(), console) << k.what;
    }
}

TEST(Cloudfile, GrainMessageRefusals)
{
    struct Case {
        const char *message;
        lines console;
    };
    // Some limits sit right at the edge. A skip of 100 ms is frame 100 of a 100-frame sound, one
    // past the last valid index. A duration of 0.9 is reported as 0.000000, so it is cut to a
    // whole number before the check, while -3 keeps its value.
    const Case cases[] = {
        {"grain 20 1 1", {"error: grain takes 5 arguments, not 3", "duration increment amplitude pan skip(in ms)"}},
        {"grain 20 1 1 0 -1", {"error: negative skip is illegal"}},
        {"grain 20 1 1 0 100", {"error: skip exceeds length of buffer"}},
        {"grain 20 0 1 0 5", {"error: zero increment prohibited"}},
        {"grain 0 1 1 0 5", {"error: illegal duration:0.000000"}},
        {"grain 0.9 1 1 0 5", {"error: illegal duration:0.000000"}},
        {"grain -3 1 1 0 5", {"error: illegal duration:-3.000000"}},
        {"grain 20 1 1 1.5 5", {"error: illegal pan:1.500000"}},
        {"grain 20 1 1 -0.25 5", {"error: illegal pan:-0.250000"}},
        {"grist 1 2 3", {"error: grist takes 10 arguments:",
                         "events horizon min_incr max_incr minpan maxpan minamp maxamp mindur maxdur"}},
        {"setscale 1", {"error: there must be at least 2 members in scale"}},
        {"pitchspray", {"error: scale is undefined"}},
        {"transpose 0", {"error: transpose factor must be greater than zero!"}},
        {"events 0", {"events must be positive!"}},
        {"pitchdev -1", {"error: pitch deviation must be positive"}},
        {"retro_odds 1.5", {"error: retro odds must be within [0.0 - 1.0]"}},
        {"interpolate 0", {"toggle DACs to change interpolation status"}},
    };
    for (const Case &k : cases) {
        Cloud c(ramp(100), floats(20, 1.0f));
        c.at(0, k.message);
        c.at(1, "info");
        const vt::Result r = c.run(128);
        ASSERT_TRUE(r.ok()) << r.report();
        lines console = k.console;
        for (const char *l : {"0 active grains", "wavename snd", "windowname win", "sample size: 100"})
            console.push_back(l);
        EXPECT_EQ(r.lines(), console) << k.message;
        // A 20-sample grain started by mistake at tick 0 would be over before info runs at tick 1,
        // so the count of 0 alone proves little. Silence on the outlet does.
        EXPECT_EQ(r.array("left"), floats(128, 0.0f)) << k.message;
    }
}

TEST(Cloudfile, ThePoolHolds512Grains)
{
    Cloud c(floats(1000, 1.0f), floats(10, 1.0f));
    c.at(0, "grist 510 1000 1 1 0 1 1 1 100 100");
    c.at(0, "spray");
    // 510 grains are held, so two of these five fit and the third finds the pool full. The error
    // is expected once, not three times: the burst stops at the first failed insert.
    c.at(0, "events 5");
    c.at(0, "spray");
    // Sent in the same tick as the bursts, before any 100-sample grain can finish, so all 512 are
    // still counted.
    c.at(0, "info");
    c.at(0, "setscale 1 2");
    c.at(0, "pitchspray");
    const vt::Result r = c.run(64);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"error: cloudfile~: could not insert grain", "512 active grains", "wavename snd",
                                "windowname win", "sample size: 1000",
                                "error: could not insert grain with increment 0.000000"}));
}

TEST(Cloudfile, SpanLongerThanTheSoundIsRefused)
{
    // Increment 2 over 1000 samples needs 2000 frames.
    Cloud c(floats(1500, 1.0f), floats(10, 1.0f));
    // The duration of 1000 samples alone would fit in 1500 frames; it is the span, duration times
    // increment, that is refused. Both events print the error, so one refusal does not end the
    // burst.
    c.at(0, "grist 2 0 2 2 0 1 1 1 1000 1000");
    c.at(0, "spray");
    c.at(0, "info");
    const vt::Result r = c.run(64);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"error: grain size 2000 is too long for buffer which is 1500",
                                "error: grain size 2000 is too long for buffer which is 1500", "0 active grains",
                                "wavename snd", "windowname win", "sample size: 1500"}));
}

TEST(Cloudfile, RetroOddsTurnSprayedGrainsBackwards)
{
    // One grain of 10 samples at increment 1 over a ramp: it rises forwards, falls backwards.
    for (const char *odds : {"0", "1"}) {
        // Truncating reads: a drawn position's fraction does not change the steps.
        Cloud c(ramp(100), floats(10, 1.0f));
        // Must come before tick 0: a change of interpolation is only picked up when DSP starts, so
        // at tick 0 this grain would still read between frames.
        c.at(-1, "interpolate 0");
        c.at(0, "grist 1 0 1 1 0 0 1 1 10 10");
        c.at(0, std::string("retro_odds ") + odds);
        // Out of range, so it is refused and must leave the odds set just before unchanged; the
        // direction checked below would reveal an overwrite.
        c.at(0, "retro_odds 1.5");
        c.at(0, "spray");
        const vt::Result r = c.run(64);
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &left = r.array("left");
        const float step = odds[0] == '1' ? -1.0f : 1.0f;
        ASSERT_NE(left[0], 0.0f);
        for (int j = 1; j < 10; ++j)
            EXPECT_EQ(left[j] - left[j - 1], step) << odds << " sample " << j;
        for (int j = 10; j < 64; ++j)
            EXPECT_EQ(left[j], 0.0f) << odds;
        EXPECT_EQ(r.lines(), (lines{"toggle DACs to change interpolation status",
                                    "error: retro odds must be within [0.0 - 1.0]"}));
    }
}

TEST(Cloudfile, ConstrainedScaleNeverReachesTheUpperEntry)
{
    // highblock 0.1 reports (and refuses) every pitch-sprayed grain with its increment.
    for (int constrain : {1, 0}) {
        Cloud c(floats(1000, 1.0f), floats(10, 1.0f));
        // Two bursts of 500 make the 1000 reports counted below. Each stays under 512, the number
        // of refusals after which HugeValuesStayBounded expects a burst to end.
        c.at(0, "grist 500 0 1 2 0 1 1 1 10 10");
        c.at(0, "setscale 1 1.5 2");
        c.at(0, "constrain_scale " + std::to_string(constrain));
        c.at(0, "highblock 0.1");
        c.at(0, "seed 7");
        c.at(0, "pitchspray");
        c.at(0, "pitchspray");
        const vt::Result r = c.run(64);
        ASSERT_TRUE(r.ok()) << r.report();
        const std::string tail = " frequency, greater than 0.100000";
        const int ones = r.count("highblock: aborted grain with 1.000000" + tail);
        const int halves = r.count("highblock: aborted grain with 1.500000" + tail);
        const int twos = r.count("highblock: aborted grain with 2.000000" + tail);
        // The three counts together cover all 1000 grains, so no increment outside the scale was
        // drawn. The fixed seed keeps the draws, and with them the checks for more than zero,
        // repeatable.
        EXPECT_EQ(ones + halves + twos, 1000);
        EXPECT_GT(ones, 0);
        EXPECT_GT(halves, 0);
        if (constrain)
            EXPECT_EQ(twos, 0);
        else
            EXPECT_GT(twos, 0);
    }
}

TEST(Cloudfile, GrainsEndAtLeastOneSampleLaterAndPastTheWindow)
{
    struct Case {
        const char *what;
        std::vector<std::string> messages;
        int sounding;  // samples with output
        lines console;
    };
    // Unlike the grain message, which refuses a duration of 0 or below, grist accepts it. With
    // horizon 0 all three grains start on the same sample, so they overlap and only one sample
    // sounds.
    const Case cases[] = {
        // Durations of 0 or below last one sample.
        {"zero duration", {"grist 3 0 1 1 0 0 1 1 0 0", "spray"}, 1, {}},
        {"negative duration", {"grist 3 0 1 1 0 0 1 1 -5 -5", "spray"}, 1, {}},
        // Without a window the grains free at once and sound nothing.
        {"no window", {"setbuf snd nowin", "grain 20 1 1 0 5"}, 0, {}},
    };
    for (const Case &k : cases) {
        Cloud c(floats(100, 1.0f), floats(20, 1.0f));
        for (const std::string &m : k.messages)
            c.at(0, m);
        c.at(3, "info");
        const vt::Result r = c.run(256);
        ASSERT_TRUE(r.ok()) << r.report();
        int sounding = 0;
        for (float s : r.array("left"))
            sounding += s != 0.0f;
        EXPECT_EQ(sounding, k.sounding) << k.what;
        EXPECT_EQ(r.count("0 active grains"), 1) << k.what;
    }
}

TEST(Cloudfile, AShorterWindowOrSoundFreesTheGrainsItNoLongerHolds)
{
    // Grains of 200 samples at frames 0 and 50; at tick 1 (sample 64) the arrays change.
    struct Case {
        const char *what;
        const char *setbuf;
        lines console;
    };
    // By sample 64 both grains are 64 frames into the window and stand at sound frames 0 + 64 and
    // 50 + 64. A 10-frame window ends them without a message, a 10-frame sound with one error
    // each.
    const Case cases[] = {
        {"window of 10 frames", "setbuf snd short", {}},
        {"sound of 10 frames", "setbuf short win",
         {"error: phase 64.000000 is out of bounds", "error: phase 114.000000 is out of bounds"}},
    };
    for (const Case &k : cases) {
        Cloud c(floats(300, 1.0f), floats(200, 1.0f));
        c.p.array("short", floats(10, 1.0f));
        c.at(0, "grain 200 1 1 0 0");
        c.at(0, "grain 200 1 1 0 50");
        c.at(1, k.setbuf);
        c.at(3, "info");
        const vt::Result r = c.run(256);
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &left = r.array("left");
        // Two grains at amplitude 1 over a sound and window of ones add up to 2 until the arrays
        // change.
        for (int j = 0; j < 64; ++j)
            EXPECT_EQ(left[j], 2.0f) << k.what;
        for (int j = 64; j < 256; ++j)
            EXPECT_EQ(left[j], 0.0f) << k.what << " " << j;
        EXPECT_EQ(r.count("0 active grains"), 1) << k.what;
        int reported = 0;
        for (const std::string &l : k.console)
            reported += r.count(l);
        EXPECT_EQ(reported, static_cast<int>(k.console.size())) << r.report();
    }
}

TEST(Cloudfile, InterpolationChangesAtTheNextDspStart)
{
    // Half speed over a ramp from frame 5: interpolated 5, 5.5, 6 ...; truncated 5, 5, 6 ...
    Cloud c(ramp(100), floats(20, 1.0f));
    // DSP is already running at tick 0, so the setting is held back and the grain sent next still
    // interpolates.
    c.at(0, "interpolate 0");
    c.at(0, "grain 20 0.5 1 0 5");
    // Stopping and starting DSP applies the held setting. The first grain, 20 samples long, has
    // ended by then, and the second starts at sample 128.
    c.p.send(1, "pd", "dsp 0");
    c.p.send(1, "pd", "dsp 1");
    c.at(2, "grain 20 0.5 1 0 5");
    const vt::Result r = c.run(192);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &left = r.array("left");
    // Sample 1 of each grain reads frame 5.5: 5.5 when interpolated, 5 when truncated. Sample 2
    // reads frame 6 either way.
    EXPECT_EQ(left[1], 5.5f);
    EXPECT_EQ(left[128 + 1], 5.0f);
    EXPECT_EQ(left[128 + 2], 6.0f);
}

TEST(Cloudfile, HugeValuesStayBounded)
{
    // Saturated counts and lengths: every grain of a huge burst is refused, and
    // a burst ends after as many refusals as the pool has slots.
    std::string long_scale = "setscale";
    for (int i = 0; i < 8192; ++i)
        long_scale += " 1";
    struct Case {
        const char *what;
        std::vector<std::string> messages;
        int refusals;  // "grain size ..." lines
    };
    // 1e30 does not fit an int, and a plain C++ conversion of it is undefined, so these cases need
    // clamping before use. The huge grain message prints no grain size line, hence 0; there the
    // run only has to finish cleanly.
    const Case cases[] = {
        {"huge burst", {"events 1e30", "spray"}, 512},
        {"huge parameter set", {"grist 1e30 1e30 1e30 1e30 -1e30 1e30 1e30 1e30 1e30 1e30", "spray"}, 512},
        {"huge grain", {"grain 1e30 1e30 1 0 0", "seed -1e30", "pitchdev 1e30", "steady 1e30"}, 0},
        {"huge scale", {long_scale, "transpose 1e30", "setscale 1 2", "pitchspray"}, 1},
    };
    for (const Case &k : cases) {
        Cloud c(ramp(100), floats(20, 1.0f));
        for (const std::string &m : k.messages)
            c.at(0, m);
        const vt::Result r = c.run(128);
        ASSERT_TRUE(r.ok()) << r.report();
        int refusals = 0;
        // 18 is the length of the prefix. compare() shortens the range for shorter lines, which
        // then simply do not match.
        for (const std::string &l : r.lines())
            refusals += l.compare(0, 18, "error: grain size ") == 0;
        EXPECT_EQ(refusals, k.refusals) << k.what;
    }
}

TEST(Cloudfile, EnvelopeReadsAndMute)
{
    // A window ramp 0 ... 19 read at half a frame per sample (40 samples over 20 frames).
    for (int smooth : {0, 1}) {
        Cloud c(floats(100, 1.0f), ramp(20));
        // Takes effect for a grain in the same tick, with no DSP restart, unlike interpolate.
        c.at(0, "interpolate_envelope " + std::to_string(smooth));
        c.at(0, "grain 40 1 1 0 0");
        const vt::Result r = c.run(64);
        ASSERT_TRUE(r.ok()) << r.report();
        floats expected(64, 0.0f);
        for (int j = 0; j < 40; ++j) {
            const int k = j / 2;
            // Smoothing adds the half step only between inner frames: sample 3 gives 1.5, but
            // sample 1 stays at 0 and sample 39 at 19, because the first and last window frames
            // are read as they are.
            expected[j] = static_cast<float>(k) + (smooth && j % 2 && k > 0 && k < 19 ? 0.5f : 0.0f);
        }
        EXPECT_EQ(r.array("left"), expected) << smooth;
    }
    // Muted, a grain waits where it is and plays whole once the mute is lifted.
    Cloud c(ramp(100), floats(20, 1.0f));
    c.at(0, "mute 1");
    c.at(0, "grain 20 1 1 0 5");
    c.at(1, "mute 0");
    const vt::Result r = c.run(192);
    ASSERT_TRUE(r.ok()) << r.report();
    floats expected(192, 0.0f);
    // The grain was accepted at tick 0 but starts at sample 64, where the mute ends, still from
    // frame 5 and for all 20 samples.
    for (int j = 0; j < 20; ++j)
        expected[64 + j] = static_cast<float>(5 + j);
    EXPECT_EQ(r.array("left"), expected);
}
