// Readers of the drum-line notation: groups (with and without increments),
// the even grid and dump triples, on atom lists built here; their bounds on
// the argument count and the line's capacity; and the snap that brings a
// dumped whole trigger back exactly.
#include "drumline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

t_symbol word{const_cast<char *>("x"), nullptr, nullptr};

// An atom list of floats; NaN stands for a symbol atom.
struct Atoms {
    std::vector<t_atom> atoms;
    Atoms(const std::vector<float> &values)
    {
        for (float v : values) {
            t_atom a;
            if (std::isnan(v))
                SETSYMBOL(&a, &word);
            else
                SETFLOAT(&a, v);
            atoms.push_back(a);
        }
    }
    int argc() const { return static_cast<int>(atoms.size()); }
    const t_atom *argv() const { return atoms.data(); }
};

const float symbol = NAN;

struct Attack {
    float trigger, increment, amplitude;
    bool operator==(const Attack &o) const
    {
        return trigger == o.trigger && increment == o.increment && amplitude == o.amplitude;
    }
};
using attacks = std::vector<Attack>;

std::ostream &operator<<(std::ostream &s, const Attack &a)
{
    return s << "(" << a.trigger << ", " << a.increment << ", " << a.amplitude << ")";
}

// A line's attack list, prefilled with a marker so that unwritten records show.
struct Line {
    t_attack list[max_attacks + 1];
    Line()
    {
        for (t_attack &a : list)
            a = {-7, -7, -7};
    }
    attacks first(int n) const
    {
        attacks out;
        for (int i = 0; i < n; ++i)
            out.push_back({list[i].trigger, list[i].increment, list[i].amplitude});
        return out;
    }
};

}  // namespace

TEST(Drumline, GroupsOfTheWorkedExample)
{
    // Slot 0 of pattern 3 at 120 BPM and 44100 Hz (22050 samples a beat), then slot 1.
    const Atoms a({3, 4, 0, 2, 4, 1, 0, 0.5, 1, 1, 1.5, 2, 2, 2, 1, 0, 1, 1, 4, 3, 1, 0.5, 0.25, 1, 1, 1});
    Line line;
    t_lineread r = notation_groups(a.argc(), a.argv(), 3, 4, 22050, true, line.list);
    EXPECT_EQ(r.next, 17);
    EXPECT_EQ(r.count, 4);
    EXPECT_EQ(r.dropped, 0);
    EXPECT_EQ(line.first(5), (attacks{{0, 1, 1}, {22050, 1.5, 0.5}, {33075, 2, 1}, {44100, 1, 1}, {-7, -7, -7}}));
    r = notation_groups(a.argc(), a.argv(), 18, 4, 22050, true, line.list);
    EXPECT_EQ(r.next, a.argc());
    EXPECT_EQ(r.count, 3);
    // (4 / 3) x 22050 rounds to 29400 in single precision.
    EXPECT_EQ(line.first(3), (attacks{{0, 1, 1}, {29400, 1, 0.5}, {58800, 1, 0.25}}));
}

TEST(Drumline, GroupEdgeCases)
{
    struct Case {
        const char *what;
        std::vector<float> args;  // one slot's groups, read from index 0
        float beats, beat;
        bool increments;
        int next;
        attacks expected;
    };
    const Case cases[] = {
        {"a group of rests advances time and reads no increment", {1, 2, 0, 0, 1, 1, 5, 7}, 2, 100, true, 8,
         {{100, 7, 5}}},
        {"2.5 steps read 3 amplitudes, d / 2.5 beats apart", {1, 2.5, 1, 1, 1, 4, 5, 6, 99}, 1, 100, true, 8,
         {{0, 4, 1}, {40, 5, 1}, {80, 6, 1}}},
        {"0 steps: no amplitudes, no time, but the duration counts", {1, 0, 1, 1, 3, 9}, 2, 100, true, 6,
         {{0, 9, 3}}},
        {"negative steps likewise", {1, -4, 1, 1, 3, 9}, 2, 100, true, 6, {{0, 9, 3}}},
        {"a symbol reads as 0: a rest", {2, 2, symbol, 1, 8}, 2, 10, true, 5, {{10, 8, 1}}},
        {"the fraction of a step stays in time, only the trigger is truncated", {1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         2, 10, true, 12, {{0, 1, 1}, {3, 1, 1}, {6, 1, 1}, {10, 1, 1}}},
        {"without increments every attack gets 1.0", {4, 4, 1, 0, 2, 3, 7}, 4, 10, false, 6,
         {{0, 1, 1}, {20, 1, 2}, {30, 1, 3}}},
        {"increments the message lacks stay 1.0", {4, 2, 1, 2, 5}, 4, 10, true, 5, {{0, 5, 1}, {20, 1, 2}}},
        {"amplitudes the message lacks end it", {4, 4, 1, 0}, 4, 10, true, 4, {{0, 1, 1}}},
        {"durations short of the beats end with the arguments", {1, 1, 1, 2, 1, 1, 1, 3}, 4, 10, true, 8,
         {{0, 2, 1}, {10, 3, 1}}},
        {"a huge step count ends with the arguments", {1, 1e30f, 1, 1, 1}, 4, 10, true, 5,
         {{0, 1, 1}, {0, 1, 1}, {0, 1, 1}}},
        {"negative durations never end the line before the arguments", {-1, 1, 1, 2, -1, 1, 1, 3}, 1, 10, true, 8,
         {{0, 2, 1}, {-10, 3, 1}}},
        {"a time beyond the int range saturates", {1e30f, 1, 1, 2, 1, 1, 1, 3}, 1e31f, 10, true, 8,
         {{0, 2, 1}, {2147483648.0f, 3, 1}}},
    };
    for (const Case &c : cases) {
        const Atoms a(c.args);
        Line line;
        const t_lineread r = notation_groups(a.argc(), a.argv(), 0, c.beats, c.beat, c.increments, line.list);
        EXPECT_EQ(r.next, c.next) << c.what;
        EXPECT_EQ(r.dropped, 0) << c.what;
        ASSERT_EQ(r.count, static_cast<int>(c.expected.size())) << c.what;
        EXPECT_EQ(line.first(r.count + 1), [&] {
            attacks e = c.expected;
            e.push_back({-7, -7, -7});
            return e;
        }()) << c.what;
    }
}

TEST(Drumline, ALineKeepsAtMost512AttacksAndReadsTheRest)
{
    // 600 attacks in one group of 600 steps, their 600 increments, then a second slot's group.
    std::vector<float> args = {1, 600};
    for (int i = 0; i < 600; ++i)
        args.push_back(1);
    for (int i = 0; i < 600; ++i)
        args.push_back(static_cast<float>(i));
    const int second = static_cast<int>(args.size());
    args.insert(args.end(), {5, 1, 1, 9, 33});  // slot 5: one beat, one step
    const Atoms a(args);
    Line line;
    t_lineread r = notation_groups(a.argc(), a.argv(), 0, 1, 600, true, line.list);
    EXPECT_EQ(r.next, second);
    EXPECT_EQ(r.count, max_attacks);
    EXPECT_EQ(r.dropped, 88);
    EXPECT_EQ(line.first(max_attacks).back(), (Attack{511, 511, 1}));
    EXPECT_EQ(line.list[max_attacks].trigger, -7) << "written past the line";
    // Read without a list (a slot out of range), the same arguments are consumed.
    r = notation_groups(a.argc(), a.argv(), 0, 1, 600, true, nullptr);
    EXPECT_EQ(r.next, second);
    EXPECT_EQ(r.count, max_attacks);
    r = notation_groups(a.argc(), a.argv(), second + 1, 1, 600, true, line.list);
    EXPECT_EQ(r.next, a.argc());
    EXPECT_EQ(line.first(2), (attacks{{0, 33, 9}, {1, 1, 1}}));
}

TEST(Drumline, GridSpreadsItsStepsOverThePattern)
{
    struct Case {
        std::vector<float> args;  // amplitudes, read from index 0
        float steps, beats;
        int next, dropped;
        attacks expected;
    };
    std::vector<float> many(700, 0.5f);
    attacks kept;
    for (int i = 0; i < 3; ++i)
        kept.push_back({static_cast<float>(i), 1, 0.5f});
    const Case cases[] = {
        {{1, 0, 0.5, 0}, 4, 2, 4, 0, {{0, 1, 1}, {100, 1, 0.5}}},  // 100 samples a beat: a step is 50
        {{1, 1, 1}, 2.5, 1, 3, 0, {{0, 1, 1}, {40, 1, 1}, {80, 1, 1}}},
        {{1, 1}, 0, 4, 0, 0, {}},
        {{1, 1}, -1, 4, 0, 0, {}},
        {{1, 1, 1}, 1e30f, 4, 3, 0, {{0, 1, 1}, {0, 1, 1}, {0, 1, 1}}},
        {many, 700, 7, 700, 188, kept},  // one sample a step
    };
    for (const Case &c : cases) {
        const Atoms a(c.args);
        Line line;
        const t_lineread r = notation_grid(a.argc(), a.argv(), 0, c.steps, c.beats, 100, line.list);
        EXPECT_EQ(r.next, c.next);
        EXPECT_EQ(r.dropped, c.dropped);
        EXPECT_EQ(r.count, static_cast<int>(c.expected.size()) + (c.dropped ? max_attacks - 3 : 0));
        EXPECT_EQ(line.first(static_cast<int>(c.expected.size())), c.expected);
    }
}

TEST(Drumline, TriplesReadOnlyWhatTheMessageHolds)
{
    // Two triples after index 0; the beat is 10 samples.
    const Atoms a({0, 1, 2, 0.5, 0.5, 3, 2.25, 7});
    struct Case {
        int count;
        int next;
        attacks expected;
    };
    const Case cases[] = {
        {2, 7, {{5, 2, 1}, {22.5, 3, 0.5}}},
        {1, 4, {{5, 2, 1}}},
        {0, 1, {}},
        {-3, 1, {}},
        {5, 8, {{5, 2, 1}, {22.5, 3, 0.5}}},  // beyond the message: its whole triples, then its end
        {2147483647, 8, {{5, 2, 1}, {22.5, 3, 0.5}}},
    };
    for (const Case &c : cases) {
        Line line;
        const t_lineread r = notation_triples(a.argc(), a.argv(), 1, c.count, 10, line.list);
        EXPECT_EQ(r.next, c.next) << c.count;
        EXPECT_EQ(r.dropped, 0);
        ASSERT_EQ(r.count, static_cast<int>(c.expected.size())) << c.count;
        EXPECT_EQ(line.first(r.count), c.expected) << c.count;
        EXPECT_EQ(line.list[r.count].trigger, -7) << c.count;
    }
    // 520 triples announced and given: 512 kept, all read.
    std::vector<float> big;
    for (int i = 0; i < 520; ++i)
        big.insert(big.end(), {1, 1, static_cast<float>(i)});
    const Atoms b(big);
    Line line;
    const t_lineread r = notation_triples(b.argc(), b.argv(), 0, 520, 1, line.list);
    EXPECT_EQ(r.next, b.argc());
    EXPECT_EQ(r.count, max_attacks);
    EXPECT_EQ(r.dropped, 8);
    EXPECT_EQ(line.list[max_attacks].trigger, -7);
}

TEST(Drumline, DumpedWholeTriggersComeBackExactly)
{
    // A dump writes trigger x (1 / beat) in single precision; reloading
    // multiplies by the beat again. Without the snap 29400 at 22050 samples
    // a beat comes back as 29399.998.
    const float beat = 0.5f * 44100.0f;
    const float dumped = 29400.0f * (1.0f / beat);
    EXPECT_NE(dumped * beat, 29400.0f);
    EXPECT_EQ(notation_trigger(dumped, beat), 29400.0f);

    const float tempos[] = {120, 130, 97.3f, 60, 1, 6666};
    const float rates[] = {44100, 48000, 96000, 1000};
    for (float tempo : tempos)
        for (float sr : rates) {
            const float tempo_factor = 60.0f / tempo;
            const float to_beats = 1.0f / (tempo_factor * sr);
            const float b = tempo_factor * sr;
            int wrong = 0;
            for (int t = 0; t < (1 << 21); t += (t < 100000 ? 1 : 7)) {
                const float trigger = static_cast<float>(t);
                wrong += notation_trigger(trigger * to_beats, b) != trigger;
            }
            EXPECT_EQ(wrong, 0) << tempo << " BPM, " << sr << " Hz";
        }
}

TEST(Drumline, TriggersWithARealFractionKeepIt)
{
    // Triggers that a tempo change made fractional, dumped and reloaded: they
    // stay off the whole samples and within the round trip's three roundings.
    const float b = (60.0f / 130.0f) * 44100.0f;
    const float to_beats = 1.0f / b;
    const float u = 120.0f / 130.0f;
    for (float whole : {22050.0f, 29400.0f, 33075.0f, 58800.0f, 1.0f, 7.0f}) {
        const float trigger = whole * u;
        ASSERT_NE(trigger, std::round(trigger));
        const float back = notation_trigger(trigger * to_beats, b);
        EXPECT_NE(back, std::round(back)) << trigger;
        const double ulp = static_cast<double>(std::nextafter(trigger, INFINITY)) - trigger;
        EXPECT_LE(std::fabs(static_cast<double>(back) - trigger), 3 * ulp) << trigger;
    }
    EXPECT_EQ(notation_trigger(2.5f, 3.0f), 7.5f);
    EXPECT_EQ(notation_trigger(0, 22050), 0.0f);
}
