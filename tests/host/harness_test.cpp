// The harness's own timing, read-back and failure rules, on the host's own
// objects (and one test-only object of its own, [leakprobe]).
#include "fixtures.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Index of the first non-zero sample, or -1.
int first_nonzero(const std::vector<float> &v)
{
    // A recording that stayed at zero gives -1, which no expected start matches, so a lost message
    // fails the comparison too.
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

TEST(Harness, MessagesArriveBeforeTheirTickAtEveryRateAndBlockSize)
{
    struct Case {
        int rate, block, tick;
    };
    // A tick lasts max(block, 64) samples: tick 2 with blocks of 256 starts at sample 512, tick 3
    // with blocks of 16 at 192. The sample rate does not enter into it.
    for (const Case c : {Case{44100, 64, 3}, Case{48000, 64, 2}, Case{1000, 64, 5}, Case{8000, 64, 1},
                         Case{44100, 256, 2}, Case{1000, 16, 3}, Case{44100, 16, 0}}) {
        vt::Patch p;
        p.sample_rate = c.rate;
        p.block_size = c.block;
        const int level = p.obj("sig~ 0");
        p.record(level, 0, "out", 8 * std::max(c.block, 64));
        p.message(c.tick, level, "0.5");
        const vt::Result r = vt::run(p, 8);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(first_nonzero(r.array("out")), c.tick * std::max(c.block, 64))
            << "rate " << c.rate << " block " << c.block;
    }
}

TEST(Harness, SignalsPlayFromTheFirstBlockAndArraysComeBackExactly)
{
    vt::Patch p;
    // The values need up to nine digits or a wide exponent, so a loss in writing or reading them
    // back would show in the exact comparison.
    const std::vector<float> in = {1.0f, -0.5f, 3.14159274f, 1e-9f, 123456.789f};
    const int play = p.signal(in);
    // One sample more than the signal has, to show that 0 follows its end.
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
    // [until] repeats on a bang until its right inlet stops it; nothing is connected there, so the
    // host never comes back from tick 1.
    const int loop = p.obj("until");
    p.message(1, loop, "bang");
    vt::Options o;
    o.timeout_seconds = 2;
    const vt::Result r = vt::run(p, 4, o);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.ok());
}

TEST(Harness, SeveralArraysComeBackFromOneRun)
{
    vt::Patch p;
    p.record(p.obj("sig~ 1"), 0, "one", 4);
    p.record(p.obj("sig~ 2"), 0, "two", 4);
    p.array("kept", {5, 6});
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
    // names a receiver, so `three` goes to [r elsewhere].
    p.message(0, out, "one, two; elsewhere three");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.printed("said"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(r.printed("got"), std::vector<std::string>{"three"});
}

TEST(Harness, ARefusalFailsTheRunUnlessTheTestExpectsIt)
{
    // A misspelt class records silence as if the object were there: only the
    // host's refusal tells the difference.
    struct Case {
        const char *object;
        const char *text;
        int inlet;
        std::string refusal;
    };
    // Four ways to be refused: a class that cannot be created, a selector without a method,
    // arguments of the wrong type, and a message where a float belongs.
    const Case cases[] = {
        {"playre~ snd", "", 0, "verbose(1): ... couldn't create"},
        {"metro", "foo", 0, "error: metro: no method for 'foo'"},
        {"metro", "tempo x y", 0, "error: bad arguments for message 'tempo' to object 'metro'"},
        {"osc~", "set 1 2 3", 1, "error: inlet: expected 'float' but got 'set'"},
    };
    // Both passes must list the same refusal; expect_refusals changes the verdict of ok() and not
    // what is reported.
    for (const Case &c : cases)
        for (bool expected : {false, true}) {
            vt::Patch p;
            p.expect_refusals = expected;
            p.array("snd", vt::ramp(8));
            const int x = p.obj(c.object);
            p.connect(p.obj("sig~ 1"), 0, x, 0);
            p.record(x, 0, "out", 64);
            // The empty text marks the case whose refusal comes from creation, with no message to
            // send.
            if (*c.text)
                p.message(0, x, c.text, c.inlet);
            const vt::Result r = vt::run(p, 1);
            EXPECT_EQ(r.ok(), expected) << c.object << "\n" << r.report();
            EXPECT_EQ(r.refusals(), std::vector<std::string>{c.refusal}) << c.object << "\n" << r.report();
            // The host itself ends normally, so the exit status alone would not tell of the
            // refusal.
            EXPECT_EQ(r.exit_status, 0) << c.object;
        }
}

TEST(Harness, OnlyTheProjectsExternalsLoad)
{
    // [bob~] sits in the host's own extra folder, which the harness keeps off the path.
    vt::Patch p;
    p.expect_refusals = true;
    p.obj("bob~");
    // One of the project's own classes must load in the same run: exactly one refusal, traced
    // below to bob~, shows that the path still works.
    p.obj(vt::built_classes().front() + " snd");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.refusals(), std::vector<std::string>{"verbose(1): ... couldn't create"}) << r.report();
    EXPECT_EQ(r.count("verbose(0): bob~"), 1) << r.report();
}

TEST(Harness, ThePatchIsFreedBeforeTheHostQuitsAndALeakFailsTheSanitizerBuild)
{
    // [leakprobe] keeps 4000 bytes: its free routine runs after the end of
    // the run, and the sanitizer build reports the memory it did not give back.
    vt::Patch p;
    p.obj("leakprobe");
    vt::Options o;
    o.extra_args = {"-path", VANTOREL_PROBES_DIR};
    const vt::Result r = vt::run(p, 1, o);
    EXPECT_EQ(r.count("leakprobe: freed"), 0) << r.report();  // not in the run's lines
    // The search begins at the end-of-run mark, so the line counts only if the object was freed
    // after it.
    EXPECT_NE(r.console.find("\nleakprobe: freed\n", r.end_of_run), std::string::npos) << r.report();
    if (vt::sanitizer_build()) {
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.sanitizer_report().find("LeakSanitizer"), std::string::npos) << r.report();
        EXPECT_NE(r.console.find("4000 byte(s) leaked"), std::string::npos) << r.report();
        // Sanitizer options of a test come after the harness's own.
        o.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
        // The same leak now passes, which shows that the test's option took effect over the
        // harness's.
        const vt::Result quiet = vt::run(p, 1, o);
        EXPECT_TRUE(quiet.ok()) << quiet.report();
    } else {
        EXPECT_TRUE(r.ok()) << r.report();
    }
}

TEST(Harness, SubpatchesRunAtTheirOwnBlockSizeOverlapAndRate)
{
    vt::Patch p;
    // Blocks of 256 every 64 samples: the outlet adds up to four blocks of 1.
    const vt::Sub overlapped = p.subpatch("block~ 256 4");
    const int one = p.obj(overlapped, "sig~ 1");
    p.connect(overlapped, one, 0, p.obj(overlapped, "outlet~"), 0);
    p.record(overlapped.box, 0, "overlapped", 512);
    // Twice the rate: the last tick, 64 samples outside, is 128 inside.
    const vt::Sub fast = p.subpatch("block~ 64 1 2");
    // Starts at tick 7, the last of the 8 run, so 128 of the 192 samples are filled and the rest
    // stay 0.
    p.record(fast, p.obj(fast, "sig~ 1"), 0, "fast", 192, 7);
    // A message reaches an object two subpatches down at its tick; the inner
    // one's [inlet~] and [outlet~] come in the order they were made.
    const vt::Sub outer = p.subpatch();
    const vt::Sub inner = p.subpatch("", outer);
    const int in = p.obj(inner, "inlet~");
    const int level = p.obj(inner, "sig~ 0");
    const int sum = p.obj(inner, "+~");
    p.connect(inner, in, 0, sum, 0);
    p.connect(inner, level, 0, sum, 1);
    // Made first, so it is outlet 0 and carries the sum; the next line's carries the bare input.
    // Only outlet 0 is used outside, so a swapped order would hold 0.25 where 0.75 is expected.
    p.connect(inner, sum, 0, p.obj(inner, "outlet~"), 0);
    p.connect(inner, in, 0, p.obj(inner, "outlet~"), 0);
    const int outer_in = p.obj(outer, "inlet~");
    const int outer_out = p.obj(outer, "outlet~");
    p.connect(outer, outer_in, 0, inner.box, 0);
    p.connect(outer, inner.box, 0, outer_out, 0);
    p.connect(p.obj("sig~ 0.25"), 0, outer.box, 0);
    p.record(outer.box, 0, "nested", 256);
    p.message(2, inner, level, "0.5");
    const vt::Result r = vt::run(p, 8);
    ASSERT_TRUE(r.ok()) << r.report();
    std::vector<float> overlapped_expected(512), fast_expected(192, 0.0f), nested_expected(256, 0.25f);
    // One more block overlaps after each 64 samples until four do: 1 on samples 0 to 63, 2 up to
    // 127, 4 from 192.
    for (int j = 0; j < 512; ++j)
        overlapped_expected[j] = static_cast<float>(std::min(j / 64 + 1, 4));
    std::fill(fast_expected.begin(), fast_expected.begin() + 128, 1.0f);
    std::fill(nested_expected.begin() + 128, nested_expected.end(), 0.75f);
    EXPECT_EQ(r.array("overlapped"), overlapped_expected);
    EXPECT_EQ(r.array("fast"), fast_expected);
    EXPECT_EQ(r.array("nested"), nested_expected);
}

TEST(Harness, RecordingsStartAtTheirTickAndValuesThatAreNotFiniteFailTheRun)
{
    const float inf = HUGE_VALF, nan = std::nanf("");
    for (bool expected : {false, true}) {
        vt::Patch p;
        p.expect_nonfinite = expected;
        const int ramp = p.signal(vt::ramp(512));
        p.record(ramp, 0, "late", 64, 3);
        // Sources that are not finite: samples (loaded bit for bit) and constants.
        const int samples = p.signal({1.5f, inf, -inf, nan, -0.0f});
        // Turns the kind of a sample into a finite number the recorder can keep: NaN, unequal to
        // itself, gives 2, infinity 1, minus infinity -1, and the finite samples here 0.
        const int kind = p.obj("expr~ ($v1 != $v1) * 2 + ($v1 > 3.4e38) - ($v1 < -3.4e38)");
        p.connect(samples, 0, kind, 0);
        p.record(samples, 0, "samples", 5);
        p.record(kind, 0, "kind", 5);
        p.record(p.constant(nan), 0, "nan", 4);
        p.record(p.constant(-inf), 0, "inf", 4);
        p.record(p.constant(1e-3f), 0, "finite", 4);
        const vt::Result r = vt::run(p, 4);
        EXPECT_EQ(r.ok(), expected) << r.report();
        // Only recordings with a value that is not finite are named, with the first such sample: 1
        // for `samples`, whose sample 0 is 1.5.
        EXPECT_EQ(r.nonfinite, "samples from sample 1, nan from sample 0, inf from sample 0") << r.report();
        // Tick 3 is sample 192, and the ramp counts from 1, so the first value is 193.
        EXPECT_EQ(r.array("late"), vt::ramp(64, 193));
        // The host's recorder stores what is not finite as 0.
        EXPECT_EQ(vt::bits(r.array("samples")[0]), vt::bits(1.5f));
        EXPECT_EQ(r.array("samples"), (std::vector<float>{1.5f, 0, 0, 0, -0.0f}));
        EXPECT_EQ(r.array("kind"), (std::vector<float>{0, 1, -1, 2, 0}));
        EXPECT_EQ(r.array("nan"), std::vector<float>(4, 0.0f));
        EXPECT_EQ(r.array("finite"), std::vector<float>(4, 1e-3f));
    }
}

TEST(Harness, AMemoryLimitRefusesLargeAllocations)
{
    // 64 MB fit under a limit of 256 MB, 400 MB do not.
    for (const char *frames : {"16000000", "100000000"}) {
        vt::Patch p;
        p.array("big", 10);
        p.send(0, "big", std::string("resize ") + frames);
        vt::Options o;
        o.memory_limit_mb = 256;
        const vt::Result r = vt::run(p, 1, o);
        // A refused allocation is a console line and not a failed run, so ok() holds for both
        // sizes and the count tells them apart.
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.count("pd: resizebytes() failed -- out of memory"), std::string(frames) == "16000000" ? 0 : 1)
            << frames << "\n" << r.report();
    }
}

TEST(Harness, ObjectTextsMayHoldCommas)
{
    vt::Patch p;
    const int ramp = p.signal(vt::ramp(4));
    // In an object's text the comma belongs to the expression, unlike in a message. The ramp is 1,
    // 2, 3, 4: the first two are not above 2 and give -1, the others 30 and 40.
    const int choice = p.obj("expr~ if($v1 > 2, $v1 * 10, -1)");
    p.connect(ramp, 0, choice, 0);
    p.record(choice, 0, "out", 4);
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), (std::vector<float>{-1, -1, 30, 40}));
}
