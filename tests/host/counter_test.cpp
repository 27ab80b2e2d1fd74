// counter~ in the real host: the count at every click, its wrap in both
// directions, the creation clamps and the messages that are ignored.
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;

// Clicks every 4 samples (value 1, or -0.25 to show that any value counts)
// into a counter~ made with `arguments`; `messages` (tick, text) in between.
// Returns the click outputs in order; ticks are 64 samples, 16 clicks each.
struct Rig {
    vt::Patch p;
    int counter = -1;
    int ticks;
    explicit Rig(const std::string &arguments, int ticks_ = 1) : ticks(ticks_)
    {
        counter = p.obj("counter~ " + arguments);
        floats train(64 * ticks, 0.0f);
        for (size_t i = 0; i < train.size(); i += 4)
            train[i] = (i / 4) % 2 ? -0.25f : 1.0f;
        p.connect(p.signal(train), 0, counter, 0);
        p.record(counter, 0, "out", 64 * ticks);
    }
    floats counts() const
    {
        const vt::Result r = vt::run(p, ticks + 1);
        EXPECT_TRUE(r.ok()) << r.report();
        EXPECT_TRUE(r.lines().empty()) << r.report();
        floats got;
        const floats &out = r.array("out");
        for (size_t i = 0; i < out.size(); ++i) {
            if (i % 4 == 0)
                got.push_back(out[i]);
            else if (out[i] != 0.0f)
                got.push_back(-1000.0f);  // a value between clicks shows as a stray count
        }
        return got;
    }
};

floats seq(std::initializer_list<float> v) { return floats(v); }

floats cycle(std::initializer_list<float> period, size_t n)
{
    floats p(period), out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(p[i % p.size()]);
    return out;
}

}  // namespace

TEST(Counter, CountsAndWrapsFromCreationArguments)
{
    struct Case {
        std::string arguments;
        floats want;  // the 16 clicks of one block
    };
    const Case cases[] = {
        {"", cycle({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 16)},
        {"3 5", cycle({3, 4, 5}, 16)},
        {"20 5", floats(16, 20.0f)},  // minimum 20, maximum 10: every click wraps to 20
        {"-3 4", cycle({1, 2, 3, 4}, 16)},
        {"1.9 3.9", cycle({1, 2, 3}, 16)},  // truncated; a minimum below 2 is 1
        {"foo 5", cycle({1, 2, 3, 4, 5}, 16)},  // a symbol leaves the preset minimum
        {"2 foo", cycle({2, 3, 4, 5, 6, 7, 8, 9, 10}, 16)},
        {"4 4", cycle({4, 5, 6, 7, 8, 9, 10}, 16)},  // a maximum not above the minimum is 10
    };
    for (const Case &c : cases)
        EXPECT_EQ(Rig(c.arguments).counts(), c.want) << "counter~ " << c.arguments;
}

TEST(Counter, DirectionAndSetnext)
{
    struct Case {
        const char *what;
        std::string arguments;
        std::vector<std::string> messages;  // at load
        floats want;
    };
    const Case cases[] = {
        {"counting down wraps from the minimum to the maximum", "", {"setnext 3", "direction -1"},
         seq({3, 2, 1, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 10, 9, 8})},
        {"counter~ 20 5 counting down", "20 5", {"direction -1"}, seq({20, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10})},
        {"setnext 7", "", {"setnext 7"}, cycle({7, 8, 9, 10, 1, 2, 3, 4, 5, 6}, 16)},
        {"setnext 7.9 truncates", "", {"setnext 7.9"}, cycle({7, 8, 9, 10, 1, 2, 3, 4, 5, 6}, 16)},
        {"setnext 11 is ignored", "", {"setnext 11"}, cycle({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 16)},
        {"setnext 0.5 is ignored", "", {"setnext 0.5"}, cycle({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 16)},
        {"direction 2, 0 and -0.5 are ignored", "", {"direction 2", "direction 0", "direction -0.5"},
         cycle({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 16)},
        {"minmax 5 3 and 0 4 are ignored", "", {"minmax 5 3", "minmax 0 4", "minmax 4 4"},
         cycle({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 16)},
        {"minmax does not move the count", "", {"minmax 3 4"}, seq({1, 2, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4})},
        {"a count above a new maximum climbs until it wraps", "", {"setnext 9", "minmax 2 4"},
         seq({9, 2, 3, 4, 2, 3, 4, 2, 3, 4, 2, 3, 4, 2, 3, 4})},
        {"a count above a new maximum counting down", "", {"setnext 9", "minmax 2 4", "direction -1"},
         seq({9, 8, 7, 6, 5, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3})},
    };
    for (const Case &c : cases) {
        Rig rig(c.arguments);
        for (const std::string &m : c.messages)
            rig.p.message(-1, rig.counter, m);
        EXPECT_EQ(rig.counts(), c.want) << c.what;
    }
}

TEST(Counter, CountsStayWithinTheIntRange)
{
    // Float arguments beyond the int range saturate; the wrap at INT_MAX is
    // tested before the step, so the count never overflows.
    const float top = 2147483648.0f;  // INT_MAX as a float
    struct Case {
        const char *what;
        std::string arguments;
        std::vector<std::string> messages;
        floats want;  // the first clicks
    };
    const Case cases[] = {
        {"counter~ 1e30", "1e30", {}, seq({top, top, top})},  // minimum INT_MAX, maximum 10
        {"counter~ 1e30 counting down", "1e30", {"direction -1"}, seq({top, 10, 10})},
        {"minmax 1 3e9, setnext at the top", "", {"minmax 1 3e9", "setnext 2147483647"}, seq({top, 1, 2})},
        {"minmax 1 3e9 counting down from 1", "", {"minmax 1 3e9", "direction -1"}, seq({1, top, top})},
        {"counter~ -1e30 1e30", "-1e30 1e30", {"setnext 2147483647"}, seq({top, 1, 2})},
    };
    for (const Case &c : cases) {
        Rig rig(c.arguments);
        for (const std::string &m : c.messages)
            rig.p.message(-1, rig.counter, m);
        const floats got = rig.counts();
        ASSERT_GE(got.size(), c.want.size()) << c.what;
        EXPECT_EQ(floats(got.begin(), got.begin() + static_cast<long>(c.want.size())), c.want) << c.what;
    }
}

TEST(Counter, TheCountCarriesAcrossBlocks)
{
    Rig rig("", 3);
    rig.p.message(1, rig.counter, "direction -1");  // between blocks 1 and 2: 16 clicks counted up
    floats want = cycle({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 16);
    // The 17th click outputs 7 (16 counted: the next is 7) then counts down.
    for (float v : cycle({7, 6, 5, 4, 3, 2, 1, 10, 9, 8}, 32))
        want.push_back(v);
    EXPECT_EQ(rig.counts(), want);
}
