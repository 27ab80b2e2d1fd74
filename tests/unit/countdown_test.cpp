// The click countdown with fractional carry: worked click positions, the
// skipping run against a plain per-sample model, sync restarts and hostile
// states.
#include "countdown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using vantorel::countdown_run;
using vantorel::countdown_run_synced;
using ints = std::vector<int>;

// The per-sample rule, stepped one sample at a time: the model of both runs.
double stepped(double c, double period, const float *sync, int n, ints &clicks, int offset)
{
    for (int j = 0; j < n; ++j) {
        if (sync && sync[j] != 0.0f)
            c = 1.0;
        const double d = c;
        c = d - 1.0;
        if (d <= 1.0) {
            clicks.push_back(offset + j);
            c += period;
        }
    }
    return c;
}

// Runs `blocks` blocks of n samples through countdown_run; returns the clicks.
ints run_blocks(double c, double period, int blocks, int n, double *end = nullptr)
{
    ints clicks;
    for (int b = 0; b < blocks; ++b)
        c = countdown_run(c, period, n, [&](int j) { clicks.push_back(b * n + j); });
    if (end)
        *end = c;
    return clicks;
}

}  // namespace

TEST(Countdown, FractionalPeriodsCarryTheirRemainder)
{
    struct Case {
        double c, period;
        int n;
        ints clicks;
    };
    const Case cases[] = {
        // A 2.5-sample period started now: 0, 2.5, 5, 7.5 ..., each click at the
        // first sample at or after its time.
        {1.0, 2.5, 14, {0, 3, 5, 8, 10, 13}},
        {1.0, 4.0, 13, {0, 4, 8, 12}},
        {1.0, 1.0, 4, {0, 1, 2, 3}},
        {1.0, 0.5, 3, {0, 1, 2}},   // at most one click per sample
        {3.0, 4.0, 12, {2, 6, 10}},  // two samples to go, plus one
        {1.5, 3.0, 8, {1, 4, 7}},    // half a sample to go: the click falls on the next sample
        {0.0, 3.0, 8, {0, 2, 5}},    // an overdue stream clicks at once and carries its lateness
        {1.0, -2.0, 4, {0, 1, 2, 3}},  // a negative period clicks every sample
    };
    for (const Case &c : cases) {
        ints clicks;
        countdown_run(c.c, c.period, c.n, [&](int j) { clicks.push_back(j); });
        EXPECT_EQ(clicks, c.clicks) << c.c << " / " << c.period;
    }
    // Over a long run a fractional period keeps its mean exactly: 1000 clicks
    // of 2.5 samples span 2497.5 samples, starting at 0.
    const ints long_run = run_blocks(1.0, 2.5, 40, 64);
    ASSERT_GE(long_run.size(), 1000u);
    EXPECT_EQ(long_run[999], 2498);  // ceil(999 * 2.5)
}

TEST(Countdown, SkippingMatchesSteppingEverySample)
{
    std::mt19937 g(11);
    std::uniform_real_distribution<double> periods(0.3, 300.0);
    std::uniform_int_distribution<int> blocks(1, 200);
    for (int trial = 0; trial < 300; ++trial) {
        const double period = trial % 10 == 0 ? std::floor(periods(g)) : periods(g);
        double fast = 1.0, slow = 1.0;
        ints fast_clicks, slow_clicks;
        int offset = 0;
        for (int b = 0; b < 20; ++b) {
            const int n = blocks(g);
            fast = countdown_run(fast, period, n, [&](int j) { fast_clicks.push_back(offset + j); });
            slow = stepped(slow, period, nullptr, n, slow_clicks, offset);
            offset += n;
            ASSERT_EQ(fast, slow) << "period " << period << " block " << b;  // bit for bit
        }
        ASSERT_EQ(fast_clicks, slow_clicks) << "period " << period;
    }
}

TEST(Countdown, SyncRestartsTheStreamAtItsSample)
{
    // Period 4 from c = 1; sync clicks at 6 and 7 restart it there.
    std::vector<float> sync(16, 0.0f);
    sync[6] = 1.0f;
    sync[7] = -0.5f;
    ints clicks;
    const double c = countdown_run_synced(1.0, 4.0, sync.data(), 16, [&](int j) { clicks.push_back(j); });
    EXPECT_EQ(clicks, (ints{0, 4, 6, 7, 11, 15}));
    ints model;
    EXPECT_EQ(c, stepped(1.0, 4.0, sync.data(), 16, model, 0));
    EXPECT_EQ(model, clicks);

    // Random sync patterns against the model, fractional periods.
    std::mt19937 g(3);
    std::bernoulli_distribution click(0.02);
    for (int trial = 0; trial < 100; ++trial) {
        std::vector<float> s(256);
        for (float &v : s)
            v = click(g) ? 1.0f : 0.0f;
        const double period = 1.0 + trial * 0.37;
        ints got, want;
        const double a = countdown_run_synced(1.0 + trial, period, s.data(), 256, [&](int j) { got.push_back(j); });
        const double b = stepped(1.0 + trial, period, s.data(), 256, want, 0);
        ASSERT_EQ(got, want) << trial;
        ASSERT_EQ(a, b) << trial;
    }
}

TEST(Countdown, HostileStatesStayBoundedAndSilent)
{
    struct Case {
        double c, period;
        int expected_clicks;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1e300, 4.0, 0},  // beyond 2^53: stepped, never reaching a click
        {inf, 4.0, 0},
        {nan, 4.0, 0},
        {1.0, nan, 1},    // the click, then a NaN countdown
        {1.0, inf, 1},
        {1.0, 1e300, 1},
    };
    for (const Case &c : cases) {
        double end = 0.0;
        const ints clicks = run_blocks(c.c, c.period, 4, 4096, &end);
        EXPECT_EQ(static_cast<int>(clicks.size()), c.expected_clicks) << c.c << " / " << c.period;
    }
    // Just below 2^53 the skip still lands exactly.
    double end = 0.0;
    const ints clicks = run_blocks(vantorel::countdown_exact_limit - 1.0, 4.0, 1, 64, &end);
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(end, vantorel::countdown_exact_limit - 65.0);
}
