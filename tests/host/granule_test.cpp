// granule~ in the real host: grains read cyclically from a wavetable at a
// frequency, under a window, panned over two outlets.
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

// Plays grains in the host and compares the outlets or the console lines with values worked out
// here. A Granule holds a patch with the arrays `tab` and `win`; at() queues messages in the order
// they are to arrive, and run() records both outlets from sample 0. cyclic() models a single grain
// under a window of ones, so its result can be compared sample for sample. `grist` sets the ranges
// a burst is drawn from, `spray` and `pitchspray` place the burst, and `info` prints the count of
// active grains.
floats sine(int n)
{
    floats v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<float>(std::sin(2.0 * M_PI * i / n));
    return v;
}

// granule~ on `tab` (wavetable) and `win` (window), both outlets recorded.
struct Granule {
    vt::Patch p;
    int granule = -1;
    Granule(const floats &table, const floats &window, int rate = 44100)
    {
        p.sample_rate = rate;
        p.array("tab", table);
        p.array("win", window);
        granule = p.obj("granule~ tab win");
    }
    void at(int tick, const std::string &text) { p.message(tick, granule, text); }
    vt::Result run(int n)
    {
        p.record(granule, 0, "left", n);
        p.record(granule, 1, "right", n);
        // Rounds up to whole 64-sample blocks: 441 samples would take 7, 512 take 8.
        return vt::run(p, (n + 63) / 64);
    }
};

// The reference grain: table[trunc(phase)] for `count` samples, the phase
// wrapped by one table length in single precision before each read.
floats cyclic(const floats &table, float increment, int count, int n)
{
    floats out(n, 0.0f);
    const float length = static_cast<float>(table.size());
    float phase = 0.0f;
    for (int j = 0; j < count; ++j) {
        // One subtraction is enough only while the increment stays within a table length. Going
        // backwards by 5.12 in 512 frames, the second phase is -5.12, wraps to 506.88 and reads
        // frame 506.
        if (phase >= length)
            phase -= length;
        if (phase < 0.0f)
            phase += length;
        out[j] = 1.0f * table[static_cast<int>(phase)] * 1.0f;
        // The phase is summed in float; j * increment would round differently and could read
        // another frame.
        phase += increment;
    }
    return out;
}

bool starts_with(const std::string &s, const std::string &head) { return s.compare(0, head.size(), head) == 0; }

}  // namespace

TEST(Granule, ReadsTheTableCyclicallyAtTheFrequency)
{
    // 441 Hz over 512 frames at 44100 Hz: 5.12 frames a sample; 10 ms are 441 samples.
    const floats table = sine(512);
    struct Case {
        const char *what;
        std::vector<std::string> messages;
        // Frames per sample, 5.12 or -5.12. The grouping of the factors differs between cases
        // because float products depend on their order and the comparison is exact.
        float increment;
    };
    // Minimum and maximum are equal in the grists, and so are both scale entries, so nothing is
    // left to chance.
    const Case cases[] = {
        {"grain", {"grain 10 441 1 0"}, 441.0f * 512.0f / 44100.0f},
        {"sprayed", {"grist 1 0 441 441 0 0 1 1 10 10", "spray"}, 441.0f * (512.0f * 1.0f / 44100.0f)},
        // A negative scale entry reads backwards, wrapped below the table's start.
        {"negative scale entry", {"grist 1 0 0 0 0 0 1 1 10 10", "setscale -441 -441", "pitchspray"},
         (512.0f * 1.0f / 44100.0f) * -441.0f},
    };
    for (const Case &k : cases) {
        // 441 ones match a 10 ms grain, so the window leaves the samples as they are; pan 0 sends
        // them to the left outlet only.
        Granule g(table, floats(441, 1.0f));
        for (const std::string &m : k.messages)
            g.at(0, m);
        const vt::Result r = g.run(512);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("left"), cyclic(table, k.increment, 441, 512)) << k.what;
        EXPECT_EQ(r.array("right"), floats(512, 0.0f)) << k.what;
        EXPECT_EQ(r.lines(), lines{}) << k.what;
    }
}

TEST(Granule, MessageRefusals)
{
    struct Case {
        const char *message;
        lines console;
    };
    // 1e39 is beyond the float range and arrives as inf. A refused grist must leave the old
    // settings whole: had `grist 1 0 1e39 ...` stored its event count, info would show 1 grain,
    // not 10.
    const Case cases[] = {
        {"grain 10 441 1", {"error: grain takes 4 arguments, not 3", "duration frequency amplitude pan"}},
        {"grain 0 441 1 0", {"error: illegal duration:0.000000"}},
        {"grain 10 0 1 0", {"error: illegal frequency:0.000000"}},
        {"grain 10 -5 1 0", {"error: illegal frequency:-5.000000"}},
        {"grain 10 1e39 1 0", {"error: illegal frequency:inf"}},
        {"grain 10 441 1 2", {"error: illegal pan:2.000000"}},
        {"grist 1 2", {"error: grist takes 10 arguments:",
                       "events horizon minfreq maxfreq minpan maxpan minamp maxamp mindur maxdur"}},
        {"grist 1 0 1e39 880 0 1 1 1 10 10", {"error: illegal frequency:inf"}},
        {"setscale 220", {"error: there must be at least 2 members in scale"}},
        {"pitchspray", {"error: scale is undefined"}},
    };
    for (const Case &k : cases) {
        Granule g(sine(512), floats(441, 1.0f));
        g.at(0, k.message);
        g.at(0, "spray");  // the defaults' ten grains, unless a grist was taken
        // Comes in the same tick after the burst, so it counts grains that have been placed but
        // not yet played.
        g.at(0, "info");
        const vt::Result r = g.run(64);
        ASSERT_TRUE(r.ok()) << r.report();
        lines console = k.console;
        for (const char *l : {"10 active grains", "wavename tab", "windowname win"})
            console.push_back(l);
        EXPECT_EQ(r.lines(), console) << k.message;
    }
}

TEST(Granule, ThePoolHolds512Grains)
{
    Granule g(sine(512), floats(441, 1.0f));
    g.at(0, "grist 512 1000 220 880 0 1 1 1 100 100");
    g.at(0, "spray");
    g.at(0, "info");
    g.at(0, "grain 10 441 1 0");
    g.at(0, "spray");
    const vt::Result r = g.run(64);
    ASSERT_TRUE(r.ok()) << r.report();
    // A full pool gives one error per message: the second spray asks for 512 grains but reports
    // once.
    EXPECT_EQ(r.lines(), (lines{"512 active grains", "wavename tab", "windowname win", "error: could not insert grain",
                                "error: could not insert grain"}));
}

TEST(Granule, UnconstrainedPitchsprayNeverTakesTheLastEntry)
{
    // highblock 1 reports every grain's frequency and places none.
    Granule g(sine(512), floats(441, 1.0f));
    g.at(0, "grist 500 0 220 880 0 1 1 1 10 10");
    g.at(0, "setscale 220 330 440");
    g.at(0, "highblock 1");
    g.at(0, "pitchspray");
    g.at(0, "pitchspray");
    g.at(0, "info");
    const vt::Result r = g.run(64);
    ASSERT_TRUE(r.ok()) << r.report();
    int low = 0, middle = 0, high = 0;
    for (const std::string &l : r.lines()) {
        low += starts_with(l, "highblock: aborted grain with 220.0");
        middle += starts_with(l, "highblock: aborted grain with 330.0");
        high += starts_with(l, "highblock: aborted grain with 440.0");
    }
    // Which entry an event draws is left open; only the sum is fixed, two bursts of 500.
    EXPECT_EQ(low + middle, 1000);
    EXPECT_GT(low, 0);
    EXPECT_GT(middle, 0);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(r.count("0 active grains"), 1);
}

TEST(Granule, BoundedWithoutATableAndForHugeIncrements)
{
    struct Case {
        const char *what;
        std::vector<std::string> later;  // at tick 1, while the grain sounds
        const char *grain;
    };
    const Case cases[] = {
        {"table gone", {"setbuf nosuch win"}, "grain 100 441 1 0"},
        {"shorter table", {"setbuf short win"}, "grain 100 441 1 0"},
        {"huge increment", {}, "grain 100 1e30 1 0"},
    };
    for (const Case &k : cases) {
        // The window is 4410 frames and the grain 100 ms, far longer than the 256 samples
        // recorded, so the grain does not reach its end here.
        Granule g(sine(512), floats(4410, 1.0f));
        g.p.array("short", floats(4, 0.5f));
        g.at(0, k.grain);
        for (const std::string &m : k.later)
            g.at(1, m);
        g.at(3, "info");
        const vt::Result r = g.run(256);
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &left = r.array("left");
        if (k.what == std::string("table gone")) {
            // setbuf arrives before tick 1, so the change shows from sample 64 on; without a table
            // the grain is silent and is dropped from the count.
            for (int j = 64; j < 256; ++j)
                EXPECT_EQ(left[j], 0.0f) << j;
            EXPECT_EQ(r.count("0 active grains"), 1);
        } else if (k.what == std::string("shorter table")) {
            // All four frames hold 0.5, so the output is 0.5 wherever the wrapped phase lands, and
            // the grain lives on.
            for (int j = 64; j < 256; ++j)
                EXPECT_EQ(left[j], 0.5f) << j;
            EXPECT_EQ(r.count("1 active grains"), 1) << r.report();
        } else {
            // The first read is at phase 0, where the sine is 0; later samples are not compared,
            // only that the run ends well and the grain still counts.
            EXPECT_EQ(left[0], 0.0f);
            EXPECT_EQ(r.count("1 active grains"), 1);
        }
    }
}

TEST(Granule, TransposeAppliesToBurstsOnly)
{
    // transpose 2: a sprayed 441 Hz grain reads at 882 Hz; one placed by `grain` keeps 441 Hz.
    const floats table = sine(512);
    for (bool sprayed : {true, false}) {
        Granule g(table, floats(441, 1.0f));
        g.at(0, "transpose 2");
        g.at(0, sprayed ? "grist 1 0 441 441 0 0 1 1 10 10" : "grain 10 441 1 0");
        if (sprayed)
            g.at(0, "spray");
        const vt::Result r = g.run(512);
        ASSERT_TRUE(r.ok()) << r.report();
        // 10.24 frames a sample for the sprayed grain, 5.12 for the other.
        const float increment = sprayed ? 441.0f * (512.0f * 2.0f / 44100.0f) : 441.0f * 512.0f / 44100.0f;
        EXPECT_EQ(r.array("left"), cyclic(table, increment, 441, 512)) << sprayed;
    }
}

TEST(Granule, LowblockLeavesTheSlotFree)
{
    Granule g(sine(512), floats(441, 1.0f));
    g.at(0, "grist 1 0 220 880 0 1 1 1 10 10");
    // Two equal entries fix the frequency at 220, below the limit of 300.
    g.at(0, "setscale 220 220");
    g.at(0, "lowblock 300");
    g.at(0, "pitchspray");
    g.at(0, "info");
    const vt::Result r = g.run(64);
    ASSERT_TRUE(r.ok()) << r.report();
    ASSERT_EQ(r.lines().size(), 4u) << r.report();
    EXPECT_TRUE(starts_with(r.lines()[0], "lowblock: aborted grain with 220.0")) << r.lines()[0];
    EXPECT_EQ(r.lines()[1], "0 active grains");
    EXPECT_EQ(r.array("left"), floats(64, 0.0f));
}
