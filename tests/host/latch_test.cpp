// latch~ in the real host: how long each click's value stays on the output,
// from the creation argument, the hold-time signal and the block's rate.
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;

floats clicks(int n, std::initializer_list<std::pair<int, float>> at)
{
    floats v(n, 0.0f);
    for (auto [i, value] : at)
        v[i] = value;
    return v;
}

// `value` on samples [from, to) of `v`.
floats &hold(floats &v, int from, int to, float value)
{
    for (int i = from; i < to && i < static_cast<int>(v.size()); ++i)
        v[i] = value;
    return v;
}

// A latch~ on `input` with a hold-time signal (none: nothing connected),
// recorded for the input's length.
struct Rig {
    vt::Patch p;
    int latch = -1;
    int n;
    Rig(const std::string &arguments, const floats &input, const floats &hold_ms = {}) : n(static_cast<int>(input.size()))
    {
        latch = p.obj("latch~ " + arguments);
        p.connect(p.signal(input), 0, latch, 0);
        if (!hold_ms.empty())
            p.connect(p.signal(hold_ms), 0, latch, 1);
    }
    // The hold-time signal from a chain of the host's objects (infinity and NaN
    // made in the patch: an array read from text cannot hold them).
    void hold_from(const std::vector<std::string> &chain)
    {
        int from = -1;
        for (const std::string &text : chain) {
            const int box = p.obj(text);
            if (from >= 0)
                p.connect(from, 0, box, 0);
            from = box;
        }
        p.connect(from, 0, latch, 1);
    }
    floats run()
    {
        p.record(latch, 0, "out", n);
        const vt::Result r = vt::run(p, n / 64 + 2);
        EXPECT_TRUE(r.ok()) << r.report();
        EXPECT_TRUE(r.lines().empty()) << r.report();
        return r.ok() ? r.array("out") : floats();
    }
};

}  // namespace

TEST(Latch, HoldsEachClickForTheCreationTime)
{
    const int n = 640;
    struct Case {
        const char *what;
        std::string arguments;
        floats input;
        floats want;
    };
    floats ten = floats(n, 0.0f), apart = floats(n, 0.0f), short_hold = floats(n, 0.0f), odd = floats(n, 0.0f);
    hold(ten, 5, 446, 0.7f);  // (int)(44100f x 0.01f) = 441 samples from the click's own
    hold(hold(apart, 10, 110, 0.5f), 110, 551, -0.25f);
    hold(short_hold, 3, 47, 2.0f);  // 1 ms: 44 samples
    hold(odd, 0, 66, 1.0f);         // (int)(44100f x 0.0015f) = 66
    const Case cases[] = {
        {"latch~ 10", "10", clicks(n, {{5, 0.7f}}), ten},
        {"a click 100 samples on restarts the hold", "10", clicks(n, {{10, 0.5f}, {110, -0.25f}}), apart},
        {"latch~ 0.5 holds 1 ms", "0.5", clicks(n, {{3, 2.0f}}), short_hold},
        {"latch~ 1 holds 1 ms", "1", clicks(n, {{3, 2.0f}}), short_hold},
        {"latch~ -4 holds 1 ms", "-4", clicks(n, {{3, 2.0f}}), short_hold},
        {"latch~ 1.5", "1.5", clicks(n, {{0, 1.0f}}), odd},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Rig(c.arguments, c.input).run(), c.want) << c.what;
}

TEST(Latch, TheHoldSignalReplacesTheHoldWhereItIsPositive)
{
    const int n = 640;
    struct Case {
        const char *what;
        floats hold_ms;
        floats input;
        floats want;
    };
    floats two_ms = floats(n, 0.0f), kept = floats(n, 0.0f), cut = floats(n, 0.0f), passed = clicks(n, {{4, 3.0f}, {9, -1.0f}});
    hold(two_ms, 5, 93, 0.7f);  // (int)((double)(2f x 44100f) x 0.001) = 88
    hold(kept, 5, 446, 0.7f);
    hold(cut, 0, 200, 0.7f);
    floats drop(n, 0.0f);
    hold(drop, 200, n, 2.0f);
    const Case cases[] = {
        {"2 ms", floats(n, 2.0f), clicks(n, {{5, 0.7f}}), two_ms},
        {"0 keeps the hold", floats(n, 0.0f), clicks(n, {{5, 0.7f}}), kept},
        {"-5 keeps the hold", floats(n, -5.0f), clicks(n, {{5, 0.7f}}), kept},
        {"a drop to 2 ms ends a hold that has run longer", drop, clicks(n, {{0, 0.7f}}), cut},
        {"0.01 ms: a hold of 0 passes clicks unchanged", floats(n, 0.01f), clicks(n, {{4, 3.0f}, {9, -1.0f}}), passed},
        {"0.03 ms: a hold of 1 as well", floats(n, 0.03f), clicks(n, {{4, 3.0f}, {9, -1.0f}}), passed},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Rig("10", c.input, c.hold_ms).run(), c.want) << c.what;
}

TEST(Latch, TheHoldLengthFollowsTheBlockRate)
{
    // Upsampled by 2 in the subpatch: created at 44100 Hz, the DSP start
    // rescales 10 ms to 882 samples of 88200 Hz.
    const int n = 1024;
    Rig rig("10", clicks(n, {{1, 5.0f}}));
    rig.p.obj("block~ 64 1 2");
    floats want(n, 0.0f);
    hold(want, 1, 883, 5.0f);
    EXPECT_EQ(rig.run(), want);
}

TEST(Latch, HugeHoldTimesSaturate)
{
    const int n = 640;
    floats forever(n, 0.0f);
    hold(forever, 2, n, 4.0f);
    EXPECT_EQ(Rig("1e30", clicks(n, {{2, 4.0f}})).run(), forever);
    EXPECT_EQ(Rig("10", clicks(n, {{2, 4.0f}}), floats(n, 1e30f)).run(), forever);
    Rig infinite("10", clicks(n, {{2, 4.0f}}));
    infinite.hold_from({"sig~ 1e30", "*~ 1e30"});
    EXPECT_EQ(infinite.run(), forever);
    Rig nan("10", clicks(n, {{2, 4.0f}}));
    nan.hold_from({"sig~ 1e30", "*~ 1e30", "*~ 0"});
    floats kept(n, 0.0f);
    hold(kept, 2, 443, 4.0f);  // NaN is not above 0: the hold stays
    EXPECT_EQ(nan.run(), kept);
}

TEST(Latch, TheCounterStopsAtTheHoldLength)
{
    // 2^31 samples and more without a click (blocks of 65536): a counter that
    // kept counting would overflow; afterwards clicks hold as before.
    const int block = 65536;
    const int ticks = (1 << 15) + 2;
    vt::Patch p;
    p.block_size = block;
    const int latch = p.obj("latch~ 10");
    const int click = p.obj("sig~ 0");
    p.connect(click, 0, latch, 0);
    p.array("late", block);
    const int writer = p.obj("tabwrite~ late");
    p.connect(latch, 0, writer, 0);
    p.dump("late");
    p.message(ticks - 2, click, "0.5");  // every sample of the next block is a click
    p.message(ticks - 1, click, "0");
    p.message(ticks - 1, writer, "bang");
    const vt::Result r = vt::run(p, ticks, {600, {}});
    ASSERT_TRUE(r.ok()) << r.report();
    floats want(block, 0.0f);
    hold(want, 0, 440, 0.5f);  // the last click was the block before's last sample
    EXPECT_EQ(r.array("late"), want);
}
