// lofirec~ in the real host: a private low-rate table recorded, played once or
// in a loop at a speed, dumped, with its position outlet.
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

// [lofirec~ <args>] fed k + 1 at sample k (an [rpole~ 1] summing ones), both
// outlets recorded for n samples.
struct Rig {
    vt::Patch p;
    int rec = -1;
    explicit Rig(const std::string &args)
    {
        // Each one-pole step adds 1 to the last output, so every sample carries its own number
        // plus one: a value v read back from the table was taken at sample v - 1. Floats hold
        // these counts exactly up to 2^24, far above what the tests that use this rig need.
        const int ones = p.obj("sig~ 1");
        const int count = p.obj("rpole~ 1");
        p.connect(ones, 0, count, 0);
        rec = p.obj("lofirec~ " + args);
        p.connect(count, 0, rec, 0);
    }
    // Ticks count blocks of 64 samples, so a message at tick 700 acts from sample 44800. Returns
    // the rig so that calls can be chained.
    Rig &at(int tick, const std::string &text)
    {
        p.message(tick, rec, text);
        return *this;
    }
    // Call once per rig, since it adds the two recorders to the patch. The tick count rounds n up
    // to whole blocks and adds a spare one: 45504 samples give 711 + 1 ticks.
    vt::Result run(int n)
    {
        p.record(rec, 0, "value", n);
        p.record(rec, 1, "position", n);
        return vt::run(p, (n + 63) / 64 + 1);
    }
};

// The samples at which a recording at `step` first reaches each of `length`
// slots, by the object's float phase.
std::vector<int> record_samples(float step, int length)
{
    // The phase must stay a float, summed step by step, to round as the object's does. The step
    // must lie above 0 and not exceed 1: a larger one could skip a slot, and the equality test
    // would then never match again.
    std::vector<int> at;
    float phase = 0.0f;
    for (int k = 0; static_cast<int>(at.size()) < length; ++k) {
        const int i = static_cast<int>(phase);
        if (i == static_cast<int>(at.size()))
            at.push_back(k);
        phase += step;
    }
    return at;
}

// Needs from + n to be within v, as nothing checks the range.
floats tail(const floats &v, int from, int n) { return floats(v.begin() + from, v.begin() + from + n); }

}  // namespace

TEST(Lofirec, InfoTellsTheTable)
{
    struct Case {
        const char *args;
        lines info;
    };
    // 689.0625 values per second for 1000 ms truncates to 689 values of 4 bytes, 2756 in all.
    // Arguments of -3 and 0 are expected to give the same table as none: 128 per second for 10
    // seconds, 1280 values.
    const Case cases[] = {
        {"689.0625 1000",
         {"function length is 689 samples", "function sampling rate is 689.06", "function byte size is 2756",
          "function duration is 1.00 seconds"}},
        {"",
         {"function length is 1280 samples", "function sampling rate is 128.00", "function byte size is 5120",
          "function duration is 10.00 seconds"}},
        {"-3 0",
         {"function length is 1280 samples", "function sampling rate is 128.00", "function byte size is 5120",
          "function duration is 10.00 seconds"}},
    };
    for (const Case &c : cases) {
        vt::Patch p;
        const int rec = p.obj(std::string("lofirec~ ") + c.args);
        p.message(0, rec, "info");
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), c.info) << c.args;
    }
}

TEST(Lofirec, RecordsTheFirstSampleOfEachStretchThenDumps)
{
    // Step 1/64 exactly: slot i takes sample 64i (value 64i + 1).
    Rig rig("689.0625 1000");
    rig.at(0, "record");
    rig.at(700, "dump");
    const vt::Result r = rig.run(44800 + 704);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &value = r.array("value");
    const floats &position = r.array("position");
    // While recording, the value outlet passes the input through. The 689 slots take 689 * 64 =
    // 44096 samples, and one more sample still sounds as the recording stops, hence the inclusive
    // bound.
    for (int k = 0; k <= 44096; ++k) {
        ASSERT_EQ(value[k], static_cast<float>(k + 1)) << k;
        // The position is the phase after the step, as a fraction of the table, so it starts at
        // 1/64/689 rather than 0.
        ASSERT_EQ(position[k], static_cast<float>(k + 1) / 64.0f / 689.0f) << k;
    }
    EXPECT_EQ(tail(value, 44097, 703), floats(703, 0.0f));
    EXPECT_EQ(tail(position, 44097, 703), floats(703, 0.0f));
    // A dump reads one slot per sample whatever the recording rate, so 689 of the last 704 samples
    // carry data and 15 are zero.
    for (int j = 0; j < 689; ++j) {
        ASSERT_EQ(value[44800 + j], static_cast<float>(64 * j + 1)) << j;
        ASSERT_EQ(position[44800 + j], static_cast<float>(j + 1) / 689.0f) << j;
    }
    EXPECT_EQ(tail(value, 44800 + 689, 15), floats(15, 0.0f));
    EXPECT_EQ(tail(position, 44800 + 689, 15), floats(15, 0.0f));
}

TEST(Lofirec, RecordsAt128ValuesPerSecondOnTheFloatPhase)
{
    Rig rig("128 1000");
    rig.at(0, "record");
    rig.at(700, "dump");
    const vt::Result r = rig.run(44800 + 192);
    ASSERT_TRUE(r.ok()) << r.report();
    const std::vector<int> at = record_samples(128.0f / 44100.0f, 128);
    // Pins the helper to worked numbers: a slot lasts 44100 / 128 = 344.53 samples, so slots 1 and
    // 2 are first reached at 345 and 690.
    EXPECT_EQ(std::vector<int>(at.begin(), at.begin() + 5), (std::vector<int>{0, 345, 690, 1034, 1379}));
    const floats &value = r.array("value");
    for (int j = 0; j < 128; ++j)
        ASSERT_EQ(value[44800 + j], static_cast<float>(at[j] + 1)) << j;
    EXPECT_EQ(value[44800 + 128], 0.0f);
}

TEST(Lofirec, PlayAndLoopAtSpeeds)
{
    // The table 64i + 1 recorded first; then each mode from tick 700 (sample 44800).
    struct Case {
        const char *speed;
        const char *mode;
        std::vector<std::pair<int, float>> runs;  // (samples, value) from sample 44800 on
    };
    auto slots = [](int from, int to, int each) {  // slots from .. to (down or up), `each` samples apiece
        std::vector<std::pair<int, float>> v;
        for (int s = from; from <= to ? s <= to : s >= to; s += from <= to ? 1 : -1)
            v.push_back({each, static_cast<float>(64 * s + 1)});
        return v;
    };
    std::vector<Case> cases;
    {
        // Speed 2: 32 samples a slot, 22048 samples, then slot 688 once more as it stops.
        Case c{"speed 2", "play", slots(0, 688, 32)};
        c.runs.push_back({1, 64 * 688 + 1});
        c.runs.push_back({200, 0});
        cases.push_back(c);
    }
    // Falling by 1/64 from 0, the phase truncates to slot 0 down to -63/64, which is 64 samples;
    // the sample that stops playback gives slot 0 once more.
    cases.push_back({"speed -1", "play", {{65, 1}, {200, 0}}});
    {
        // The same 64 samples of slot 0, then the wrap to the top: slot 688 lasts only two samples
        // before the phase drops into 687, and from there each slot lasts 64.
        Case c{"speed -1", "loop", {{64, 1}, {2, 64 * 688 + 1}}};
        // Stopping at slot 600 keeps the run short; 88 full slots after the wrap are enough to
        // show the steady descent.
        for (auto s : slots(687, 600, 64))
            c.runs.push_back(s);
        cases.push_back(c);
    }
    for (const Case &c : cases) {
        int n = 0;
        for (auto [count, v] : c.runs)
            n += count;
        Rig rig("689.0625 1000");
        rig.at(0, "record");
        rig.at(700, c.speed);
        rig.at(700, c.mode);
        const vt::Result r = rig.run(44800 + n);
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &value = r.array("value");
        int k = 44800;
        for (auto [count, v] : c.runs)
            for (int i = 0; i < count; ++i, ++k)
                ASSERT_EQ(value[k], v) << c.speed << " " << c.mode << " sample " << k - 44800;
    }
}

TEST(Lofirec, AnEmptyTableGivesZerosAndEndsEveryMode)
{
    // At 0.01 values per second, 1 ms also truncates to no values.
    for (const char *args : {"128 1000", "0.01"})
        for (const char *mode : {"record", "play", "loop", "dump"}) {
            Rig rig(args);
            rig.at(0, "size 1");  // 0.128 values at 128 per second: none
            rig.at(1, mode);
            rig.at(2, "info");
            const vt::Result r = rig.run(256);
            ASSERT_TRUE(r.ok()) << r.report();
            EXPECT_EQ(r.array("value"), floats(256, 0.0f)) << args << " " << mode;
            EXPECT_EQ(r.array("position"), floats(256, 0.0f)) << args << " " << mode;
            EXPECT_EQ(r.count("function length is 0 samples"), 1);
        }
}

TEST(Lofirec, AHugeSpeedKeepsBothOutletsFinite)
{
    // 1e39 is beyond the largest single-precision float, about 3.4e38, and becomes infinite, while
    // 1e30 stays finite but dwarfs the table length. Wrapping or scaling such a phase could yield
    // NaN or infinity.
    for (const char *speed : {"speed 1e39", "speed -1e39", "speed 1e30"})
        for (const char *mode : {"play", "loop"}) {
            Rig rig("689.0625 1000");
            rig.at(0, speed);
            rig.at(0, mode);
            const vt::Result r = rig.run(256);
            ASSERT_TRUE(r.ok()) << r.report();
            for (const char *outlet : {"value", "position"})
                for (float v : r.array(outlet))
                    ASSERT_TRUE(std::isfinite(v)) << speed << " " << mode << " " << outlet;
        }
}

TEST(Lofirec, AnOversizedTableIsRefusedAndTheOldOneKept)
{
    vt::Patch p;
    const int rec = p.obj("lofirec~ 689.0625 1000");
    p.message(0, rec, "size 1e12");
    // Also shows that the refused size left the duration at one second: 1e30 values are reported,
    // where a kept 1e12 ms would have asked for 1e39.
    p.message(0, rec, "ksrate 1e30");
    p.message(0, rec, "info");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"error: lofirec~: no memory for a table of 6.89063e+11 values",
                                "error: lofirec~: no memory for a table of 1e+30 values",
                                "function length is 689 samples", "function sampling rate is 689.06",
                                "function byte size is 2756", "function duration is 1.00 seconds"}));
}

TEST(Lofirec, ARecordingEndsWhereTheFloatPhaseStopsMoving)
{
    // 76800 slots at 128 per second: beyond slot 65536 the step is below half
    // the phase's spacing, so the phase stands still; the recording ends there
    // (about 22.6 million samples in) instead of running for ever.
    vt::Patch p;
    // With this block size a tick is 4096 samples, so tick 4000 falls at 16,384,000 and tick 5600
    // at 22,937,600.
    p.block_size = 4096;
    // A constant 1 is enough here: recording passes it to the outlet, so the snapshot reads 1
    // while recording runs and 0 once it has ended.
    const int ones = p.obj("sig~ 1");
    // Floats from 65536 on are 1/128 apart, and the step of 128 / 44100, about 0.0029, is less
    // than half of that (0.0039), so adding it changes nothing.
    const int rec = p.obj("lofirec~ 128 600000");
    p.connect(ones, 0, rec, 0);
    const int snap = p.obj("snapshot~");
    p.connect(rec, 0, snap, 0);
    p.print(snap, 0, "v");
    p.message(0, rec, "record");
    p.message(4000, snap, "bang");  // 16.4 million samples: still recording
    p.message(5600, snap, "bang");  // 22.9 million samples: ended
    // Ticks count from 0, so 5601 of them are needed for the bang at tick 5600 to be delivered.
    const vt::Result r = vt::run(p, 5601);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.printed("v"), (lines{"1", "0"}));
}
