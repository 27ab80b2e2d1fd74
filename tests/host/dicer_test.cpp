// dicer~ in the real host: the rate and range of its random clicks, and the
// exact draws of the C runtime's generator that its creation seeds with the
// time (the test finds that second among the few the run can have seen).
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;

struct Settings {
    float minimum, maximum, odds;
};

// The object's draws after srand(seed): one per sample, a second one per
// fired sample, each divided by RAND_MAX + 1 in double.
floats model(unsigned seed, Settings s, int n)
{
    std::srand(seed);
    floats out(n, 0.0f);
    const float span = s.maximum - s.minimum;
    for (int i = 0; i < n; ++i) {
        if (static_cast<double>(s.odds) > std::rand() / (static_cast<double>(RAND_MAX) + 1.0)) {
            const float u = static_cast<float>(std::rand() / (static_cast<double>(RAND_MAX) + 1.0));
            out[i] = u * span + s.minimum;
        }
    }
    return out;
}

struct Draws {
    floats out;
    bool seeded = false;  // equal to the model for a seed of the run's seconds
};

// One dicer~ made with `arguments`, `messages` at load, recorded for n samples.
Draws run_dicer(const std::string &arguments, const std::vector<std::string> &messages, int n, Settings s)
{
    vt::Patch p;
    const int dicer = p.obj("dicer~ " + arguments);
    for (const std::string &m : messages)
        p.message(-1, dicer, m);
    p.record(dicer, 0, "out", n);
    const std::time_t from = std::time(nullptr);
    const vt::Result r = vt::run(p, n / 64 + 1);
    const std::time_t to = std::time(nullptr);
    EXPECT_TRUE(r.ok()) << r.report();
    EXPECT_TRUE(r.lines().empty()) << r.report();
    Draws run{r.ok() ? r.array("out") : floats(n, 0.0f)};
    for (std::time_t t = from; t <= to && !run.seeded; ++t)
        run.seeded = run.out == model(static_cast<unsigned>(t), s, n);
    return run;
}

int fired(const floats &v) { return static_cast<int>(std::count_if(v.begin(), v.end(), [](float x) { return x != 0.0f; })); }

}  // namespace

TEST(Dicer, FiresAtTheOddsWithValuesInTheRange)
{
    const int n = 8192;
    const Draws run = run_dicer("1 2 0.5", {}, n, {1, 2, 0.5f});
    EXPECT_TRUE(run.seeded);
    const int count = fired(run.out);
    EXPECT_NEAR(count / static_cast<double>(n), 0.5, 0.03);
    double sum = 0.0;
    for (float v : run.out) {
        if (v == 0.0f)
            continue;
        EXPECT_GE(v, 1.0f);
        EXPECT_LE(v, 2.0f);
        sum += v;
    }
    EXPECT_NEAR(sum / count, 1.5, 0.03);  // a draw divided as integers would give 1.0 every time
}

TEST(Dicer, OddsRangeAndMuteFromMessages)
{
    const int n = 1024;
    struct Case {
        const char *what;
        std::string arguments;
        std::vector<std::string> messages;
        Settings settings;
        int want_fired;  // -1: only the model decides
    };
    const Case cases[] = {
        {"no arguments: odds 0", "", {}, {0, 0, 0}, 0},
        {"odds 1 fires at every sample", "1 2 1", {}, {1, 2, 1}, n},
        {"odds above 1 as well", "1 2 7", {}, {1, 2, 7}, n},
        {"a reversed range from messages", "", {"min -1", "max -2", "odds 1"}, {-1, -2, 1}, n},
        {"odds 0.25 from a message", "3 4 0.9", {"odds 0.25"}, {3, 4, 0.25f}, -1},
        {"mute 0.5 truncates to 0", "1 2 1", {"mute 0.5"}, {1, 2, 1}, n},
    };
    for (const Case &c : cases) {
        const Draws run = run_dicer(c.arguments, c.messages, n, c.settings);
        EXPECT_TRUE(run.seeded) << c.what;
        if (c.want_fired >= 0) {
            EXPECT_EQ(fired(run.out), c.want_fired) << c.what;
        }
        const float lo = std::min(c.settings.minimum, c.settings.maximum);
        const float hi = std::max(c.settings.minimum, c.settings.maximum);
        for (float v : run.out) {
            if (v != 0.0f) {
                ASSERT_TRUE(v >= lo && v <= hi) << c.what << ": " << v;
            }
        }
    }
}

TEST(Dicer, MuteWritesZeros)
{
    for (const char *mute : {"mute 1", "mute -3", "mute 1e30"}) {
        vt::Patch p;
        const int dicer = p.obj("dicer~ 1 2 1");
        p.message(-1, dicer, mute);
        p.message(2, dicer, "mute 0");  // fires again from block 3 on
        p.record(dicer, 0, "out", 256);
        const vt::Result r = vt::run(p, 4);
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &out = r.array("out");
        EXPECT_EQ(floats(out.begin(), out.begin() + 128), floats(128, 0.0f)) << mute;
        EXPECT_EQ(fired(floats(out.begin() + 128, out.end())), 128) << mute;
    }
}
