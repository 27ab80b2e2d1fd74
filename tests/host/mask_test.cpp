// mask~ in the real host: the values at click samples (and zeros elsewhere)
// for looping masks, the gate, index mode, sequences, play-once and phase
// lock; the console texts of every message and refusal; and the bounds on
// positions, indexes, creation lists, one-entry sequences and block sizes.
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;
using clicks = std::vector<std::pair<int, float>>;  // (sample, click value)

// `count` clicks of 1, one every `every` samples from `first` on.
clicks train(int first, int every, int count)
{
    clicks out;
    for (int k = 0; k < count; ++k)
        out.push_back({first + k * every, 1.0f});
    return out;
}

clicks ones(const std::vector<int> &at)
{
    clicks out;
    for (int j : at)
        out.push_back({j, 1.0f});
    return out;
}

// A mask~ fed by clicks, its outlet recorded as "out".
struct Rig {
    vt::Patch p;
    int mask = -1;
    int n;
    Rig(const std::string &args, int n_, int block = 64) : n(n_)
    {
        p.block_size = block;
        mask = p.obj("mask~" + (args.empty() ? "" : " " + args));
    }
    void at(int tick, const std::string &message) { p.message(tick, mask, message); }
    void input(const clicks &c)
    {
        floats v(n, 0.0f);
        for (const auto &[j, value] : c)
            v[j] = value;
        p.connect(p.signal(v), 0, mask, 0);
    }
    int tick() const { return p.block_size > 64 ? p.block_size : 64; }
    vt::Result run()
    {
        p.record(mask, 0, "out", n);
        return vt::run(p, (n + tick() - 1) / tick() + 1);
    }
};

// The whole expected outlet: the values at the click samples, 0 elsewhere.
floats expected(int n, const clicks &c, const floats &values)
{
    floats out(n, 0.0f);
    for (size_t k = 0; k < c.size() && k < values.size(); ++k)
        out[c[k].first] = values[k];
    return out;
}

// The values recorded at the click samples.
floats at_clicks(const floats &out, const clicks &c)
{
    floats v;
    for (const auto &[j, value] : c)
        v.push_back(out[j]);
    return v;
}

std::string addmask(int location, int values)
{
    std::string m = "addmask " + std::to_string(location);
    for (int v = 1; v <= values; ++v)
        m += " " + std::to_string(v);
    return m;
}

}  // namespace

TEST(Mask, CreationMaskLoopsAtEveryClick)
{
    // The same clicks in blocks of 64 and of 16384 (twice the old input copy).
    const clicks c = ones({3, 10, 20, 70, 200, 9000, 16000});
    for (int block : {64, 16384}) {
        const int n = 16384;
        Rig rig("1 0 0.5", n, block);
        rig.input(c);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("out"), expected(n, c, {1, 0, 0.5, 1, 0, 0.5, 1})) << block;
        EXPECT_TRUE(r.lines().empty()) << r.report();
    }
}

TEST(Mask, GatedClicksStillAdvance)
{
    const int n = 256;
    Rig rig("1 0 0.5", n);
    const clicks c = ones({3, 10, 20, 70, 100, 200, 210});
    rig.input(c);
    rig.at(1, "gate 0");  // samples 64..191
    rig.at(3, "gate 1");
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), expected(n, c, {1, 0, 0.5, 0, 0, 0.5, 1}));
}

TEST(Mask, AnyClickValueAdvancesMuteHoldsGozeroRestarts)
{
    // Outside index mode every non-zero value is a click (one at a block's
    // last sample included); mute holds the position; gozero restarts it.
    const int n = 512;
    Rig rig("1 2 3 4", n);
    const clicks c = {{10, -3}, {63, 0.25f}, {100, 1}, {200, 1}, {300, 1}, {400, 1}, {450, 1}};
    rig.input(c);
    rig.at(2, "mute 1");  // samples 128..255: the click at 200 is not read
    rig.at(4, "mute 0");
    rig.at(6, "gozero");  // at 384
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), expected(n, c, {1, 2, 3, 0, 4, 1, 2}));
}

TEST(Mask, IndexModeChoosesByClickValue)
{
    // Mask 10 20 30: a click of v chooses element trunc(v - 1), wrapped.
    const clicks c = {{10, 3}, {20, 1}, {30, 2}, {40, -0.5f}, {50, 5}, {60, 4e9f}, {70, -4e9f}, {80, 1e30f}};
    const int n = 128;
    Rig rig("10 20 30", n);
    rig.at(-1, "indexmode 1");
    rig.input(c);
    // Infinities and NaN, made in the patch at samples 90, 100 and 110:
    // 1e38 x 10 overflows to inf, and inf - inf is NaN.
    auto spike = [&](int at, float v) {
        floats s(n, 0.0f);
        s[at] = v;
        const int big = rig.p.obj("*~ 10");
        rig.p.connect(rig.p.signal(s), 0, big, 0);
        return big;
    };
    rig.p.connect(spike(90, 1e38f), 0, rig.mask, 0);
    rig.p.connect(spike(100, -1e38f), 0, rig.mask, 0);
    const int inf = spike(110, 1e38f);
    const int nan = rig.p.obj("-~");
    rig.p.connect(inf, 0, nan, 0);
    rig.p.connect(inf, 0, nan, 1);
    rig.p.connect(nan, 0, rig.mask, 0);
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    // 4e9 - 1 is 4e9 in single precision: 4e9 mod 3 = 1; -4e9 counts back to
    // element 2; 1e30 (1000000015047466219876688855040) mod 3 = 0.
    const clicks all = {{10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}, {60, 0}, {70, 0}, {80, 0}, {90, 0}, {100, 0}, {110, 0}};
    EXPECT_EQ(r.array("out"), expected(n, all, {30, 10, 20, 30, 20, 20, 30, 10, 10, 10, 10}));
}

TEST(Mask, IndexModeEndWithNoloopMutes)
{
    // The click of 3 chooses the last element, which ends the mask: with
    // noloop the object mutes for the rest of the block and after it.
    const int n = 256;
    Rig rig("10 20 30", n);
    rig.at(-1, "indexmode 1");
    rig.at(-1, "noloop 1");
    const clicks c = {{10, 1}, {20, 3}, {30, 2}, {100, 1}};
    rig.input(c);
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), expected(n, c, {10, 30, 0, 0}));
}

TEST(Mask, SequencesPlayMasksInTurn)
{
    struct Case {
        const char *sequence;
        floats values;
        int missing;  // reports of "no pattern stored at location 9"
    };
    const Case cases[] = {
        {"sequence 2 5", {1, 2, 7, 8, 9, 1, 2, 7, 8, 9, 1, 2}, 0},
        {"sequence 2 9 5", {1, 2, 1, 2, 7, 8, 9, 1, 2, 1, 2, 7}, 2},
        {"sequence 9 2", {1, 0, 0.5, 1, 2, 1, 2, 1, 2, 1, 2, 1}, 3},  // once by the message, twice in play
    };
    for (const Case &k : cases) {
        const int n = 640;
        Rig rig("1 0 0.5", n);
        rig.at(-1, "addmask 2 1 2");
        rig.at(-1, "addmask 5 7 8 9");
        rig.at(-1, k.sequence);
        const clicks c = train(5, 50, 12);
        rig.input(c);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(at_clicks(r.array("out"), c), k.values) << k.sequence;
        EXPECT_EQ(r.count("error: no pattern stored at location 9"), k.missing) << k.sequence;
        EXPECT_EQ(r.lines().size(), static_cast<size_t>(k.missing)) << r.report();
    }
}

TEST(Mask, OneEntrySequenceRepeatsItsMask)
{
    const int n = 512;
    Rig rig("1 0 0.5", n);
    rig.at(-1, "addmask 7 4 6");
    rig.at(-1, "sequence 7");
    const clicks c = train(5, 40, 8);
    rig.input(c);
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(at_clicks(r.array("out"), c), (floats{4, 6, 4, 6, 4, 6, 4, 6}));
}

TEST(Mask, SequenceOffAndRecallDuringASequence)
{
    // Clicks every 50 samples from 5. `sequence -1` at 256 leaves mask 2
    // looping; `recall 0` at 768 then plays mask 0. A recall during a
    // sequence (at 128) plays the recalled mask to its end, then the
    // sequence goes on from its position.
    struct Case {
        std::vector<std::pair<int, std::string>> messages;
        floats values;
        lines texts;
    };
    const Case cases[] = {
        {{{4, "sequence -1"}, {12, "recall 0"}},
         {1, 2, 7, 8, 9, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 1, 0, 0.5, 1},
         {"sequencing turned off"}},
        {{{2, "recall 0"}}, {1, 2, 7, 1, 0, 0.5, 1, 2, 7, 8, 9, 1, 2, 7, 8, 9, 1, 2, 7, 8}, {}},
    };
    for (const Case &k : cases) {
        const int n = 1024;
        Rig rig("1 0 0.5", n);
        rig.at(-1, "addmask 2 1 2");
        rig.at(-1, "addmask 5 7 8 9");
        rig.at(-1, "sequence 2 5");
        for (const auto &[tick, message] : k.messages)
            rig.at(tick, message);
        const clicks c = train(5, 50, 20);
        rig.input(c);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(at_clicks(r.array("out"), c), k.values) << k.messages[0].second;
        EXPECT_EQ(r.lines(), k.texts);
    }
}

TEST(Mask, PlayonceMutesAtTheMaskEnd)
{
    // `playonce 9` at 192 (missing) unmutes all the same: mask 3 plays once more.
    const int n = 512;
    Rig rig("1 0 0.5", n);
    rig.at(-1, "addmask 3 5 6");
    rig.at(-1, "playonce 3");
    rig.at(3, "playonce 9");
    const clicks c = train(5, 40, 12);
    rig.input(c);
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(at_clicks(r.array("out"), c), (floats{5, 6, 0, 0, 0, 5, 6, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.lines(), lines{"error: no pattern stored at location 9"});
}

TEST(Mask, PhaselockKeepsThePositionAcrossMasks)
{
    for (bool lock : {false, true}) {
        const int n = 256;
        Rig rig("1 2 3 4", n);
        rig.at(-1, "addmask 1 10 20 30 40");
        if (lock)
            rig.at(-1, "phaselock 1");
        rig.at(1, "recall 1");  // after two clicks
        const clicks c = ones({10, 20, 70, 80, 90});
        rig.input(c);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(at_clicks(r.array("out"), c), (lock ? floats{1, 2, 30, 40, 10} : floats{1, 2, 10, 20, 30}));
    }
}

TEST(Mask, APositionPastAShrunkMaskWrapsIntoIt)
{
    // Five clicks into an 8-value mask leave the position at 5; the mask then
    // shrinks to two values (by addmask, or by a phase-locked recall): every
    // later click reads inside it.
    for (const char *change : {"addmask 0 9 9", "recall 3"}) {
        const int n = 512;
        Rig rig("1 2 3 4 5 6 7 8", n);
        rig.at(-1, "addmask 3 9 9");
        rig.at(-1, "phaselock 1");
        rig.at(2, change);
        const clicks c = train(10, 25, 12);  // five before sample 128
        rig.input(c);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(at_clicks(r.array("out"), c), (floats{1, 2, 3, 4, 5, 9, 9, 9, 9, 9, 9, 9})) << change;
    }
}

TEST(Mask, NoCreationMaskIsSilentUntilOneIsRecalled)
{
    const int n = 256;
    Rig rig("", n);
    rig.at(-1, "addmask 4 0.25 0.75");
    rig.at(2, "recall 4");
    const clicks c = ones({10, 100, 150, 200});
    rig.input(c);
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), expected(n, c, {0, 0, 0.25, 0.75}));
}

TEST(Mask, TextsAndRefusals)
{
    vt::Patch p;
    const int m = p.obj("mask~ 1 0 0.5");
    std::string long_sequence = "sequence";
    for (int i = 0; i < 1025; ++i)
        long_sequence += " 0";
    const std::pair<std::string, lines> cases[] = {
        {"addmask 1", {"error: must specify location and mask"}},
        {"addmask", {"error: must specify location and mask"}},
        {"addmask 1024 5", {"error: illegal location"}},
        {"addmask -1 5", {"error: illegal location"}},
        {"addmask 1e+30 5", {"error: illegal location"}},
        {addmask(6, 256), {"error: mask is limited to length 256"}},
        {"showmask 6", {"error: no pattern stored at location 6"}},
        {"recall 77", {"error: no pattern stored at location 77"}},
        {"sequence", {"error: you must sequence at least 1 mask"}},
        {long_sequence, {"error: 1025 exceeds possible length for a sequence"}},
        {"sequence -1 4", {"sequencing turned off"}},
        {"showmask 0", {"pattern length is 3", "0: 1.000000", "1: 0.000000", "2: 0.500000"}},
        {"addmask 2 -1.5 1e+06", {}},
        {"showmask 2", {"pattern length is 2", "0: -1.500000", "1: 1000000.000000"}},
    };
    lines want;
    for (const auto &[message, texts] : cases) {
        p.message(0, m, message);
        want.insert(want.end(), texts.begin(), texts.end());
    }
    // 256 arguments store 255 values.
    p.message(0, m, addmask(8, 255));
    p.message(0, m, "showmask 8");
    want.push_back("pattern length is 255");
    for (int i = 0; i < 255; ++i)
        want.push_back(std::to_string(i) + ": " + std::to_string(i + 1) + ".000000");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), want);
}

TEST(Mask, CreationListKeepsItsFirst256Values)
{
    std::string args;
    for (int v = 1; v <= 300; ++v)
        args += (args.empty() ? "" : " ") + std::to_string(v);
    const int n = 64 * 20;
    Rig rig(args, n);
    rig.at(0, "showmask 0");
    const clicks c = train(0, 4, 260);  // wraps after 256
    rig.input(c);
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    const lines got = r.lines();
    ASSERT_EQ(got.size(), 257u);
    EXPECT_EQ(got[0], "pattern length is 256");
    EXPECT_EQ(got.back(), "255: 256.000000");
    const floats out = at_clicks(r.array("out"), c);
    EXPECT_EQ(out[255], 256.0f);
    EXPECT_EQ(out[256], 1.0f);
}
