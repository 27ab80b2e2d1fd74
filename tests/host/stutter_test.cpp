// stutter~ in the real host: passes of loops under the taper, echoes and new
// loops from the private generator, the length variation, the messages with
// their texts and bounds, and hostile loops. Each run is a fresh host, so the
// first stutter~ starts the private generator from state 0.
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

// Value k + 1 at frame k: no frame is 0.
floats ramp(int n)
{
    floats v(n);
    for (int k = 0; k < n; ++k)
        v[k] = static_cast<float>(k + 1);
    return v;
}

// The private generator, stepped as the object does.
struct Erand {
    int state = 0;
    float step()
    {
        state = (state * 106 + 1283) % 6075;
        return static_cast<float>(state) / 6075.0f;
    }
    bool negative() const { return state < 3037.5; }
};

float gain(int length, int taper, int c)
{
    float g = 1.0f;
    if (c > length - taper)
        g = static_cast<float>(length - c) / static_cast<float>(taper);
    else if (c < taper)
        g = static_cast<float>(c) / static_cast<float>(taper);
    return g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
}

// One pass of `length` samples read from frame `from` of `s` (beyond the end from frame 0).
void append_pass(floats &out, const floats &s, int from, int length, int taper = 88)
{
    int index = from;
    for (int j = 0; j < length; ++j) {
        float y;
        if (index >= 0 && index < static_cast<int>(s.size()))
            y = s[index++];
        else {
            y = s[0];
            index = 1;
        }
        out.push_back(y * gain(length, taper, length - j));
    }
}

struct Rig {
    vt::Patch p;
    int object = -1;
    Rig(const floats &snd, const std::string &args = "")
    {
        p.array("snd", snd);
        object = p.obj("stutter~ snd" + args);
    }
    void message(int tick, const std::string &text) { p.message(tick, object, text); }
    vt::Result run(int n)
    {
        p.record(object, 0, "out", n);
        return vt::run(p, (n + 63) / 64 + 1);
    }
};

floats head(const floats &v, size_t n) { return floats(v.begin(), v.begin() + std::min(n, v.size())); }

}  // namespace

TEST(Stutter, LockedDefaultsRepeatTheFirstLoopFromFrameZero)
{
    const floats s = ramp(5000);
    Rig rig(s);
    rig.message(-1, "lockme 1");
    rig.message(1, "show_loop");
    const vt::Result r = rig.run(3 * 2558);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{"start 0 samps 2558"});
    floats expected;
    for (int k = 0; k < 3; ++k)
        append_pass(expected, s, 0, 2558);
    EXPECT_EQ(expected[1], 2.0f / 88.0f);
    EXPECT_EQ(expected[88], 89.0f);
    EXPECT_EQ(expected[2557], 2558.0f / 88.0f);
    EXPECT_EQ(r.array("out"), expected);
}

TEST(Stutter, LengthVariationStepsUpOrDownByHalfTheLength)
{
    const floats s = ramp(20000);
    Rig rig(s, " 11 401");
    rig.message(-1, "lockme 1");
    rig.message(-1, "randomize_dur 0.5");
    const int lengths[] = {4117, 6175, 9262, 4631, 2315, 3472, 5208};
    floats expected;
    for (int length : lengths)
        append_pass(expected, s, 0, length);
    const vt::Result r = rig.run(static_cast<int>(expected.size()));
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), expected);

    // The lengths follow from the generator's states 3631, 3444, 1847, 2665, 4323, 3896.
    Erand e;
    int length = static_cast<int>(17199.0f * e.step() + 485.0f);
    std::vector<int> model{length};
    for (int k = 0; k < 6; ++k) {
        float d = static_cast<float>(length) * 0.5f;
        e.step();
        if (e.negative())
            d = -d;
        length = std::max(485, std::min(17684, static_cast<int>(static_cast<float>(length) + d)));
        model.push_back(length);
    }
    EXPECT_EQ(model, std::vector<int>(std::begin(lengths), std::end(lengths)));
}

TEST(Stutter, UnlockedTheFirstLoopEchoesThenANewLoopPlaysFromTheOldStartAndThenItsOwn)
{
    const int frames = 20000;
    const floats s = ramp(frames);
    Rig rig(s);
    const int n = 12 * 2558 + 2 * 8820;
    const vt::Result r = rig.run(n);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    int matches = 0;
    for (int k = 2; k <= 12; ++k) {
        Erand e;
        e.step();  // the first length
        floats expected;
        for (int pass = 0; pass < k; ++pass) {
            append_pass(expected, s, 0, 2558);
            e.step();  // the duration step of each pass end
        }
        const int length = static_cast<int>(7938.0f * e.step() + 882.0f);
        const int start = static_cast<int>(e.step() * static_cast<float>(frames - length));
        append_pass(expected, s, 0, length);
        append_pass(expected, s, start, length);
        if (head(out, expected.size()) == expected)
            ++matches;
    }
    EXPECT_EQ(matches, 1);
}

TEST(Stutter, ALoopBeyondTheEndContinuesFromFrameZero)
{
    // set_loop changes the loop for the following passes; the pass in
    // progress (2558 samples from frame 0) finishes with the new length's
    // taper. Its end moves the start back to F - L - 1 for the pass after.
    const floats s = ramp(1000);
    Rig rig(s);
    rig.message(-1, "lockme 1");
    rig.message(1, "set_loop 900 882");
    const vt::Result r = rig.run(2558 + 2 * 882);
    ASSERT_TRUE(r.ok()) << r.report();
    floats expected;
    append_pass(expected, s, 900, 882);
    append_pass(expected, s, 1000 - 882 - 1, 882);
    const floats &out = r.array("out");
    for (int j = 0; j < 2 * 882; ++j)
        ASSERT_EQ(out[2558 + j], expected[j]) << j;
    EXPECT_EQ(expected[100], 1.0f);  // frame 0 after frame 999
}

TEST(Stutter, MessagesPostTheirTextsAndKeepTheirBounds)
{
    Rig rig(ramp(44100));
    rig.message(-1, "lockme 1");
    rig.message(-1, "randomize_dur 1");
    rig.message(1, "max_looptime 10000");
    rig.message(1, "set_loop 0 20000");
    rig.message(1, "minmax_echo 3 5");
    rig.message(1, "min_echo 5");
    rig.message(1, "max_echo 3");
    rig.message(1, "max_echo 4");
    rig.message(1, "minmax_echo 5 3");
    rig.message(1, "min_echo 0");
    rig.message(1, "recall_loop 7");
    rig.message(1, "store_loop 1e9");
    rig.message(1, "recall_loop -5");
    rig.message(1, "set_loop");
    rig.message(1, "show_loop");
    // The pass in progress ends at 2558: +20000 is cut to 0.49 s.
    rig.message(40, "show_loop");
    const vt::Result r = rig.run(64 * 41);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"error: min echo must be less than max echo, and greater than zero",
                                "error: max echo must be greater than min echo", "error: bad inputs to minmax_echo",
                                "error: min echo must be less than max echo, and greater than zero",
                                "error: no loop stored at position 7!", "error: bindex 1000000000 out of range",
                                "error: bindex -5 out of range", "start 0 samps 20000", "start 0 samps 21609"}));
}

TEST(Stutter, ASecondArgumentMissingRepeatsTheFirst)
{
    Rig rig(ramp(5000));
    rig.message(1, "set_loop 300");
    rig.message(1, "show_loop");
    rig.message(1, "store_loop 2");
    rig.message(1, "set_loop 10 20");
    rig.message(1, "recall_loop 2");
    rig.message(1, "show_loop");
    const vt::Result r = rig.run(64 * 2);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"start 300 samps 300", "start 300 samps 300"}));
}

TEST(Stutter, ACutPassStaysSilentAndTheNextPassesTakeTheShortestLength)
{
    // 1024 samples into the first 2558-sample pass the loop becomes 10
    // samples: the rest of the pass has gain 0 (not (10 - c) / 88 < 0), then
    // passes of 882 from frame 0.
    const floats s = ramp(5000);
    Rig rig(s);
    rig.message(-1, "lockme 1");
    rig.message(16, "set_loop 0 10");
    const vt::Result r = rig.run(2558 + 2 * 882);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    for (int j = 1024; j < 2549; ++j)
        ASSERT_EQ(out[j], 0.0f) << j;
    // Its last 9 samples fade in under the new length: (10 - c) / 88 at countdown c.
    for (int j = 2549; j < 2558; ++j)
        EXPECT_EQ(out[j], static_cast<float>(j + 1) * (static_cast<float>(10 - (2558 - j)) / 88.0f)) << j;
    floats expected;
    append_pass(expected, s, 0, 882);
    append_pass(expected, s, 0, 882);
    EXPECT_EQ(floats(out.begin() + 2558, out.end()), expected);
}

TEST(Stutter, HostileLoopsStayFiniteWithinThePeak)
{
    struct Case {
        const char *args;
        std::vector<std::pair<int, std::string>> messages;
    };
    const Case cases[] = {
        {" -5 -5", {}},
        {"", {{1, "set_loop 0 -5"}, {1, "store_loop 1"}, {1, "recall_loop 1"}}},
        {"", {{-1, "lockme 1"}, {1, "set_loop 0 -5"}, {1, "store_loop 1"}, {1, "recall_loop 1"}}},
        {"", {{1, "min_looptime 1e10"}, {1, "taper 1e10"}, {2, "new_loop"}}},
        {"", {{1, "taper 0.001"}, {1, "randomize_start 1"}, {1, "randomize_dur 1"}, {-1, "lockme 1"}}},
        {"", {{1, "minmax_echo -1e30 1e30"}, {2, "new_loop"}, {3, "max_looptime 1e30"}, {4, "new_loop"}}},
        {" 1e30 -1e30 1e30", {{1, "set_loop 1e30 -1e30"}, {3, "set_loop -1e30 1e30"}}},
    };
    for (const Case &c : cases) {
        Rig rig(ramp(1000), c.args);
        for (const auto &[tick, text] : c.messages)
            rig.message(tick, text);
        const vt::Result r = rig.run(64 * 100);
        ASSERT_TRUE(r.ok()) << c.args << r.report();
        for (float y : r.array("out"))
            ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= 1000.0f) << c.args << " " << y;
    }
}

TEST(Stutter, MissingArrayIsReportedEveryBlockAndSilent)
{
    vt::Patch p;
    const int object = p.obj("stutter~ nothing");
    p.record(object, 0, "out", 128);
    const vt::Result r = vt::run(p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), floats(128, 0.0f));
    // The DSP start and every block attach again.
    EXPECT_EQ(r.count("error: stutter~: nothing: no such array"), r.count("stutter~ got invalid buffer"));
    EXPECT_GE(r.count("stutter~ got invalid buffer"), 3) << r.report();
}

TEST(Stutter, NoArrayNameNoObject)
{
    vt::Patch p;
    p.obj("stutter~");
    const vt::Result r = vt::run(p, 1);
    EXPECT_EQ(r.count("error: stutter~ requires a buffer name"), 1) << r.report();
}

TEST(Stutter, StartVariationMovesTheStartOfThePassAfterNext)
{
    // Locked, randomize_start 1: at every pass end the duration step, then p
    // and q; the start moves by p x L, down when q's state is in the lower half.
    const int frames = 5000;
    const floats s = ramp(frames);
    Rig rig(s);
    rig.message(-1, "lockme 1");
    rig.message(-1, "randomize_start 1");
    Erand e;
    e.step();  // the first length, 2558
    const int length = 2558;
    int start = 0;
    std::vector<int> froms;
    for (int pass = 0; pass < 5; ++pass) {
        froms.push_back(start);  // this pass reads from the start before its end moves it
        e.step();
        const float p = e.step();
        e.step();
        float offset = p * 1.0f * static_cast<float>(length);
        if (e.negative())
            offset = -offset;
        int next = static_cast<int>(static_cast<float>(start) + offset);
        if (next < 0)
            next = 0;
        if (next + length >= frames)
            next = frames - length - 1;
        if (pass == 0)
            froms.push_back(start);  // the second pass reads from the old start too
        start = next;
    }
    froms.resize(5);
    floats expected;
    for (int from : froms)
        append_pass(expected, s, from, length);
    const vt::Result r = rig.run(static_cast<int>(expected.size()));
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), expected);
    EXPECT_NE(froms[3], 0);
}
