// chainwalk~ in the real host: event times, the ramp, walks on deterministic
// and default chains against a model on the C runtime's generator, the texts,
// manual mode and the tempo edges.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

struct Rig {
    vt::Patch p;
    int walker = -1;
    int n;
    Rig(const std::string &arguments, int n_) : n(n_) { walker = p.obj("chainwalk~ " + arguments); }
    void send(int tick, const std::string &m) { p.message(tick, walker, m); }
    vt::Result run(bool ramp = true)
    {
        p.record(walker, 0, "value", n);
        if (ramp)
            p.record(walker, 1, "ramp", n);
        const vt::Result r = vt::run(p, n / 64 + 1);
        EXPECT_TRUE(r.ok()) << r.report();
        return r;
    }
};

// The values at each change of the value outlet, and where the changes fall.
struct Steps {
    floats values;
    std::vector<int> at;
};

Steps steps_of(const floats &v)
{
    Steps s{{v.empty() ? 0.0f : v[0]}, {0}};
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i] != v[i - 1]) {
            s.values.push_back(v[i]);
            s.at.push_back(static_cast<int>(i));
        }
    }
    return s;
}

const lines cycle_odds = {"event_odds 0 0 1 0 0", "event_odds 1 0 0 1 0", "event_odds 2 0 0 0 1",
                          "event_odds 3 1 0 0 0"};

}  // namespace

TEST(Chainwalk, EventsFallEveryEventSamplesWithTheRamp)
{
    // tempo 120, subdiv 4: 5512 samples per event (5512.5 truncated), the
    // first at 5511; the four-state cycle steps 300, 400, 500, 600, 300.
    const int n = 5511 + 3 * 5512 + 8;
    Rig rig("16", n);
    rig.send(-1, "tempo 120");
    rig.send(-1, "subdiv 4");
    for (const std::string &m : cycle_odds)
        rig.send(-1, m);
    const vt::Result r = rig.run();
    const Steps s = steps_of(r.array("value"));
    EXPECT_EQ(s.values, (floats{300, 400, 500, 600, 300}));
    EXPECT_EQ(s.at, (std::vector<int>{0, 5511, 5511 + 5512, 5511 + 2 * 5512, 5511 + 3 * 5512}));
    const float step = static_cast<float>(1.0 / 5512.0);
    const floats &ramp = r.array("ramp");
    for (int i = 0; i < n; ++i) {
        const int counter = i < 5511 ? i + 1 : (i - 5511) % 5512;
        ASSERT_EQ(ramp[i], static_cast<float>(counter) * step) << "sample " << i;
    }
    EXPECT_TRUE(r.lines().empty()) << r.report();
}

TEST(Chainwalk, TheDefaultChainWalksLikeTheModel)
{
    // 441 samples per event at subdiv 100; nothing in the run draws from the
    // C runtime's generator but the walk, which starts from its initial seed.
    const int events = 68;
    const int n = 441 * events;
    Rig rig("16", n);
    rig.send(-1, "subdiv 100");
    const vt::Result r = rig.run(false);
    const float chain[4][4] = {{0, 0.5f, 0.5f, 0}, {0.25f, 0.5f, 0, 0.25f}, {1, 0, 0, 0}, {0.33f, 0.33f, 0.34f, 0}};
    std::srand(1);
    int state = 0;
    floats want(n);
    for (int i = 0; i < n; ++i) {
        if ((i + 1) % 441 == 0) {
            float x = static_cast<float>(std::rand() % 32768) * (1.0f / 32768.0f);
            int next = 0;
            for (int k = 0; k < 4; ++k) {
                if (x < chain[state][k]) {
                    next = k;
                    break;
                }
                x -= chain[state][k];
            }
            state = next;
        }
        want[i] = 300.0f + 100.0f * static_cast<float>(state);
    }
    EXPECT_EQ(r.array("value"), want);
    const Steps s = steps_of(r.array("value"));
    for (size_t k = 1; k < s.values.size(); ++k) {
        if (s.values[k - 1] == 500.0f) {
            EXPECT_EQ(s.values[k], 300.0f) << "step " << k;
        }
    }
}

TEST(Chainwalk, OddsRowsLengthsAndTheirTexts)
{
    struct Case {
        const char *what;
        std::string arguments;
        lines messages;
        lines said;
        std::set<float> values;  // the values the walk may reach
        floats first;            // the first values, when fixed
    };
    const Case cases[] = {
        {"a row is normalised", "16", {"event_odds 0 1 1 0 0", "event_odds 1 1 0 0 0"}, {}, {300, 400}, {}},
        {"a zero row goes to state 0",
         "16",
         {"event_odds 0 0 1 0 0", "event_odds 1 0 0 0 0"},
         {"error: zero sum for odds - this is a very bad thing"},
         {300, 400},
         {300, 400, 300, 400, 300, 400}},
        {"set_length 2 keeps columns 0 and 1", "16", {"set_length 2"}, {}, {300, 400}, {}},
        {"wrong counts and states", "8",
         {"event_odds 0 1 1 0", "event_odds 4 1 0 0 0", "event_odds -1 1 0 0 0", "values 1 2 3", "set_length 0",
          "set_length 9", "set_length 8.5", "values 1 2 3 4 5"},
         {"error: there must be 5 values in this list", "error: attempt to set event outside range of 0 to 3",
          "error: attempt to set event outside range of 0 to 3", "error: there must be 4 values in this list",
          "error: 0 is an illegal length", "error: 9 is an illegal length", "error: 8 is an illegal length",
          "error: there must be 4 values in this list"},
         {300, 400, 500, 600},
         {}},
        {"values and a longer chain", "8", {"set_length 5", "values 1 2 3 4 5", "event_odds 4 0 0 0 0 1",
                                             "event_odds 0 0 0 0 0 1"}, {}, {1, 5}, {300, 5, 5, 5}},
        {"chainwalk~ 2 holds the default chain", "2", {"set_length 5", "set_length 4"},
         {"error: 5 is an illegal length"}, {300, 400, 500, 600}, {}},
        {"chainwalk~ 3 as well", "3", {}, {}, {300, 400, 500, 600}, {}},
    };
    for (const Case &c : cases) {
        Rig rig(c.arguments, 441 * 40);
        rig.send(-1, "subdiv 100");
        for (const std::string &m : c.messages)
            rig.send(-1, m);
        const vt::Result r = rig.run(false);
        EXPECT_EQ(r.lines(), c.said) << c.what;
        const Steps s = steps_of(r.array("value"));
        for (size_t k = 1; k < s.values.size(); ++k)
            EXPECT_EQ(c.values.count(s.values[k]), 1u) << c.what << ": " << s.values[k];
        if (!c.first.empty()) {
            floats held;
            const floats &v = r.array("value");
            for (size_t e = 0; e < c.first.size(); ++e)
                held.push_back(v[e * 441]);
            EXPECT_EQ(held, c.first) << c.what;
        }
    }
}

TEST(Chainwalk, CreationCapacityTexts)
{
    for (const char *arguments : {"", "0", "1", "300", "-5", "1e30"}) {
        vt::Patch p;
        p.obj(std::string("chainwalk~ ") + arguments);
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), lines{"error: maximum event length limited to 256, set to 16 here"}) << arguments;
    }
}

TEST(Chainwalk, ManualModeTakesOneBangPerBlock)
{
    // Four states in a cycle, manual from load: three bangs before block 2
    // make one event at its start; the ramp outlet is zeros throughout.
    const int n = 64 * 6;
    Rig rig("16", n);
    for (const std::string &m : cycle_odds)
        rig.send(-1, m);
    rig.send(-1, "manual_override 1");
    for (int k = 0; k < 3; ++k)
        rig.send(2, "bang");
    rig.send(4, "bang");
    const vt::Result r = rig.run();
    floats want(n, 300.0f);
    for (int i = 128; i < n; ++i)
        want[i] = i < 256 ? 400.0f : 500.0f;
    EXPECT_EQ(r.array("value"), want);
    EXPECT_EQ(r.array("ramp"), floats(n, 0.0f));
}

TEST(Chainwalk, ABangInAutomaticModeWaitsAndTheCounterGoesOn)
{
    // 441-sample events; a bang in automatic mode (block 1) is not taken;
    // manual over blocks 3 and 4 takes it at block 3; back in automatic mode
    // the counter goes on from where it stood (128 + 256 samples counted
    // before: the next event at 441 + 128 = 569... counted from block 5).
    const int n = 64 * 12;
    Rig rig("16", n);
    rig.send(-1, "subdiv 100");
    for (const std::string &m : cycle_odds)
        rig.send(-1, m);
    rig.send(1, "bang");
    rig.send(3, "manual_override 1");
    rig.send(5, "manual_override 0");
    const vt::Result r = rig.run();
    const Steps s = steps_of(r.array("value"));
    // Events: the bang at 192 (block 3); the counter stood at 192 after
    // blocks 0 ... 2 and resumes at 320: 441 - 192 = 249 samples later, at 568.
    EXPECT_EQ(s.values, (floats{300, 400, 500}));
    EXPECT_EQ(s.at, (std::vector<int>{0, 192, 568}));
}

TEST(Chainwalk, TempoEdgesKeepEventSamplesDefined)
{
    struct Case {
        std::string message;
        int changes;  // value changes over the run
    };
    const int n = 2048;
    const Case cases[] = {
        {"tempo 0", 0}, {"subdiv 0", 0}, {"tempo 1e-30", 0}, {"tempo -60", n - 1},
        {"subdiv -1e30", n - 1},  // a tiny negative count truncates to 0: an event at every sample
    };
    for (const Case &c : cases) {
        Rig rig("16", n);
        // A two-state cycle makes every event a change.
        rig.send(-1, "set_length 2");
        rig.send(-1, "event_odds 0 0 1");
        rig.send(-1, "event_odds 1 1 0");
        rig.send(-1, c.message);
        const vt::Result r = rig.run();
        EXPECT_TRUE(r.lines().empty()) << c.message << "\n" << r.report();
        EXPECT_EQ(static_cast<int>(steps_of(r.array("value")).at.size()) - 1, c.changes) << c.message;
    }
}
