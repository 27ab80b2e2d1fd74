// beatloom~ in the real host: patterns entered in its notations, shown and
// dumped; playback of clicks, held increments and sync clicks against hand-
// worked samples and a single-precision model of the play position;
// recall, arming, sequences, slot controls; the console texts of every
// rejection; and the bounds on slots, attacks, dumps and message lengths.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using ints = std::vector<int>;
using lines = std::vector<std::string>;
using events = std::vector<std::pair<int, float>>;  // (sample, value) of the non-zero samples

// Pattern 3 of 4 beats: slot 0 with four attacks in two groups, slot 1 with three.
const std::string worked = "store 3 4 0 2 4 1 0 0.5 1 1 1.5 2 2 2 1 0 1 1 4 3 1 0.5 0.25 1 1 1";

events events_of(const floats &v)
{
    events out;
    for (size_t j = 0; j < v.size(); ++j)
        if (v[j] != 0.0f)
            out.push_back({static_cast<int>(j), v[j]});
    return out;
}

ints positions(const events &e)
{
    ints out;
    for (const auto &[j, v] : e)
        out.push_back(j);
    return out;
}

// A signal of n samples holding each value from its sample on.
floats held(int n, const events &steps)
{
    floats v(n, 0.0f);
    for (size_t s = 0; s < steps.size(); ++s) {
        const int from = std::min(steps[s].first, n);
        const int end = s + 1 < steps.size() ? std::min(steps[s + 1].first, n) : n;
        std::fill(v.begin() + from, v.begin() + std::max(from, end), steps[s].second);
    }
    return v;
}

std::string number(const char *format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

lines concat(lines a, const lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The console lines of `show` for a pattern: per active slot, its attacks
// (amplitude, increment, trigger in samples).
struct ShownAttack {
    float amplitude, increment, trigger;
};
lines shown(int p, const std::vector<std::pair<int, std::vector<ShownAttack>>> &slots)
{
    lines out = {"showing pattern " + std::to_string(p)};
    for (const auto &[slot, attacks] : slots) {
        out.push_back("*** drum line for slot " + std::to_string(slot) + " ***");
        out.push_back("there are " + std::to_string(attacks.size()) + " attacks");
        for (const ShownAttack &a : attacks)
            out.push_back(number("amp: %f", a.amplitude) + number(", transp: %f", a.increment) +
                          number(", trigger: %f", a.trigger));
    }
    return out;
}

// A beatloom~ whose outlets can be recorded: outlets 2k and 2k + 1 of slot k
// as "amp<k>" and "inc<k>", the sync outlet as "sync".
struct Rig {
    vt::Patch p;
    int bl = -1;
    int slots;
    Rig(const std::string &args, int slots_, int rate = 44100) : slots(slots_)
    {
        p.sample_rate = rate;
        bl = p.obj("beatloom~ " + args);
    }
    int sync() const { return 2 * slots; }
    int list() const { return 2 * slots + 1; }
    void record(int n)
    {
        for (int k = 0; k < slots; ++k) {
            p.record(bl, 2 * k, "amp" + std::to_string(k), n);
            p.record(bl, 2 * k + 1, "inc" + std::to_string(k), n);
        }
        p.record(bl, sync(), "sync", n);
    }
    void at(int tick, const std::string &message) { p.message(tick, bl, message); }
    vt::Result run(int n) const { return vt::run(p, (n + 63) / 64 + 1); }
};

// The play position of one pattern in recall mode as the object keeps it:
// a float that grows by 1 per sample and loses the length at each end.
ints model_syncs(float length, int n)
{
    ints out;
    float t = 0;
    for (int j = 0; j < n; ++j) {
        if (t >= length) {
            t = t - length;
            out.push_back(j);
        }
        t = t + 1.0f;
    }
    return out;
}

// A single-precision model of playback in recall mode for one pattern that
// repeats, per slot its attacks (trigger in samples, increment, amplitude):
// the clicks and held increments of every slot.
struct LineModel {
    struct Attack {
        float trigger, increment, amplitude;
    };
    std::vector<std::vector<Attack>> slots;
    float length;
    std::vector<floats> run(int n) const
    {
        std::vector<floats> out(2 * slots.size(), floats(n, 0.0f));
        std::vector<size_t> index(slots.size(), 0);
        floats hold(slots.size(), 1.0f);
        float t = 0;
        for (int j = 0; j < n; ++j) {
            if (t >= length) {
                t = t - length;
                std::fill(index.begin(), index.end(), 0);
            }
            for (size_t k = 0; k < slots.size(); ++k) {
                const std::vector<Attack> &a = slots[k];
                if (index[k] < a.size() && static_cast<int>(t) == static_cast<int>(a[index[k]].trigger)) {
                    hold[k] = a[index[k]].increment;
                    out[2 * k][j] = a[index[k]].amplitude;
                    ++index[k];
                }
                out[2 * k + 1][j] = hold[k];
            }
            t = t + 1.0f;
        }
        return out;
    }
};

// The worked pattern at `tempo` BPM and 44100 Hz, step times accumulated in float.
LineModel worked_model(float tempo)
{
    const float f = 60.0f / tempo;
    const float b = 44100.0f * f;
    LineModel m;
    m.length = (4.0f * f) * 44100.0f;
    float time = 0;
    std::vector<float> times;
    for (int i = 0; i < 4; ++i, time = time + (2.0f / 4.0f) * b)
        times.push_back(time);
    const float group2 = time;
    m.slots.push_back({{std::trunc(times[0]), 1, 1},
                       {std::trunc(times[2]), 1.5f, 0.5f},
                       {std::trunc(times[3]), 2, 1},
                       {std::trunc(group2), 1, 1}});
    const float step = (4.0f / 3.0f) * b;
    m.slots.push_back({{0, 1, 1}, {std::trunc(step), 1, 0.5f}, {std::trunc(step + step), 1, 0.25f}});
    return m;
}

}  // namespace

TEST(Beatloom, WorkedPatternShownAndDumped)
{
    vt::Patch p;
    const int bl = p.obj("beatloom~ 120 2");
    const int trim = p.obj("list trim");
    p.connect(bl, 5, trim, 0);
    p.print(trim, 0, "dump");
    const int length = p.obj("list length");
    p.connect(bl, 5, length, 0);
    p.print(length, 0, "atoms");
    p.message(0, bl, worked);
    p.message(0, bl, "show 3");
    p.message(0, bl, "printraw 3");
    p.message(0, bl, "listraw 3");
    p.message(0, bl, "listraw");  // the current pattern
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    const lines show = shown(3, {{0, {{1, 1, 0}, {0.5, 1.5, 22050}, {1, 2, 33075}, {1, 1, 44100}}},
                                 {1, {{1, 1, 0}, {0.5, 1, 29400}, {0.25, 1, 58800}}}});
    // Triggers in beats: trigger x (1 / 22050) in single precision.
    const float to_beats = 1.0f / (0.5f * 44100.0f);
    auto beats = [&](float trigger) { return trigger * to_beats; };
    const lines raw = {"readraw 3 4.000000",
                       "0 4",
                       "1.000000 1.000000 0.000000",
                       number("0.500000 1.500000 %f", beats(22050)),
                       number("1.000000 2.000000 %f", beats(33075)),
                       number("1.000000 1.000000 %f", beats(44100)),
                       "1 3",
                       "1.000000 1.000000 0.000000",
                       number("0.500000 1.000000 %f", beats(29400)),
                       number("0.250000 1.000000 %f", beats(58800))};
    const std::string dump = "readraw 3 4 0 4 1 1 0 0.5 1.5 " + number("%g", beats(22050)) + " 1 2 " +
                             number("%g", beats(33075)) + " 1 1 " + number("%g", beats(44100)) +
                             " 1 3 1 1 0 0.5 1 " + number("%g", beats(29400)) + " 0.25 1 " +
                             number("%g", beats(58800));
    EXPECT_EQ(dump, "readraw 3 4 0 4 1 1 0 0.5 1.5 1 1 2 1.5 1 1 2 1 3 1 1 0 0.5 1 1.33333 0.25 1 2.66667");
    EXPECT_EQ(r.printed("dump"), (lines{dump, dump}));
    EXPECT_EQ(r.printed("atoms"), (lines{"28", "28"}));
    lines console;
    for (const std::string &l : r.lines())
        if (l.rfind("dump: ", 0) != 0 && l.rfind("atoms: ", 0) != 0)
            console.push_back(l);
    EXPECT_EQ(console, concat({"beatloom~: no patterns are stored"}, concat(show, raw)));
}

TEST(Beatloom, PlaysTheWorkedPatternAt120)
{
    const int n = 180000;
    Rig rig("120 2", 2);
    rig.at(-1, worked);
    rig.record(n);
    const vt::Result r = rig.run(n);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(events_of(r.array("amp0")), (events{{0, 1},
                                                  {22050, 0.5},
                                                  {33075, 1},
                                                  {44100, 1},
                                                  {88200, 1},
                                                  {110250, 0.5},
                                                  {121275, 1},
                                                  {132300, 1},
                                                  {176400, 1}}));
    EXPECT_EQ(events_of(r.array("amp1")),
              (events{{0, 1}, {29400, 0.5}, {58800, 0.25}, {88200, 1}, {117600, 0.5}, {147000, 0.25}, {176400, 1}}));
    EXPECT_EQ(events_of(r.array("sync")), (events{{88200, 1}, {176400, 1}}));
    events increments;
    for (int cycle : {0, 88200, 176400})
        for (const auto &[j, v] : events{{0, 1}, {22050, 1.5}, {33075, 2}, {44100, 1}})
            increments.push_back({cycle + j, v});
    EXPECT_EQ(r.array("inc0"), held(n, increments));
    EXPECT_EQ(r.array("inc1"), floats(n, 1.0f));
    EXPECT_TRUE(r.lines().empty()) << r.report();
}

TEST(Beatloom, AFractionalPatternLengthCarriesIntoTheNext)
{
    // 130 BPM, 44100 Hz: one beat is 20353.846 samples in single precision.
    const float beat = (1.0f * (60.0f / 130.0f)) * 44100.0f;
    {
        const int n = 125000;
        Rig rig("130 1", 1);
        rig.at(-1, "store 0 1 0 1 1 1 1");
        rig.record(n);
        const vt::Result r = rig.run(n);
        ASSERT_TRUE(r.ok()) << r.report();
        const ints syncs = positions(events_of(r.array("sync")));
        EXPECT_EQ(syncs, (ints{20354, 40708, 61062, 81416, 101770, 122124}));
        EXPECT_EQ(syncs, model_syncs(beat, n));
        for (size_t i = 1; i < syncs.size(); ++i)
            EXPECT_TRUE(syncs[i] - syncs[i - 1] == 20354 || syncs[i] - syncs[i - 1] == 20353) << i;
        ints clicks = {0};
        clicks.insert(clicks.end(), syncs.begin(), syncs.end());
        EXPECT_EQ(positions(events_of(r.array("amp0"))), clicks);
    }
    {
        const int n = 245000;
        Rig rig("130 2", 2);
        rig.at(-1, worked);
        rig.record(n);
        const vt::Result r = rig.run(n);
        ASSERT_TRUE(r.ok()) << r.report();
        const LineModel model = worked_model(130);
        EXPECT_EQ(positions(events_of(r.array("sync"))), (ints{81416, 162831, 244247}));
        EXPECT_EQ(positions(events_of(r.array("sync"))), model_syncs(model.length, n));
        const std::vector<floats> expected = model.run(n);
        const ints first = positions(events_of(expected[0]));
        ASSERT_GE(first.size(), 5u);
        EXPECT_EQ(ints(first.begin(), first.begin() + 5), (ints{0, 20353, 30530, 40707, 81416}));
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(r.array("amp" + std::to_string(k)), expected[2 * k]) << "slot " << k;
            EXPECT_EQ(r.array("inc" + std::to_string(k)), expected[2 * k + 1]) << "slot " << k;
        }
    }
}

TEST(Beatloom, RecallWaitsForThePatternEndAndMutingHoldsThePosition)
{
    // 1000 Hz, 120 BPM: a beat is 500 samples. Pattern 2 plays; muted over
    // samples 64..127 its position stays at 64, so recall's pattern 1 starts
    // at 128 + 436.
    const int n = 1200;
    Rig rig("120 1", 1, 1000);
    rig.at(-1, "store 1 1 0 1 1 1 10");
    rig.at(-1, "store 2 1 0 1 1 2 20");
    rig.at(1, "mute 1");
    rig.at(2, "recall 1");
    rig.record(n);
    const vt::Result r = rig.run(n);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(events_of(r.array("amp0")), (events{{0, 2}, {564, 1}, {1064, 1}}));
    EXPECT_EQ(events_of(r.array("sync")), (events{{564, 1}, {1064, 1}}));
    EXPECT_EQ(r.array("inc0"), held(n, {{0, 20}, {564, 10}}));
}

TEST(Beatloom, ArmStartsThePatternFromItsBeginningAtUnmute)
{
    // Pattern 4: one beat (500 samples) of two steps. Armed at 128, unmuted
    // at 320: it starts there with no sync click; its end comes 500 later.
    const int n = 1200;
    Rig rig("120 1", 1, 1000);
    rig.at(-1, "store 4 1 0 1 2 4 7 40 70");
    rig.at(-1, "store 1 1 0 1 1 1 10");
    rig.at(2, "arm 4");
    rig.at(5, "mute 0");
    rig.record(n);
    const vt::Result r = rig.run(n);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(events_of(r.array("amp0")), (events{{0, 1}, {320, 4}, {570, 7}, {820, 4}, {1070, 7}}));
    EXPECT_EQ(events_of(r.array("sync")), (events{{820, 1}}));
    EXPECT_EQ(r.array("inc0"), held(n, {{0, 10}, {320, 40}, {570, 70}, {820, 40}, {1070, 70}}));
}

TEST(Beatloom, ALoopedSequenceSyncsWithItsPatternNumbers)
{
    const int n = 2600;
    Rig rig("120 1", 1, 1000);
    rig.at(-1, "store 0 1 0 1 1 1 1");
    rig.at(-1, "store 5 1 0 1 1 5 1");
    rig.at(-1, "loopsequence 0 5");
    rig.record(n);
    const vt::Result r = rig.run(n);
    ASSERT_TRUE(r.ok()) << r.report();
    // Pattern 5, entered last, plays to its end; then 0 (sync -1) and 5 in turn.
    EXPECT_EQ(events_of(r.array("sync")), (events{{500, -1}, {1000, 5}, {1500, -1}, {2000, 5}, {2500, -1}}));
    EXPECT_EQ(events_of(r.array("amp0")), (events{{0, 5}, {500, 1}, {1000, 5}, {1500, 1}, {2000, 5}, {2500, 1}}));
}

TEST(Beatloom, ASequencePlayedOnceMutesAtItsEnd)
{
    // Pattern 1 (500 samples) plays, then 2 (500) and 3 (1000); at 2000 the
    // object mutes and the increment outlet keeps pattern 3's increment.
    const int n = 3000;
    Rig rig("120 1", 1, 1000);
    rig.at(-1, "store 2 1 0 1 1 2 20");
    rig.at(-1, "store 3 2 0 2 1 3 30");
    rig.at(-1, "store 1 1 0 1 1 1 10");
    rig.at(-1, "playsequence 2 3");
    rig.record(n);
    const vt::Result r = rig.run(n);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(events_of(r.array("amp0")), (events{{0, 1}, {500, 2}, {1000, 3}}));
    EXPECT_EQ(events_of(r.array("sync")), (events{{500, 2}, {1000, 3}}));
    EXPECT_EQ(r.array("inc0"), held(n, {{0, 10}, {500, 20}, {1000, 30}}));
}

TEST(Beatloom, AnInstantSequenceStartsAtTheNextBlock)
{
    // playsequence at tick 3: pattern 2 starts at sample 192, 3 at 692; the
    // object mutes at 1692. Unmuted at 1920 it plays the rest of pattern 3
    // (nothing left to fire) and, after nosequence and recall 1, pattern 1
    // starts at 3's next end, 2920.
    const int n = 3500;
    Rig rig("120 1", 1, 1000);
    rig.at(-1, "store 2 1 0 1 1 2 20");
    rig.at(-1, "store 3 2 0 2 1 3 30");
    rig.at(-1, "store 1 1 0 1 1 1 10");
    rig.at(-1, "instant_recall 1");
    rig.at(3, "playsequence 2 3");
    rig.at(30, "mute 0");
    rig.at(40, "nosequence");
    rig.at(40, "recall 1");
    rig.record(n);
    const vt::Result r = rig.run(n);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(events_of(r.array("amp0")), (events{{0, 1}, {192, 2}, {692, 3}, {2920, 1}, {3420, 1}}));
    EXPECT_EQ(events_of(r.array("sync")), (events{{192, 2}, {692, 3}, {2920, 1}, {3420, 1}}));
    EXPECT_EQ(r.array("inc0"), held(n, {{0, 10}, {192, 20}, {692, 30}, {2920, 10}}));
}

TEST(Beatloom, SlotTranspositionGainMuteAndClickIncrements)
{
    // 1000 Hz: two beats of four steps (250 samples apart) in both slots.
    const int n = 2000;
    Rig rig("120 2", 2, 1000);
    rig.at(-1, "store 0 2 0 2 4 1 1 1 1 1 2 3 4 1 2 4 1 1 1 1 5 6 7 8");
    rig.at(5, "transpose 0 2");  // from the attack at 500 on
    rig.at(5, "gain 1 0.5");
    rig.at(10, "muteslot 1 1");  // 640: slot 1's attack at 750 passes unheard
    rig.at(12, "muteslot 1 0");  // 768: slot 1 waits for the pattern's restart
    rig.at(20, "clickincr 1");   // 1280
    rig.record(n);
    const vt::Result r = rig.run(n);
    ASSERT_TRUE(r.ok()) << r.report();
    events amp0;
    for (int j = 0; j < n; j += 250)
        amp0.push_back({j, 1});
    EXPECT_EQ(events_of(r.array("amp0")), amp0);
    EXPECT_EQ(events_of(r.array("amp1")),
              (events{{0, 1}, {250, 1}, {500, 0.5}, {1000, 0.5}, {1250, 0.5}, {1500, 0.5}, {1750, 0.5}}));
    floats inc0 = held(n, {{0, 1}, {250, 2}, {500, 6}, {750, 8}, {1000, 2}, {1250, 4}, {1280, 0}});
    inc0[1500] = 6;
    inc0[1750] = 8;
    EXPECT_EQ(r.array("inc0"), inc0);
    floats inc1 = held(n, {{0, 5}, {250, 6}, {500, 7}, {1000, 5}, {1250, 6}, {1280, 0}});
    inc1[1500] = 7;
    inc1[1750] = 8;
    EXPECT_EQ(r.array("inc1"), inc1);
    EXPECT_EQ(events_of(r.array("sync")), (events{{1000, 1}}));
}

TEST(Beatloom, IncrementOutletsHoldWhileSilent)
{
    // Empty until 640: every increment outlet carries 1.0. Then slot 0 plays
    // (increment 3) and slot 1 is inactive; muted from 960, and with
    // clickincr from 1280, the outlets carry 0.
    const int n = 1500;
    Rig rig("120 2", 2, 1000);
    rig.at(10, "store 0 1 0 1 1 1 3");
    rig.at(15, "mute 1");
    rig.at(20, "clickincr 1");
    rig.record(n);
    const vt::Result r = rig.run(n);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(events_of(r.array("amp0")), (events{{640, 1}}));
    EXPECT_EQ(r.array("inc0"), held(n, {{0, 1}, {640, 3}, {1280, 0}}));
    EXPECT_EQ(r.array("inc1"), held(n, {{0, 1}, {1280, 0}}));
    EXPECT_EQ(r.array("amp1"), floats(n, 0.0f));
    EXPECT_EQ(r.array("sync"), floats(n, 0.0f));
}

TEST(Beatloom, EveryDspStartWhileEmptySaysSo)
{
    vt::Patch p;
    const int bl = p.obj("beatloom~");
    p.send(2, "pd", "dsp 0, dsp 1");
    p.message(3, bl, "store 0 4");
    p.send(4, "pd", "dsp 0, dsp 1");
    const vt::Result r = vt::run(p, 5);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"beatloom~: no patterns are stored", "beatloom~: no patterns are stored"}));
}

TEST(Beatloom, TempoRescalesLengthsTriggersAndThePosition)
{
    // 1000 Hz: four beats of 500 samples at 120 BPM, attacks every beat. At
    // sample 320, tempo 60 doubles everything: the position becomes 640, the
    // attack at 500 moves to 1000 and fires at 320 + 360.
    const int n = 4000;
    Rig rig("120 1", 1, 1000);
    rig.at(-1, "store 0 4 0 4 4 1 1 1 1 1 2 3 4");
    rig.at(5, "tempo 60");
    rig.at(5, "show 0");
    rig.record(n);
    const vt::Result r = rig.run(n);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(events_of(r.array("amp0")), (events{{0, 1}, {680, 1}, {1680, 1}, {2680, 1}, {3680, 1}}));
    EXPECT_EQ(events_of(r.array("sync")), (events{{3680, 1}}));
    EXPECT_EQ(r.lines(), shown(0, {{0, {{1, 1, 0}, {1, 2, 1000}, {1, 3, 2000}, {1, 4, 3000}}}}));
}
