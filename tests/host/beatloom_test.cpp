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
    rig.p.connect(rig.p.obj("noise~"), 0, rig.bl, 0);  // the inlet is not read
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

namespace {

// The printraw lines of the worked pattern at 120 BPM and 44100 Hz.
lines worked_raw()
{
    const float to_beats = 1.0f / (0.5f * 44100.0f);
    auto beats = [&](float trigger) { return static_cast<double>(trigger * to_beats); };
    return {"readraw 3 4.000000",
            "0 4",
            "1.000000 1.000000 0.000000",
            number("0.500000 1.500000 %f", beats(22050)),
            number("1.000000 2.000000 %f", beats(33075)),
            number("1.000000 1.000000 %f", beats(44100)),
            "1 3",
            "1.000000 1.000000 0.000000",
            number("0.500000 1.000000 %f", beats(29400)),
            number("0.250000 1.000000 %f", beats(58800))};
}

std::string repeated(const std::string &word, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? " " : "") + word;
    return s;
}

}  // namespace

TEST(Beatloom, RejectionsAndTheirTexts)
{
    // Two slots at 120 BPM, 44100 Hz, with the worked pattern 3 stored.
    // Each case's messages are followed by printraw 3 when they must leave
    // pattern 3 as it was.
    struct Case {
        std::vector<std::string> messages;
        lines expected;
        bool unchanged;
    };
    const std::string gone = "error: 9 is not currently stored";
    const Case cases[] = {
        {{"store 1024 4"}, {"error: invalid pattern number: 1024"}, true},
        {{"store -1 4 0 1 1 1 1"}, {"error: invalid pattern number: -1"}, true},
        {{"slotamps 1024 0 4 1"}, {"error: beatloom~: invalid pattern number: 1024"}, true},
        {{"slotamps 9 0 4 1"}, {"error: beatloom~: no pattern found at location : 9"}, true},
        {{"slotamps 3 2 4 1"}, {"beatloom~: 2 is an illegal slot"}, true},
        {{"slotampsfull 3 0 " + repeated("1", 512)}, {"beatloom~: 514 is too long an atk message"}, true},
        {{"slotampsfull -1 0 4 1 1"}, {"error: beatloom~: invalid pattern number: -1"}, true},
        {{"slotampsfull 9 0 4 1 1"}, {"error: beatloom~: no pattern found at location : 9"}, true},
        {{"slotampsfull 3 5 4 1 1"}, {"beatloom~: 5 is an illegal slot"}, true},
        {{"slotincrs 3 0 " + repeated("1", 512)}, {"beatloom~: 514 is too long a slotincrs message"}, true},
        {{"slotincrs 3 7 1"}, {"beatloom~: 7 is an illegal slot"}, true},
        {{"slotincrs 2000 0 1"}, {"error: beatloom~: slotincrs sent invalid pattern number: 2000"}, true},
        {{"slotincrs 3 0 1 2 3", "slotincrs 3 0 1 2 3 4 5"}, {}, true},
        {{"slotincrs 9 0"}, {"error: beatloom~: slotincrs: no pattern found at location : 9"}, true},
        {{"readraw 1024 4"}, {"error: beatloom~: illegal pattern number: 1024"}, true},
        {{"show 1024", "show 9"}, {"error: illegal pattern number: 1024", gone}, true},
        {{"printraw -1", "printraw 9", "listraw 9", "listraw -2"},
         {"error: illegal pattern number: -1", gone, gone, "error: illegal pattern number: -2"},
         true},
        {{"copypattern 1024 1", "copypattern 3 -1", "copypattern 3 3", "copypattern 9 1"},
         {"error: illegal source pattern number: 1024", "error: illegal dest pattern number: -1",
          "error: source and dest patterns are the same", gone},
         true},
        {{"tempo 0", "tempo -5"},
         {"error: tempo must be greater than zero, but was 0.000000",
          "error: tempo must be greater than zero, but was -5.000000"},
         true},
        {{"recall -1", "recall 1024", "recall 9"},
         {"error: requested index is less than zero", "error: requested index is greater than the maximum of 1023",
          gone},
         true},
        {{"arm -1", "arm 1024", "arm 9"},
         {"error: requested index is less than zero",
          "error: beatloom~: requested index is greater than the maximum of 1023",
          "error: beatloom~: 9 is not currently stored"},
         true},
        {{"playsequence", "loopsequence", "playsequence 3 9", "loopsequence 3 2000",
          "loopsequence " + repeated("3", 1025)},
         {"error: beatloom~: zero length sequence", "error: beatloom~: zero length sequence", gone,
          "error: 2000 is not currently stored", "error: beatloom~: a sequence holds at most 1024 patterns, not 1025"},
         true},
        {{"muteslot 1", "muteslot 2 1", "gain 2 0.5", "gain -1 1", "transpose 2 2", "transpose 0 0"},
         {"muteslot: pattern number, slot number", "error: muteslot: illegal slot index: 2",
          "error: illegal slot index: 2", "error: illegal slot index: -1",
          "error: beatloom~: transpose given illegal slot index: 2", "error: illegal transpose factor 0.000000"},
         true},
        // A tempo the host reads as infinity leaves no seconds per beat to dump with.
        {{"tempo 1e39", "printraw 3", "listraw 3"}, {"error: tempo factor is zero!", "error: tempo factor is zero!"},
         false},
    };
    for (const Case &c : cases) {
        vt::Patch p;
        const int bl = p.obj("beatloom~ 120 2");
        p.message(-1, bl, worked);
        std::string all;
        for (const std::string &m : c.messages) {
            p.message(0, bl, m);
            all += (all.empty() ? "" : "; ") + m.substr(0, 40);
        }
        if (c.unchanged)
            p.message(0, bl, "printraw 3");
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << all << "\n" << r.report();
        EXPECT_EQ(r.lines(), c.unchanged ? concat(c.expected, worked_raw()) : c.expected) << all;
    }
}

TEST(Beatloom, NotationEdgesShownOnTheConsole)
{
    struct Case {
        std::vector<std::string> messages;
        lines expected;
    };
    const Case cases[] = {
        // Only a number and beats: an empty pattern that becomes the current one.
        {{"store 7 2", "show 7", "listraw"}, {"showing pattern 7", "dump: readraw 7 2"}},
        {{"store 7 0", "printraw 7"}, {"illegal beats at pnum 7: 0.000000", "readraw 7 4.000000"}},
        // Slots out of range are read and skipped; the rest stays aligned.
        {{"store 0 4 9 4 1 1 5 -1 4 1 1 5 1 4 1 1 6", "show 0"},
         concat({"beatloom~: 9 is an illegal slot", "beatloom~: -1 is an illegal slot"},
                shown(0, {{1, {{1, 6, 0}}}}))},
        {{"store 0 4 1e30 4 1 1 5 1 4 1 1 6", "show 0"},
         concat({"beatloom~: 2147483647 is an illegal slot"}, shown(0, {{1, {{1, 6, 0}}}}))},
        // 2.5 steps of 2 beats read 3 amplitudes 0.8 beats apart (2.4 beats in
        // all); a group of rests advances time.
        {{"store 0 4 0 2 2.5 1 1 1 4 5 6 1 2 0 0 1 1 1 7", "show 0"},
         shown(0, {{0, {{1, 4, 0}, {1, 5, 17640}, {1, 6, 35280}, {1, 7, 74970}}}})},
        // A huge step count ends with the message.
        {{"store 0 4 0 1 1e30 1 1", "show 0"}, shown(0, {{0, {{1, 1, 0}, {1, 1, 0}}}})},
        // Times beyond the int range saturate.
        {{"store 0 1e30 0 1e30 2 1 1 2 3", "show 0"}, shown(0, {{0, {{1, 2, 0}, {1, 3, 2147483648.0f}}}})},
        {{"store 0 4 0 4 1 1 1", "slotamps 0 1 4 1 0 0.5 0", "show 0"},
         shown(0, {{0, {{1, 1, 0}}}, {1, {{1, 1, 0}, {0.5, 1, 44100}}}})},
        {{"store 0 4 0 4 1 1 1", "slotampsfull 0 1 2 2 1 1 2 1 0.5", "show 0"},
         shown(0, {{0, {{1, 1, 0}}}, {1, {{1, 1, 0}, {1, 1, 22050}, {0.5, 1, 44100}}}})},
        {{"store 0 4 0 2 2 1 1 5 6 2 1 1 7", "slotincrs 0 0 9 8 7", "show 0"},
         shown(0, {{0, {{1, 9, 0}, {1, 8, 22050}, {1, 7, 44100}}}})},
        {{"readraw 9 0 0 1 1 1 0", "printraw 9"},
         {"readraw: loading pattern 9", "illegal beats at pnum 9: 0.000000", "readraw 9 4.000000", "0 1",
          "1.000000 1.000000 0.000000"}},
        {{"readraw 9 4 0 3 1 1 0.5", "show 9"},
         concat({"readraw: loading pattern 9", "beatloom~: readraw: slot 0 announces 3 attacks, the message holds 1"},
                shown(9, {{0, {{1, 1, 11025}}}}))},
        // A slot out of range is read and skipped, its attacks with it.
        {{"readraw 9 4 5 1 1 1 0 0 1 0.5 2 1", "show 9"},
         concat({"readraw: loading pattern 9", "beatloom~: 5 is an illegal slot"}, shown(9, {{0, {{0.5, 2, 22050}}}}))},
        // A negative count reads no attacks: the next slot follows at once.
        {{"readraw 9 4 0 -2 1 1 1 0.25 2", "show 9"},
         concat({"readraw: loading pattern 9", "beatloom~: readraw: slot 0 announces -2 attacks, the message holds 0"},
                shown(9, {{0, {}}, {1, {{1, 0.25, 44100}}}}))},
    };
    for (const Case &c : cases) {
        vt::Patch p;
        const int bl = p.obj("beatloom~ 120 2");
        const int trim = p.obj("list trim");
        p.connect(bl, 5, trim, 0);
        p.print(trim, 0, "dump");
        p.message(-1, bl, "store 1023 1");
        std::string all;
        for (const std::string &m : c.messages) {
            p.message(0, bl, m);
            all += (all.empty() ? "" : "; ") + m;
        }
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << all << "\n" << r.report();
        EXPECT_EQ(r.lines(), c.expected) << all;
    }
}

TEST(Beatloom, ADumpReloadsTheSamePatternAtAnyTempo)
{
    // listraw 3 goes, as a readraw message, to an object at the same tempo
    // and to one at 60 BPM: the first shows the very same triggers, the
    // second twice them. The attack at 29400 fires there, not a sample early.
    vt::Patch p;
    const int source = p.obj("beatloom~ 120 2");
    const int same = p.obj("beatloom~ 120 2");
    const int slow = p.obj("beatloom~ 60 2");
    const int trim = p.obj("list trim");
    p.connect(source, 5, trim, 0);
    p.connect(trim, 0, same, 0);
    p.connect(trim, 0, slow, 0);
    p.message(-1, source, worked);
    p.message(-1, source, "listraw 3");
    p.message(0, same, "show 3");
    p.message(0, same, "printraw 3");
    p.message(0, slow, "show 3");
    p.record(same, 2, "amp1", 30000);
    const vt::Result r = vt::run(p, 30000 / 64 + 2);
    ASSERT_TRUE(r.ok()) << r.report();
    const lines show = shown(3, {{0, {{1, 1, 0}, {0.5, 1.5, 22050}, {1, 2, 33075}, {1, 1, 44100}}},
                                 {1, {{1, 1, 0}, {0.5, 1, 29400}, {0.25, 1, 58800}}}});
    const lines doubled = shown(3, {{0, {{1, 1, 0}, {0.5, 1.5, 44100}, {1, 2, 66150}, {1, 1, 88200}}},
                                    {1, {{1, 1, 0}, {0.5, 1, 58800}, {0.25, 1, 117600}}}});
    lines expected = {"readraw: loading pattern 3", "readraw: loading pattern 3"};
    expected = concat(concat(concat(expected, show), worked_raw()), doubled);
    EXPECT_EQ(r.lines(), expected);
    EXPECT_EQ(events_of(r.array("amp1")), (events{{0, 1}, {29400, 0.5}}));
}

TEST(Beatloom, CopiesAndReloadsReplaceOrKeepSlots)
{
    vt::Patch p;
    const int bl = p.obj("beatloom~ 120 2");
    const int trim = p.obj("list trim");
    p.connect(bl, 5, trim, 0);
    p.print(trim, 0, "dump");
    p.message(-1, bl, worked);
    p.message(0, bl, "copypattern 3 5");
    p.message(0, bl, "listraw 5");
    p.message(0, bl, "store 6 2 0 2 1 1 1");
    p.message(0, bl, "copypattern 6 5");  // replaces pattern 5 entirely
    p.message(0, bl, "listraw 5");
    p.message(0, bl, "listraw");  // copypattern left pattern 6 current
    p.message(0, bl, "readraw 5 4 1 1 0.5 2 1");  // a stored pattern keeps slot 0
    p.message(0, bl, "listraw 5");
    p.message(0, bl, "readraw 8 4 1 1 0.5 2 1");  // an unstored one starts empty
    p.message(0, bl, "listraw");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.printed("dump"), (lines{"readraw 5 4 0 4 1 1 0 0.5 1.5 1 1 2 1.5 1 1 2 1 3 1 1 0 0.5 1 1.33333 0.25 1 "
                                        "2.66667",
                                        "readraw 5 2 0 1 1 1 0", "readraw 6 2 0 1 1 1 0",
                                        "readraw 5 4 0 1 1 1 0 1 1 0.5 2 1", "readraw 8 4 1 1 0.5 2 1"}));
    EXPECT_EQ(r.count("readraw: reloading pattern 5"), 1);
    EXPECT_EQ(r.count("readraw: loading pattern 8"), 1);
}

TEST(Beatloom, AttacksBeyondALinesCountNeverFire)
{
    // Four attacks 125 samples apart; slotampsfull and a reloading readraw
    // then enter one attack each. The rest of the old lists stays in memory
    // but only the attack in use plays.
    const int n = 1200;
    vt::Patch p;
    p.sample_rate = 1000;
    const int a = p.obj("beatloom~ 120 1");
    const int b = p.obj("beatloom~ 120 1");
    for (int x : {a, b})
        p.message(-1, x, "store 0 1 0 1 4 1 1 1 1 1 1 1 1");
    p.message(-1, a, "slotampsfull 0 0 1 1 1");
    p.message(-1, b, "readraw 0 1 0 1 0.5 1 0.5");
    p.record(a, 0, "full", n);
    p.record(b, 0, "raw", n);
    const vt::Result r = vt::run(p, n / 64 + 2);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(events_of(r.array("full")), (events{{0, 1}, {500, 1}, {1000, 1}}));
    EXPECT_EQ(events_of(r.array("raw")), (events{{250, 0.5}, {750, 0.5}}));
}

TEST(Beatloom, AFullLineIsMatchedToItsEndAndNoFurther)
{
    // 1024 Hz, 120 BPM: a beat of 512 samples holds 512 attacks, one per
    // sample, in the last slot of the last pattern; the second beat is a rest.
    std::string store = "store 1023 2 1 1 512 " + repeated("1", 512) + " " + repeated("2", 512) + " 1 1 0";
    const int n = 2048;
    Rig rig("120 2", 2, 1024);
    rig.at(-1, store);
    rig.record(n);
    const vt::Result r = rig.run(n);
    ASSERT_TRUE(r.ok()) << r.report();
    floats expected(n, 0.0f);
    for (int j = 0; j < n; ++j)
        if (j % 1024 < 512)
            expected[j] = 1;
    EXPECT_EQ(r.array("amp1"), expected);
    EXPECT_EQ(r.array("inc1"), held(n, {{0, 2}}));
}

TEST(Beatloom, ALineKeepsAtMost512AttacksAndTheMessageStaysAligned)
{
    vt::Patch p;
    const int bl = p.obj("beatloom~ 120 2");
    std::string incs;
    for (int i = 0; i < 600; ++i)
        incs += " " + std::to_string(i);
    std::string triples;
    for (int i = 0; i < 520; ++i)
        triples += " 1 " + std::to_string(i) + " 0";
    p.message(0, bl, "store 0 1 0 1 600 " + repeated("1", 600) + incs + " 1 1 1 1 7");
    p.message(0, bl, "show 0");
    p.message(0, bl, "readraw 1 1 0 520" + triples + " 1 1 0.5 3 0");
    p.message(0, bl, "show 1");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    const lines got = r.lines();
    EXPECT_EQ(r.count("beatloom~: slot 0 holds at most 512 attacks, 88 dropped"), 1);
    EXPECT_EQ(r.count("beatloom~: slot 0 holds at most 512 attacks, 8 dropped"), 1);
    EXPECT_EQ(r.count("there are 512 attacks"), 2);
    // The last attack kept: step 511 of 600 over 22050 samples, and increment 511.
    const float step = (1.0f / 600.0f) * 22050.0f;
    float time = 0;
    for (int i = 0; i < 511; ++i)
        time = time + step;
    EXPECT_EQ(r.count(number("amp: 1.000000, transp: 511.000000, trigger: %f", std::trunc(time))), 1);
    EXPECT_EQ(r.count("amp: 1.000000, transp: 511.000000, trigger: 0.000000"), 1);
    const lines tail0 = {"*** drum line for slot 1 ***", "there are 1 attacks",
                         "amp: 1.000000, transp: 7.000000, trigger: 0.000000"};
    const lines tail1 = {"*** drum line for slot 1 ***", "there are 1 attacks",
                         "amp: 0.500000, transp: 3.000000, trigger: 0.000000"};
    const auto reload = std::find(got.begin(), got.end(), "readraw: loading pattern 1");
    ASSERT_NE(reload, got.end());
    EXPECT_EQ(lines(reload - 3, reload), tail0);
    EXPECT_EQ(lines(got.end() - 3, got.end()), tail1);
}

TEST(Beatloom, ADumpOfFullLinesIsNeverCut)
{
    // Two full slots need 3 + 2 x (2 + 3 x 512) = 3079 atoms; the dump
    // reloads into a second object with the same printraw.
    vt::Patch p;
    const int bl = p.obj("beatloom~ 120 2");
    const int copy = p.obj("beatloom~ 120 2");
    const int trim = p.obj("list trim");
    const int length = p.obj("list length");
    p.connect(bl, 5, trim, 0);
    p.connect(trim, 0, copy, 0);
    p.connect(bl, 5, length, 0);
    p.print(length, 0, "atoms");
    std::string incs;
    for (int i = 0; i < 512; ++i)
        incs += " " + std::to_string(i % 7);
    const std::string amps = " " + repeated("0.5", 512);
    p.message(-1, bl, "store 0 1 0 1 512" + amps + incs + " 1 1 512" + amps + incs);
    p.message(0, bl, "listraw 0");
    p.message(1, bl, "printraw 0");
    p.message(2, copy, "printraw 0");
    const vt::Result r = vt::run(p, 3);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.printed("atoms"), lines{"3079"});
    lines got;
    for (const std::string &l : r.lines())
        if (l.rfind("atoms: ", 0) != 0)
            got.push_back(l);
    ASSERT_EQ(got.size(), 2u + 2 * 1027);
    EXPECT_EQ(lines(got.begin(), got.begin() + 2),
              (lines{"beatloom~: no patterns are stored", "readraw: loading pattern 0"}));
    const lines first(got.begin() + 2, got.begin() + 2 + 1027), second(got.begin() + 2 + 1027, got.end());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[0], "readraw 0 1.000000");
    EXPECT_EQ(first[514], "1 512");
}

TEST(Beatloom, CreationArgumentsAndTheirBounds)
{
    // Tempo shows in the second trigger of a two-step beat (half a beat);
    // the slot count in the outlets: the list outlet follows 2 x slots + 1.
    struct Case {
        std::string args;
        int slots;
        float half_beat;  // samples
    };
    const Case cases[] = {
        {"", 8, 11025},        {"90", 8, 14700},   {"120 0", 1, 11025}, {"120 -5", 1, 11025},
        {"7000 1", 1, 22050},  {"-3 1", 1, 22050}, {"x 2", 2, 22050},   {"120 3.9", 3, 11025},
        {"6666 64", 64, 198}, // 60 / 6666 x 44100 / 2 = 198.47
    };
    for (const Case &c : cases) {
        vt::Patch p;
        const int bl = p.obj("beatloom~ " + c.args);
        const int trim = p.obj("list trim");
        p.connect(bl, 2 * c.slots + 1, trim, 0);
        p.print(trim, 0, "dump");
        p.message(0, bl, "store 0 1 0 1 2 1 1 1 1");
        p.message(0, bl, "show 0");
        p.message(0, bl, "listraw");
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << c.args << "\n" << r.report();
        const lines expected = {"beatloom~: no patterns are stored", "showing pattern 0",
                                "*** drum line for slot 0 ***", "there are 2 attacks",
                                "amp: 1.000000, transp: 1.000000, trigger: 0.000000",
                                number("amp: 1.000000, transp: 1.000000, trigger: %f", c.half_beat)};
        lines got = r.lines();
        std::vector<std::string> dumps = r.printed("dump");
        got.erase(std::remove_if(got.begin(), got.end(), [](const std::string &l) { return l.rfind("dump: ", 0) == 0; }),
                  got.end());
        EXPECT_EQ(got, expected) << c.args;
        ASSERT_EQ(dumps.size(), 1u) << c.args;
        EXPECT_EQ(dumps[0].substr(0, 18), "readraw 0 1 0 2 1 ") << c.args;
    }
    // Beyond 64 slots (1024 drum lines each) the object is refused.
    vt::Patch p;
    p.obj("beatloom~ 120 65");
    p.obj("beatloom~ 120 1e30");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"error: beatloom~: 65 slots requested, the maximum is 64",
                                "verbose(0): beatloom~ 120 65", "verbose(1): ... couldn't create",
                                "error: beatloom~: 2147483647 slots requested, the maximum is 64",
                                "verbose(0): beatloom~ 120 1e+30", "verbose(1): ... couldn't create"}));
}

TEST(Beatloom, TimesBeyondTheIntRangePlayWithoutFault)
{
    // A trigger at INT_MAX samples, then a tempo that sends that trigger to
    // infinity and the position far beyond the int range: playback compares
    // saturated integer parts, so the second attack fires at once (192).
    const int n = 640;
    Rig rig("120 1", 1);
    rig.at(-1, "store 0 1e30 0 1e30 2 1 1 2 3");
    rig.at(3, "tempo 1e-30");
    rig.at(5, "show 0");
    rig.record(n);
    const vt::Result r = rig.run(n);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(events_of(r.array("amp0")), (events{{0, 1}, {192, 1}}));
    EXPECT_EQ(r.lines(), shown(0, {{0, {{1, 2, 0}, {1, 3, INFINITY}}}}));
}
