// channel~ in the real host: the input sample at the index, held over the
// block; indices outside the block give zeros.
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;

constexpr int n = 256;  // four blocks

// A ramp 1, 2, 3, ... into `object`, with `messages` at load, recorded.
vt::Result ramp_through(const std::string &object, const std::vector<std::string> &messages = {})
{
    vt::Patch p;
    const int x = p.obj(object);
    floats ramp(n);
    for (int i = 0; i < n; ++i)
        ramp[i] = static_cast<float>(i + 1);
    p.connect(p.signal(ramp), 0, x, 0);
    for (const std::string &m : messages)
        p.message(-1, x, m);
    p.record(x, 0, "out", n);
    return vt::run(p, n / 64);
}

// Every sample of block b is ramp sample 64 b + index.
floats held(int index)
{
    floats v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<float>(i / 64 * 64 + index + 1);
    return v;
}

}  // namespace

TEST(Channel, HoldsTheSampleAtTheIndexOverTheBlock)
{
    struct Case {
        const char *object;
        std::vector<std::string> messages;
        int index;  // -1: outside the block, zeros
    };
    const Case cases[] = {
        {"channel~ 5", {}, 5},
        {"channel~", {}, 0},
        {"channel~ 63.9", {}, 63},
        {"channel~ 5", {"channel -1"}, 5},
        {"channel~ 5", {"channel 12.7"}, 12},
        {"channel~ 5", {"channel 64"}, -1},
        {"channel~ 5", {"channel 1e30"}, -1},
        {"channel~ -2", {}, -1},
        {"channel~ 1e30", {}, -1},
        {"channel~ -1e30", {}, -1},
        {"channel~ -2", {"channel 3"}, 3},
    };
    for (const Case &c : cases) {
        std::string what = c.object;
        for (const std::string &m : c.messages)
            what += "; " + m;
        const vt::Result r = ramp_through(c.object, c.messages);
        ASSERT_TRUE(r.ok()) << what << r.report();
        EXPECT_EQ(r.array("out"), c.index < 0 ? floats(n, 0.0f) : held(c.index)) << what;
        EXPECT_EQ(r.lines(), std::vector<std::string>{}) << what;
    }
}
