// ringdelay~ in the real host at 1000 Hz (one ms is one sample): taps reaching
// the oldest slot, the loop's filter, hold, clear, the ring copied into an
// array, the ring sized again at a new rate, and the refused sizes and
// coefficients.
#include "delay_fixtures.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace delay_fixtures;

Rig ringdelay(const std::string &args, const floats &input) { return Rig("ringdelay~ " + args, input); }

// The loop's filter on a float: (x + coef * y) * (1 / (coef + 1)), the sum in float.
float filtered(float x, float &state, float coef)
{
    state = static_cast<float>(static_cast<double>(x + coef * state) * (1.0 / (static_cast<double>(coef) + 1.0)));
    return state;
}

}  // namespace

TEST(Ringdelay, TapsFeedbackAndItsClamp)
{
    std::vector<TapCase> cases = core_taps();
    // A ring of 10: a delay beyond it reads 9 back...
    cases.push_back({"beyond the ring", "10", 100, 1, nullptr, at(20, {{9, 1}, {18, 1}})});
    // ... and one between 9 and 10, interpolated, mixes 9 and 10 back.
    cases.push_back({"the oldest slot", "10 0 0 1", 9.5f, 0, nullptr, at(20, {{9, 0.5f}, {10, 0.5f}})});
    // The shortest maximum comes to less than a frame: the ring keeps one,
    // whose slot each sample reads before writing it.
    cases.push_back({"the shortest maximum", "0.00001", 5, 0, nullptr, at(16, {{1, 1}})});
    cases.push_back({"a negative maximum", "-5", 5, 0, nullptr, at(16, {{1, 1}})});
    expect_taps("ringdelay~ ", cases);
}

TEST(Ringdelay, TheFilterSmoothsWhatIsReadAcrossBlocks)
{
    // A constant 1 at a delay of one sample: the ring gives 0, then 1 for
    // ever; the filter turns that step into 0, 0.666666687, 0.888888896, ...
    // Feedback 0.5 feeds the filtered value back.
    for (float g : {0.0f, 0.5f}) {
        Rig rig = ringdelay("50", floats(256, 1.0f));
        rig.delay_ms(0);
        rig.feedback(g);
        rig.p.message(-1, rig.delay, "filter 1");
        const vt::Result r = rig.run(192);
        ASSERT_TRUE(r.ok()) << r.report();
        floats expected(192);
        float state = 0.0f, last = 0.0f;  // the slot one back
        for (int i = 0; i < 192; ++i) {
            const float y = filtered(last, state, 0.5f);
            expected[i] = y;
            last = y * g + 1.0f;
        }
        EXPECT_EQ(r.array("out"), expected) << g;
        if (g == 0.0f) {
            EXPECT_EQ(expected[1], 0.666666687f);
            EXPECT_EQ(expected[2], 0.888888896f);
            EXPECT_EQ(expected[3], 0.962962925f);
        }
    }
}

TEST(Ringdelay, CoefficientsWithoutAFilterAreRefused)
{
    // coef 0.25 is taken; -1 and the values that are not finite are refused
    // and the filter goes on at 0.25. The NaN comes from inf - inf in [-]
    // (a negative NaN, as the C library prints it).
    Rig rig = ringdelay("50", floats(256, 1.0f));
    rig.delay_ms(0);
    rig.feedback(0);
    const int nan = rig.p.obj("- 1e+39");
    const int prepend = rig.p.obj("list prepend coef");
    const int trim = rig.p.obj("list trim");
    rig.p.connect(nan, 0, prepend, 0);
    rig.p.connect(prepend, 0, trim, 0);
    rig.p.connect(trim, 0, rig.delay, 0);
    rig.p.message(-1, rig.delay, "filter 1");
    rig.p.message(-1, rig.delay, "coef 0.25");
    rig.p.message(-1, rig.delay, "coef -1");
    rig.p.message(-1, rig.delay, "coef 1e+39");
    rig.p.message(-1, rig.delay, "coef -1e+39");
    rig.p.message(-1, nan, "1e+39");
    const vt::Result r = rig.run(128);
    ASSERT_TRUE(r.ok()) << r.report();
    floats expected(128);
    float state = 0.0f;
    for (int i = 0; i < 128; ++i)
        expected[i] = filtered(i == 0 ? 0.0f : 1.0f, state, 0.25f);
    EXPECT_EQ(r.array("out"), expected);
    EXPECT_EQ(r.lines(), (lines{"error: ringdelay~: bad coef -1.000000, kept 0.250000",
                                "error: ringdelay~: bad coef inf, kept 0.250000",
                                "error: ringdelay~: bad coef -inf, kept 0.250000",
                                "error: ringdelay~: bad coef -nan, kept 0.250000"}));
}

TEST(Ringdelay, HoldLoopsTheRingAndClearEmptiesIt)
{
    // A ramp of 64 into a ring of 10: slots 0 ... 3 hold 61 ... 64, slots
    // 4 ... 9 hold 55 ... 60, the write index at 4. Held, the output runs
    // round the ring from there (oldest first) whatever the delay; cleared
    // during the hold, silence from the next block.
    Rig rig = ringdelay("10", ramp(64));
    rig.delay_ms(3);
    rig.feedback(0);
    rig.p.message(1, rig.delay, "inf_hold 1");
    rig.p.message(2, rig.delay, "clear");
    const vt::Result r = rig.run(192);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    for (int j = 0; j < 64; ++j)
        ASSERT_EQ(out[64 + j], static_cast<float>(55 + j % 10)) << j;
    EXPECT_EQ(floats(out.begin() + 128, out.end()), floats(64, 0.0f));
}

TEST(Ringdelay, MuteKeepsTheRingAndTheWriteIndex)
{
    // The ring as in the hold case, muted for the second block: at a delay of
    // 4 the third block plays the four slots before the write index 4
    // (61 ... 64), then the zeros it writes itself.
    Rig rig = ringdelay("10", ramp(64));
    rig.delay_ms(4);
    rig.feedback(0);
    rig.p.message(1, rig.delay, "mute 1");
    rig.p.message(2, rig.delay, "mute 0");
    const vt::Result r = rig.run(192);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), ramp_muted_for_block_two());
}

TEST(Ringdelay, CopyToBufferInStorageOrder)
{
    // After the ramp of 64 into a ring of 10 (plus its two guard floats).
    struct Case {
        const char *what;
        const char *message;
        int frames;  // of "dest", filled with 9 before the copy
        floats expected;
        lines console;
    };
    const floats ring = {61, 62, 63, 64, 55, 56, 57, 58, 59, 60, 0, 0};
    floats longer = ring;
    longer.resize(15, 0.0f);
    const Case cases[] = {
        {"longer", "copy_to_buffer dest", 15, longer, {}},
        {"shorter", "copy_to_buffer dest", 5, floats(ring.begin(), ring.begin() + 5), {}},
        {"missing", "copy_to_buffer nosuch", 5, floats(5, 9.0f),
         {"error: ringdelay~: nosuch: no such array", "could not find buffer"}},
        {"no name", "copy_to_buffer", 5, floats(5, 9.0f), {"could not find buffer"}},
    };
    for (const Case &c : cases) {
        Rig rig = ringdelay("10", ramp(64));
        rig.delay_ms(3);
        rig.feedback(0);
        rig.p.array("dest", floats(c.frames, 9.0f));
        rig.p.dump("dest");
        rig.p.message(1, rig.delay, "mute 1");
        rig.p.message(1, rig.delay, c.message);
        const vt::Result r = rig.run(128);
        ASSERT_TRUE(r.ok()) << c.what << r.report();
        EXPECT_EQ(r.array("dest"), c.expected) << c.what;
        EXPECT_EQ(r.lines(), c.console) << c.what;
    }
}

TEST(Ringdelay, AllThreeInletsMayShareTheOutletsVector)
{
    // Input, delay and feedback from [sig~]s read only here; and the input
    // fanned out as well, so that the outlet cannot take its vector.
    for (bool fanned : {false, true}) {
        vt::Patch p;
        p.sample_rate = 1000;
        const int d = p.obj("ringdelay~ 8");
        const int one = p.obj("sig~ 1");
        p.connect(one, 0, d, 0);
        if (fanned)
            p.connect(one, 0, p.obj("env~"), 0);
        p.connect(p.obj("sig~ 2"), 0, d, 1);
        p.connect(p.obj("sig~ 0.5"), 0, d, 2);
        p.record(d, 0, "out", 64);
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("out"), fed_back(8, 2, 0.5f, floats(64, 1.0f), 64)) << (fanned ? "fanned" : "alone");
    }
}

TEST(Ringdelay, ADspStartAtANewRateEmptiesTheRing)
{
    // A 10 ms ring, a constant 1 at a delay of 5 ms. After a block the
    // subpatch runs at twice the rate: the ring is 20 frames, empty, and
    // 5 ms is 10 samples.
    vt::Patch p;
    p.sample_rate = 1000;
    const int block = p.obj("block~ 64");
    const int d = p.obj("ringdelay~ 10");
    p.connect(p.obj("sig~ 1"), 0, d, 0);
    p.connect(p.obj("sig~ 5"), 0, d, 1);
    p.message(1, block, "set 64 1 2");
    p.send(1, "pd", "dsp 0");
    p.send(1, "pd", "dsp 1");
    p.record(d, 0, "out", 128);
    const vt::Result r = vt::run(p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    floats expected(128, 1.0f);
    for (int i = 0; i < 5; ++i)
        expected[i] = 0.0f;
    for (int i = 64; i < 74; ++i)
        expected[i] = 0.0f;
    EXPECT_EQ(r.array("out"), expected);
    EXPECT_EQ(r.lines(), lines{});
}

TEST(Ringdelay, SizesBeyondTheLimits)
{
    // Beyond an hour: reported and set to an hour (3600000 frames at 1000 Hz).
    {
        Rig rig = ringdelay("5e+06 0 0", impulse(16));
        rig.delay_ms(0);
        rig.feedback(0);
        const vt::Result r = rig.run(64);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("out"), at(64, {{1, 1}}));
        EXPECT_EQ(r.lines(),
                  lines{"error: ringdelay~: 5000000.000000 is too long, delay time set to max of 3600000.000000"});
    }
    // An hour at 96 kHz is more than the largest ring: no object.
    {
        vt::Patch p;
        p.expect_refusals = true;
        p.sample_rate = 96000;
        p.obj("ringdelay~ 3600000");
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << r.report();
        ASSERT_FALSE(r.lines().empty());
        EXPECT_EQ(r.lines()[0], "error: ringdelay~: no memory for a delay of 345600000 frames");
    }
    // Made at 1000 Hz, started in a subpatch at 128 times that rate: the ring
    // of 3600000 frames stays, and with it the rate it was sized for.
    {
        vt::Patch p;
        p.expect_refusals = true;
        p.sample_rate = 1000;
        p.obj("block~ 64 1 128");
        const int d = p.obj("ringdelay~ 3600000");
        p.connect(p.signal(impulse(16)), 0, d, 0);
        p.connect(p.obj("sig~ 3"), 0, d, 1);
        p.record(d, 0, "out", 64);
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("out"), at(64, {{3, 1}}));
        EXPECT_EQ(r.lines(), lines{"error: ringdelay~: no memory for a delay of 460800000 frames"});
    }
}

TEST(Ringdelay, Show)
{
    vt::Patch p;
    p.sample_rate = 1000;
    const int d = p.obj("ringdelay~ 50 12.5 0.25 1");
    p.message(-1, d, "show");
    p.connect(p.obj("sig~ 3"), 0, d, 1);
    p.connect(p.obj("sig~ 0.75"), 0, d, 2);
    p.message(1, d, "show");
    const vt::Result r = vt::run(p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"feedback 0.250000 delay 12.500000", "feedback 0.750000 delay 3.000000"}));
}

TEST(Ringdelay, AFeedbackLoopDecaysToExactlyZero)
{
    // Feedback 0.5 at a delay of one sample: 0.5^k is written until a value
    // below 1e-20 would be (0.5^67), then exactly 0. The last 50 samples of
    // the run (78 ... 127) left 0 in every slot of the ring (copied out after
    // them); without the flush they would hold 0.5^78 ... 0.5^127.
    // ([tabwrite~] itself records values below 2^-64 as 0.)
    Rig rig = ringdelay("50", impulse(16));
    rig.delay_ms(0);
    rig.feedback(0.5f);
    rig.p.array("ring", 52);
    rig.p.dump("ring");
    rig.p.message(2, rig.delay, "copy_to_buffer ring");
    const vt::Result r = rig.run(192);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    EXPECT_EQ(floats(out.begin(), out.begin() + 65), halving());
    EXPECT_EQ(r.array("ring"), floats(52, 0.0f));
}
