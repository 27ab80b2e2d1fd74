// The harness's own timing and read-back, on the host's own objects.
#include "harness.h"

#include <gtest/gtest.h>

namespace {

// Index of the first non-zero sample, or -1.
int first_nonzero(const std::vector<float> &v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return static_cast<int>(i);
    // No expected onset is negative, so a recording that stays silent fails the comparison below.
    return -1;
}

}  // namespace

TEST(Harness, MessagesArriveBeforeTheirTickAtEveryRateAndBlockSize)
{
    struct Case {
        int rate, block, tick;
    };
    for (const Case c : {Case{44100, 64, 3}, Case{48000, 64, 2}, Case{1000, 64, 5}, Case{8000, 64, 1},
                         Case{44100, 256, 2}, Case{1000, 16, 3}, Case{44100, 16, 0}}) {
        vt::Patch p;
        p.sample_rate = c.rate;
        p.block_size = c.block;
        // The signal starts at zero, so the first non-zero sample marks where the message took
        // effect.
        const int level = p.obj("sig~ 0");
        p.record(level, 0, "out", 8 * std::max(c.block, 64));
        p.message(c.tick, level, "0.5");
        const vt::Result r = vt::run(p, 8);
        ASSERT_TRUE(r.ok()) << r.report();
        // A tick lasts one block but at least 64 samples: block 256 at tick 2 gives sample 512,
        // block 16 at tick 3 gives 192.
        EXPECT_EQ(first_nonzero(r.array("out")), c.tick * std::max(c.block, 64))
            << "rate " << c.rate << " block " << c.block;
    }
}

TEST(Harness, SignalsPlayFromTheFirstBlockAndArraysComeBackExactly)
{
    vt::Patch p;
    const std::vector<float> in = {1.0f, -0.5f, 3.14159274f, 1e-9f, 123456.789f};
    const int play = p.signal(in);
    // One sample more than the input holds, to show that the signal falls to zero after its end.
    p.record(play, 0, "out", 6);
    p.print(p.obj("loadbang"), 0, "said");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    std::vector<float> expected = in;
    expected.push_back(0.0f);
    EXPECT_EQ(r.array("out"), expected);
    EXPECT_EQ(r.printed("said"), std::vector<std::string>{"bang"});
}

TEST(Harness, AHungHostIsAFailure)
{
    vt::Patch p;
    // Nothing is connected to the right inlet that would stop the loop, so the bang never returns
    // and only the timeout ends the run.
    const int loop = p.obj("until");
    p.message(1, loop, "bang");
    vt::Options o;
    o.timeout_seconds = 2;
    const vt::Result r = vt::run(p, 4, o);
    EXPECT_TRUE(r.timed_out);
    // Other tests check only ok(), so a timeout has to make it false too.
    EXPECT_FALSE(r.ok());
}

TEST(Harness, SeveralArraysComeBackFromOneRun)
{
    vt::Patch p;
    p.record(p.obj("sig~ 1"), 0, "one", 4);
    p.record(p.obj("sig~ 2"), 0, "two", 4);
    p.array("kept", {5, 6});
    // Recorded arrays come back without a further call; one made with array() is requested here.
    p.dump("kept");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("one"), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(r.array("two"), (std::vector<float>{2, 2, 2, 2}));
    EXPECT_EQ(r.array("kept"), (std::vector<float>{5, 6}));
}

TEST(Harness, CommasAndSemicolonsInMessagesSeparateMessages)
{
    vt::Patch p;
    const int out = p.obj("print said");
    p.print(p.obj("r elsewhere"), 0, "got");
    // The comma sends a second message to the same object; after the semicolon the first word
    // names the receiver, so "three" goes to "r elsewhere".
    p.message(0, out, "one, two; elsewhere three");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.printed("said"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(r.printed("got"), std::vector<std::string>{"three"});
}
