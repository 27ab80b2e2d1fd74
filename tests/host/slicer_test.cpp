// slicer~ in the real host: the taper of free and locked passes, loops set,
// stored and recalled through their ramps, the messages with their texts and
// clamps, the length perturbation, and hostile loops that would read outside
// the array or make the gain unbounded.
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

// Value k + first at frame k.
floats ramp(int n, float first = 0.0f)
{
    // With first at 1 no frame is 0, so a 0 in the output comes from the gain, which passes()
    // relies on. Whole numbers of this size are exact in a float, and so are their quarters, which
    // lets the tests compare with ==.
    floats v(n);
    for (int k = 0; k < n; ++k)
        v[k] = static_cast<float>(k) + first;
    return v;
}

// slicer~ on `snd`; messages at ticks; the outlet recorded from the first block.
struct Rig {
    vt::Patch p;
    int object = -1;
    explicit Rig(const floats &snd)
    {
        p.array("snd", snd);
        object = p.obj("slicer~ snd");
    }
    // A message at tick t shows in the output from sample 64 * t on: one at tick 1 changes
    // out[64]. Settings that must hold from the very first sample go in at tick -1.
    void message(int tick, const std::string &text) { p.message(tick, object, text); }
    vt::Result run(int n)
    {
        // The recorder is connected here, so run() is called once per Rig, after the messages. The
        // ticks are n rounded up to blocks of 64, plus one: 1164 samples take 19 blocks, so 20
        // ticks.
        p.record(object, 0, "out", n);
        return vt::run(p, (n + 63) / 64 + 1);
    }
};

// Nothing is checked here: from + count must not exceed the recorded length, so a test that slices
// further has to run longer too.
floats slice(const floats &v, int from, int count) { return floats(v.begin() + from, v.begin() + from + count); }

// The passes of a recording where every read sample is non-zero: each pass
// begins with its one sample of gain 0. Complete passes only.
std::vector<std::pair<int, int>> passes(const floats &out)
{
    // Zeros at 0, 5000 and 12000 give {0, 5000} and {5000, 7000}; whatever follows the last zero
    // is dropped. Locked passes have their zero at the end instead of the beginning, but the
    // distance between zeros is still the pass length. A silent stretch would count as passes of
    // length 1.
    std::vector<int> zeros;
    for (int j = 0; j < static_cast<int>(out.size()); ++j)
        if (out[j] == 0.0f)
            zeros.push_back(j);
    std::vector<std::pair<int, int>> found;
    for (size_t z = 1; z < zeros.size(); ++z)
        found.push_back({zeros[z - 1], zeros[z] - zeros[z - 1]});
    return found;
}

bool finite_within(const floats &out, float peak)
{
    // The test for finite values is needed besides the peak: a NaN compares false with > and would
    // slip through.
    for (float y : out)
        if (!std::isfinite(y) || std::fabs(y) > peak)
            return false;
    return true;
}

}  // namespace

TEST(Slicer, FreePassesReadConsecutiveFramesUnderTheTaper)
{
    // Frame k holds k + 1, so the only zeros are the first samples of passes.
    for (const float odds : {0.0f, 1.0f}) {
        Rig rig(ramp(88200, 1.0f));
        rig.message(-1, "fixed_increment 1");
        rig.message(-1, "retro_odds " + std::to_string(odds));
        // The longest pass is 35280 samples, so three of them (105840) fit and the two complete
        // passes asked for below are certain.
        const int n = 120000;
        const vt::Result r = rig.run(n);
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &out = r.array("out");
        const auto found = passes(out);
        ASSERT_GE(found.size(), 2u);
        // retro_odds 1 makes the passes run backwards, so the frame values fall by one per sample.
        const float step = odds == 0.0f ? 1.0f : -1.0f;
        for (auto [at, length] : found) {
            // The bounds are 0.1 and 0.8 seconds at 44100 Hz.
            EXPECT_GE(length, 4410);
            EXPECT_LE(length, 35280);
            // The second sample carries 1/4 of its frame: the first read frame is 4 times it, less one step.
            const float first = out[at + 1] * 4.0f - step;
            floats expected(length);
            for (int j = 0; j < length; ++j) {
                // The gain goes 0, 1/4, 1/2, 3/4, 1 at the start and 3/4, 1/2, 1/4 over the last
                // three samples; the 0 after them belongs to the next pass.
                const float gain = j < 4 ? j / 4.0f : (length - j < 4 ? (length - j) / 4.0f : 1.0f);
                expected[j] = (first + step * j) * gain;
            }
            ASSERT_EQ(slice(out, at, length), expected) << "retro_odds " << odds << " pass at " << at;
        }
    }
}

TEST(Slicer, TaperMessageLengthensTheTaper)
{
    // On a constant array the output is the gain times 0.5, wherever the drawn pass starts and
    // whichever way it runs.
    Rig rig(floats(88200, 0.5f));
    rig.message(-1, "fixed_increment 1");
    rig.message(-1, "taper 10");
    // 4096 samples stay inside the first pass, which has at least 4410, so the taper's end cannot
    // mix with its beginning. The 10 ms come to 441 samples.
    const vt::Result r = rig.run(4096);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    for (int j = 0; j < 441; ++j)
        ASSERT_EQ(out[j], 0.5f * (static_cast<float>(j) / 441.0f)) << j;
    EXPECT_EQ(out[441], 0.5f);
}

TEST(Slicer, ALockedLoopRepeatsWithItsRepeatSample)
{
    // The first 64 samples play a loop drawn at random, so the checks start at 64, where the set
    // loop takes over.
    Rig rig(ramp(30000));
    rig.message(-1, "lockme 1");
    rig.message(1, "set_loop 1000 500 1");
    const vt::Result r = rig.run(64 + 1100);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    floats pass(500);
    for (int j = 0; j < 499; ++j) {
        // c is the countdown of the pass, from 499 to 1. Unlike a free pass, a locked one starts
        // at gain 1/4 (c = 499), reaches 1 at c = 496 and leaves with 3/4, 1/2, 1/4 at c = 3, 2,
        // 1.
        const int c = 499 - j;
        const float gain = c > 496 ? (500 - c) / 4.0f : (c < 4 ? c / 4.0f : 1.0f);
        pass[j] = static_cast<float>(1000 + j) * gain;
    }
    pass[499] = 0.0f;  // the repeat sample, read at the start with gain 0
    EXPECT_EQ(slice(out, 64, 500), pass);
    EXPECT_EQ(slice(out, 564, 500), pass);
    EXPECT_EQ(slice(out, 64, 4), (floats{250, 500.5f, 751.5f, 1003}));
    EXPECT_EQ(out[64 + 498], 374.5f);
}

TEST(Slicer, StoredLoopsAreRecalledThroughTheRamp)
{
    Rig rig(ramp(30000));
    rig.message(-1, "lockme 1");
    rig.message(1, "set_loop 1000 500 1");
    // Storing copies the loop set just before; the set_loop that follows in the same tick replaces
    // the current loop but must leave slot 3 alone.
    rig.message(1, "store_loop 3");
    rig.message(1, "set_loop 20000 1000 1");
    rig.message(6, "recall_loop 3");
    // Sent in the same tick as the recall, this already reports the recalled loop, although the
    // ramp down from the old one has yet to be played. The maxloop is the array's length, 30000 /
    // 44100 seconds.
    rig.message(6, "show_loop");
    const vt::Result r = rig.run(64 + 320 + 600);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"storing loop 3: 1000 500 1.000000", "start: 1000, samps: 500, increment: 1.000000",
                                "minloop 0.100000, maxloop 0.680272"}));
    const floats &out = r.array("out");
    const int at = 64 + 320;
    EXPECT_EQ(out[at - 1], 20319.0f);
    // The old loop reads on for five samples while its gain falls by 0.2 each, down to 0; only
    // then does the recalled loop start, with its own taper.
    EXPECT_EQ(slice(out, at, 7), (floats{20320 * 0.8f, 20321 * 0.6f, 20322 * 0.4f, 20323 * 0.2f, 0.0f, 1000 * 0.25f,
                                         1001 * 0.5f}));
    EXPECT_EQ(out[at + 5 + 498], 1498 * 0.25f);
    EXPECT_EQ(out[at + 5 + 499], 0.0f);
    // The repeat goes straight back to the start: the five-sample ramp belongs to the recall, not
    // to each pass.
    EXPECT_EQ(out[at + 5 + 500], 1000 * 0.25f);
}

TEST(Slicer, MessagesPostTheirTextsAndClampTheirValues)
{
    Rig rig(ramp(1000));
    rig.message(1, "show_loop");
    rig.message(2, "set_loop 100 500 1");
    rig.message(2, "show_loop");
    // The segment bounds are given in milliseconds and reported in seconds: 10 is raised to 0.03,
    // 200000 is lowered to 120.
    rig.message(3, "set_minseg 10");
    rig.message(3, "set_maxseg 200000");
    rig.message(3, "show_loop");
    rig.message(3, "store_loop 1024");
    rig.message(3, "recall_loop -1");
    rig.message(3, "recall_loop 5");
    rig.message(3, "set_loop 1 2");
    // An index too large for an int arrives as the largest int, 2147483647, and is refused like
    // 1024.
    rig.message(3, "store_loop 1e30");
    const vt::Result r = rig.run(64 * 4);
    ASSERT_TRUE(r.ok()) << r.report();
    // The first show_loop tells the loop drawn at the first block.
    const lines all = r.lines();
    ASSERT_FALSE(all.empty()) << r.report();
    // Only the first line depends on the random draw. The minloop line after it is fixed, with
    // maxloop at 1000 / 44100 seconds, so the comparison starts there.
    EXPECT_EQ(lines(all.begin() + 1, all.end()),
              (lines{"minloop 0.100000, maxloop 0.022676", "start: 100, samps: 500, increment: 1.000000",
                     "minloop 0.100000, maxloop 0.022676", "start: 100, samps: 500, increment: 1.000000",
                     "minloop 0.030000, maxloop 120.000000", "error: bindex 1024 out of range",
                     "error: bindex -1 out of range", "error: no loop stored at position 5!",
                     "error: format: start samples increment", "error: bindex 2147483647 out of range"}))
        << r.report();
}

TEST(Slicer, MaxIncrementIsLoweredToFour)
{
    // Locked at increment 3.9 with rinc 1: a factor above 1 is cut to the
    // largest increment, 4 once set_maxincr 9 has been lowered.
    Rig rig(floats(441000, 0.5f));
    rig.message(-1, "lockme 1");
    rig.message(-1, "set_maxincr 9");
    rig.message(-1, "rinc 1");
    rig.message(-1, "seed 11");
    // A loop of 64 samples repeats once per block, so each show_loop below can see a newly drawn
    // increment.
    rig.message(1, "set_loop 0 64 3.9");
    for (int t = 2; t < 42; ++t)
        rig.message(t, "show_loop");
    const vt::Result r = rig.run(64 * 42);
    ASSERT_TRUE(r.ok()) << r.report();
    int at_four = 0;
    for (const std::string &l : r.lines()) {
        float start = 0, increment = 0;
        int samps = 0;
        if (std::sscanf(l.c_str(), "start: %f, samps: %d, increment: %f", &start, &samps, &increment) != 3)
            continue;
        EXPECT_LE(increment, 4.0f) << l;
        EXPECT_GE(increment, 0.5f) << l;
        at_four += increment == 4.0f;
    }
    // Without this the upper bound could hold merely because no draw had come near the limit.
    EXPECT_GT(at_four, 0) << r.report();
}

TEST(Slicer, JitterTakesTenthsUpToTen)
{
    // jitter 20 is ignored: the start stays; jitter 5 moves it by a factor within [0.5, 1.5) per repeat.
    for (const char *amount : {"20", "5"}) {
        Rig rig(floats(441000, 0.5f));
        rig.message(-1, "lockme 1");
        rig.message(-1, std::string("jitter ") + amount);
        // The loop lasts two blocks and is shown every second block, so two neighbouring reports
        // are one repeat apart and their ratio is a single jitter factor.
        rig.message(1, "set_loop 100000 128 1");
        for (int t = 2; t < 42; t += 2)
            rig.message(t, "show_loop");
        const vt::Result r = rig.run(64 * 42);
        ASSERT_TRUE(r.ok()) << r.report();
        std::vector<int> starts;
        for (const std::string &l : r.lines()) {
            int start = 0, samps = 0;
            float increment = 0;
            if (std::sscanf(l.c_str(), "start: %d, samps: %d, increment: %f", &start, &samps, &increment) == 3)
                starts.push_back(start);
        }
        ASSERT_EQ(starts.size(), 20u) << r.report();
        bool moved = false;
        for (size_t k = 1; k < starts.size(); ++k) {
            const double ratio = static_cast<double>(starts[k]) / starts[k - 1];
            // The bounds are a little wider than [0.5, 1.5) because starts are reported as whole
            // frames.
            EXPECT_GE(ratio, 0.49) << amount;
            EXPECT_LT(ratio, 1.51) << amount;
            moved = moved || starts[k] != starts[k - 1];
        }
        EXPECT_EQ(moved, std::string(amount) == "5") << r.report();
    }
}

TEST(Slicer, LockedLengthPerturbationStaysWithinTheSegmentBoundsAndFollowsTheSeed)
{
    floats first;
    for (int run = 0; run < 2; ++run) {
        Rig rig(floats(441000, 0.5f));
        rig.message(-1, "lockme 1");
        rig.message(-1, "rdur 0.5");
        rig.message(-1, "seed 5");
        // 204800 samples hold the ends of five passes even at 35280 each, hence at least four
        // complete ones.
        const vt::Result r = rig.run(64 * 3200);
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &out = r.array("out");
        const auto found = passes(out);
        ASSERT_GE(found.size(), 4u);
        bool varied = false;
        for (auto [at, length] : found) {
            EXPECT_GE(length, 4410) << at;
            EXPECT_LE(length, 35280) << at;
            varied = varied || length != found[0].second;
        }
        EXPECT_TRUE(varied);
        if (run == 0)
            first = out;
        else
            EXPECT_EQ(out, first);
    }
}

TEST(Slicer, HostileLoopsReadOnlyInsideTheArrayWithABoundedGain)
{
    struct Case {
        const char *what;
        // Also the peak allowed below: the ramp runs from 1 to this number, so a gain above 1 at
        // the top or a large stray value exceeds it.
        int frames;
        std::vector<std::pair<int, std::string>> messages;
    };
    const Case cases[] = {
        {"long segments at half speed", 1000, {{-1, "fixed_increment 0.5"}, {-1, "set_minseg 30"}}},
        {"locked beyond the end", 1000, {{-1, "lockme 1"}, {1, "set_loop 5000 100 1"}}},
        {"recall ramp across the end", 1000,
         {{-1, "lockme 1"}, {1, "set_loop 998 100 1"}, {1, "store_loop 3"}, {1, "recall_loop 3"}}},
        {"zero increment with rinc", 1000, {{-1, "lockme 1"}, {-1, "rinc 0.5"}, {1, "set_loop 100 500 0"}}},
        {"empty locked pass", 1000, {{-1, "lockme 1"}, {1, "set_loop 100 0 1"}}},
        {"empty free pass", 1000, {{1, "set_loop 100 0 1"}}},
        {"free beyond the end", 1000, {{1, "set_loop 1000 500 1"}}},
        {"negative segments", 1000, {{-1, "set_maxseg -5000"}}},
        {"force while locked", 1000, {{-1, "lockme 1"}, {1, "set_loop 990 100 1"}, {2, "force_new"}}},
        {"hostile numbers", 1000,
         {{-1, "lockme 1"}, {-1, "fixed_increment 1e30"}, {1, "set_loop 1e30 -1e30 nan"}, {2, "taper 1e30"},
          {3, "set_loop -1e30 1e30 -1e30"}, {4, "force_new"}}},
    };
    for (const Case &c : cases) {
        Rig rig(ramp(c.frames, 1.0f));
        for (const auto &[tick, text] : c.messages)
            rig.message(tick, text);
        const vt::Result r = rig.run(64 * 200);
        ASSERT_TRUE(r.ok()) << c.what << r.report();
        EXPECT_TRUE(finite_within(r.array("out"), static_cast<float>(c.frames))) << c.what;
        if (std::string(c.what) == "zero increment with rinc") {
            // An increment of 0 is perturbed here too; the pass must go on without frame 0 being
            // reported as outside the array.
            EXPECT_EQ(r.count("error: lock_loop: bindex 0 is out of range"), 0) << r.report();
        }
        if (std::string(c.what) == "free beyond the end") {
            // Later loops, longer than the array, run off it too.
            const lines all = r.lines();
            // Start 1000 is one past the last frame, 999. The first two lines come from the set
            // loop; the later ones depend on random draws and are left unchecked.
            ASSERT_GE(all.size(), 2u) << r.report();
            EXPECT_EQ(lines(all.begin(), all.begin() + 2),
                      (lines{"error: force loop: bindex 1000 is out of range",
                             "frames:1000 start:1000, samps2go:500, tloopsamps:500, increment:1.000000"}));
        }
        if (std::string(c.what) == "locked beyond the end") {
            EXPECT_GT(r.count("error: lock_loop: bindex 5000 is out of range"), 0) << r.report();
        }
    }
}

TEST(Slicer, ACutPassStaysSilentUntilItsCountdownFallsWithinTheNewLength)
{
    // 64 samples into a 4000-sample pass, fixed_increment 4 with increment_adjust
    // cuts the pass to 1000 samples: the gain stays 0 until 999 samples remain.
    Rig rig(ramp(20000));
    rig.message(-1, "lockme 1");
    rig.message(-1, "increment_adjust 1");
    // At sample 128 the countdown stands at 3935 and the read position at 1064. Silence lasts 2936
    // samples, until the countdown is 999, while the position moves on by 4 each: 1064 + 4 * 2936
    // = 12808, the first frame heard at 3064.
    rig.message(1, "set_loop 1000 4000 1");
    rig.message(2, "fixed_increment 4");
    const vt::Result r = rig.run(64 * 80);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    EXPECT_EQ(out[127], 1063.0f);
    for (int j = 128; j < 3064; ++j)
        ASSERT_EQ(out[j], 0.0f) << j;
    EXPECT_EQ(slice(out, 3064, 4), (floats{12808 * 0.25f, 12812 * 0.5f, 12816 * 0.75f, 12820}));
    EXPECT_EQ(out[128 + 3934], 16800 * 0.25f);
    // This is the repeat sample; from the next one on the loop starts again at frame 1000, now in
    // steps of 4.
    EXPECT_EQ(out[128 + 3935], 0.0f);
    EXPECT_EQ(slice(out, 128 + 3936, 3), (floats{1000 * 0.25f, 1004 * 0.5f, 1008 * 0.75f}));
}

TEST(Slicer, MissingArrayIsSilent)
{
    vt::Patch p;
    const int object = p.obj("slicer~ nothing");
    p.record(object, 0, "out", 128);
    const vt::Result r = vt::run(p, 3);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), floats(128, 0.0f));
    EXPECT_GT(r.count("error: slicer~: nothing: no such array"), 0) << r.report();
}

namespace {

// A new random loop as the object draws it, from this process's copy of the
// C runtime's generator (seeded like the object's): increment, duration,
// start, direction.
struct Loop {
    int start;
    // Counted in output samples; the frames covered are this times the size of the increment.
    int samples;
    // Negative for a loop that runs backwards, whose start is then its highest frame.
    float increment;
};

float model_boundrand(float min, float max)
{
    // The draw is 0 ... 32766 and the constant is about 1 / 32767, so max itself is not reached.
    // The results are compared exactly: keep the float types and the grouping, or the last bit may
    // differ.
    const float range = max - min;
    return static_cast<float>(std::rand() % 32767) * (3.0518509e-05f * range) + min;
}

Loop model_randloop(int frames, float sr)
{
    const float buffer_seconds = static_cast<float>(frames) / sr;
    // The order of the draws matters, as each takes the next number of the same generator.
    float i = model_boundrand(0.5f, 2.0f);
    const float d = model_boundrand(0.1f, 0.8f);
    const int n = static_cast<int>(sr * d);
    int s = static_cast<int>(sr * d * i);
    int start = 0;
    // The start is drawn only if the loop fits. With 88200 frames it does: the longest span is
    // under 0.8 * 2 * 44100 = 70560.
    if (s < frames) {
        const int r = std::rand() % 32767;
        const int a = static_cast<int>(sr * (1.0f / 32767.0f) * (buffer_seconds - d) * static_cast<float>(r));
        // A loop that would run off the end is moved back: with s = 33075 and a = 60000 the start
        // becomes 88200 - 33075 = 55125.
        start = a + s < frames ? a : frames - s;
    } else {
        s = frames - 1;
    }
    if (static_cast<float>(std::rand() % 32767) * (1.0f / 32767.0f) < 0.5f) {
        // A backward loop covers the same frames from the other end: a start of 55125 with s =
        // 33075 becomes 88199.
        start = start - 1 + s;
        i = -i;
    }
    return {start < 0 ? 0 : start, n, i};
}

float model_gain(int length, int c)
{
    // The rise is tested first, so it wins in passes too short for both tapers. A free pass begins
    // at c = length with gain 0, a locked one at length - 1 with 1/4.
    if (c > length - 4)
        return static_cast<float>(length - c) / 4.0f;
    if (c < 4)
        return static_cast<float>(c) / 4.0f;
    return 1.0f;
}

}  // namespace

TEST(Slicer, ANewLoopDrawsIncrementDurationStartAndDirectionInThatOrder)
{
    // Free: a one-sample pass ends at once and the seeded draws choose the next.
    for (const unsigned seed : {7u, 8u, 9u}) {
        const floats s = ramp(88200, 1.0f);
        Rig rig(s);
        rig.message(1, "seed " + std::to_string(seed));
        // The one-sample pass takes out[64] at gain 0, so the first draws after the seed are those
        // for the loop starting at sample 65.
        rig.message(1, "set_loop 100 1 1");
        // Seeding must come right before the model's draws, since the loop over seeds goes on
        // using the same generator.
        std::srand(seed);
        const Loop loop = model_randloop(88200, 44100.0f);
        const vt::Result r = rig.run(65 + loop.samples);
        ASSERT_TRUE(r.ok()) << r.report();
        floats expected;
        double p = loop.start;
        for (int t = 0; t < loop.samples; ++t) {
            // Free passes read the frame below the position without interpolating. The position is
            // summed in double from a float increment, and rounding it differently could pick
            // another frame.
            expected.push_back(s[static_cast<int>(p)] * model_gain(loop.samples, loop.samples - t));
            p += loop.increment;
        }
        const floats &out = r.array("out");
        EXPECT_EQ(out[64], 0.0f);
        EXPECT_EQ(floats(out.begin() + 65, out.begin() + 65 + loop.samples), expected) << seed;
    }
}

TEST(Slicer, ForceWhileLockedDrawsANewLoopAtOnceAndRepeatsIt)
{
    const floats s = ramp(88200, 1.0f);
    Rig rig(s);
    rig.message(-1, "lockme 1");
    rig.message(1, "seed 3");
    // This loop is long enough not to end before force_new at tick 2, so no draw comes between the
    // seed and the forced loop.
    rig.message(1, "set_loop 100 1000 1");
    rig.message(2, "force_new");
    std::srand(3);
    const Loop loop = model_randloop(88200, 44100.0f);
    const vt::Result r = rig.run(128 + 2 * loop.samples);
    ASSERT_TRUE(r.ok()) << r.report();
    // Locked passes: two-point reads, then the repeat sample at the start with gain 0.
    floats pass;
    double p = loop.start;
    for (int c = loop.samples - 1; c > 0; --c) {
        const double k = std::floor(p);
        const float f = static_cast<float>(p - k);
        const float a = s[static_cast<int>(k)];
        // Past the last frame the second point counts as 0. Inside, a position of 10.25 mixes 11
        // and 12 to 11.25.
        const float b = k + 1 < s.size() ? s[static_cast<int>(k) + 1] : 0.0f;
        pass.push_back((a * (1.0f - f) + b * f) * model_gain(loop.samples, c));
        p += loop.increment;
    }
    pass.push_back(0.0f);
    const floats &out = r.array("out");
    // Full gain right up to the force: the old loop gets no ramp down, and the new one starts with
    // its own taper at 128.
    EXPECT_EQ(out[127], 164.0f);  // frame 163, 63 samples into the set loop
    EXPECT_EQ(floats(out.begin() + 128, out.begin() + 128 + loop.samples), pass);
    // The second pass equals the first, so a locked loop is repeated and not drawn again.
    EXPECT_EQ(floats(out.begin() + 128 + loop.samples, out.begin() + 128 + 2 * loop.samples), pass);
}
