// tabdelay~ in the real host at 1000 Hz (one ms is one sample): taps, the
// feedback law and its clamp, the memory in the array, its texts, and the
// array shrunk, resized and deleted while the delay runs.
#include "delay_fixtures.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace delay_fixtures;

// tabdelay~ on array "mem" (`frames` long) with `args`.
Rig tabdelay(const std::string &args, const floats &input, int frames = 100)
{
    return Rig("tabdelay~ mem " + args, input, frames);
}

}  // namespace

TEST(Tabdelay, TapsFeedbackAndItsClamp)
{
    std::vector<TapCase> cases = core_taps();
    // Ten frames of memory: at most nine samples back; the echo comes round again.
    cases.push_back({"beyond the memory", "10", 100, 1, nullptr, at(20, {{9, 1}, {18, 1}})});
    cases.push_back({"a fraction of a frame", "10.9", 100, 0, nullptr, at(20, {{9, 1}})});
    expect_taps("tabdelay~ mem ", cases, 100);
}

TEST(Tabdelay, TheMemoryIsTheArray)
{
    // Feedback 0.5 at a delay of 3: each slot gets y * 0.5 + x, the output
    // sample itself never. The outlet may share the input's vector: a second
    // rig fans the input out to another object as well, so that it cannot.
    const floats input = ramp(8);
    for (bool fanned : {false, true}) {
        Rig rig = tabdelay("8", input, 8);
        rig.delay_ms(3);
        rig.feedback(0.5f);
        if (fanned)
            rig.p.connect(rig.input, 0, rig.p.obj("env~"), 0);
        const vt::Result r = rig.run(64);
        ASSERT_TRUE(r.ok()) << r.report();
        const floats expected = fed_back(8, 3, 0.5f, input, 64);
        EXPECT_EQ(r.array("out"), expected) << (fanned ? "fanned" : "alone");
        // The last eight writes: m[w] = out * 0.5 + x at samples 56 ... 63.
        floats m(8);
        for (int i = 56; i < 64; ++i)
            m[i % 8] = expected[i] * 0.5f;
        EXPECT_EQ(r.array("mem"), m) << (fanned ? "fanned" : "alone");
        EXPECT_EQ(expected[3], 1.0f);
        EXPECT_EQ(expected[6], 4.5f);  // 1 * 0.5 + 4
    }
}

TEST(Tabdelay, AllThreeInletsMayShareTheOutletsVector)
{
    // Delay, feedback and input each come from a [sig~] read only here.
    vt::Patch p;
    p.sample_rate = 1000;
    p.array("mem", 8);
    const int d = p.obj("tabdelay~ mem 8");
    p.connect(p.obj("sig~ 1"), 0, d, 0);
    p.connect(p.obj("sig~ 2"), 0, d, 1);
    p.connect(p.obj("sig~ 0.5"), 0, d, 2);
    p.record(d, 0, "out", 64);
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), fed_back(8, 2, 0.5f, floats(64, 1.0f), 64));
}

TEST(Tabdelay, InfHoldLoopsTheFrozenMemory)
{
    // Eight frames 1 ... 8 at any delay: the read follows the write index round
    // the ring; the input is never written.
    for (float delay : {0.0f, 2.5f}) {
        vt::Patch p;
        p.sample_rate = 1000;
        p.array("mem", ramp(8));
        p.dump("mem");
        const int d = p.obj("tabdelay~ mem 8 0 0 1");
        p.connect(p.obj("sig~ 7"), 0, d, 0);
        p.connect(p.obj("sig~ " + std::to_string(delay)), 0, d, 1);
        p.connect(p.obj("sig~ 0.5"), 0, d, 2);
        p.message(-1, d, "inf_hold 1");
        p.record(d, 0, "out", 24);
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << r.report();
        floats expected;
        for (int i = 0; i < 24; ++i) {
            const int w = i % 8;
            if (delay == 0.0f)
                expected.push_back(static_cast<float>((w + 7) % 8 + 1));  // one back
            else {
                // 2.5 back: s[w - 2] + (s[w - 3] - s[w - 2]) * 0.5
                const float a = static_cast<float>((w + 6) % 8 + 1), b = static_cast<float>((w + 5) % 8 + 1);
                expected.push_back(a + (b - a) * 0.5f);
            }
        }
        EXPECT_EQ(r.array("out"), expected) << delay;
        EXPECT_EQ(r.array("mem"), ramp(8)) << delay;
    }
}

TEST(Tabdelay, MuteKeepsTheMemoryAndTheWriteIndex)
{
    // 64 samples of a ramp into a 10-frame memory at a delay of 4, muted for
    // the second block: the third block plays the last four written (61 ... 64,
    // from slot 0 on, the write index at 4), then the zeros it writes itself.
    Rig rig = tabdelay("10", ramp(64), 10);
    rig.delay_ms(4);
    rig.p.message(1, rig.delay, "mute 1");
    rig.p.message(2, rig.delay, "mute 0");
    const vt::Result r = rig.run(192);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out"), ramp_muted_for_block_two());
}

TEST(Tabdelay, MaxdelayAndItsTexts)
{
    struct Case {
        const char *what;
        int array_frames;
        const char *args;
        std::vector<std::pair<int, std::string>> messages;  // tick, message
        int echo;                                           // where the impulse comes out, delay 100 ms
        lines console;
    };
    const Case cases[] = {
        {"shortened at the DSP start", 20, "50", {}, 19, {"tabdelay~: shortened maxdelay to 20 frames"}},
        {"before any attach", 100, "50", {{-1, "maxdelay 10"}}, 49,
         {"error: tabdelay~: requested a max delay that exceeds buffer size"}},
        {"within the array", 100, "50", {{0, "maxdelay 80"}}, 79, {}},
        {"the whole array", 100, "50", {{0, "maxdelay 100"}}, 99, {}},
        {"beyond the array", 100, "50", {{0, "maxdelay 101"}, {0, "maxdelay 1e+30"}}, 49,
         lines(2, "error: tabdelay~: requested a max delay that exceeds buffer size")},
        {"below one frame", 100, "50", {{0, "maxdelay 0"}, {0, "maxdelay -5"}, {0, "maxdelay 0.9"}}, 49,
         lines(3, "error: tabdelay~: requested a max delay below one frame")},
        {"shorter", 100, "50", {{0, "maxdelay 3"}}, 2, {}},
        // A negative or tiny maximum keeps one frame: every delay reads the
        // slot it is about to write, which the previous sample wrote.
        {"a negative maximum", 100, "-5", {}, 1, {}},
        {"a tiny maximum", 100, "0.0001", {}, 1, {}},
    };
    for (const Case &c : cases) {
        vt::Patch p;
        p.sample_rate = 1000;
        p.array("mem", c.array_frames);
        const int d = p.obj(std::string("tabdelay~ mem ") + c.args);
        p.connect(p.signal(impulse(4)), 0, d, 0);
        p.connect(p.obj("sig~ 100"), 0, d, 1);
        for (const auto &[tick, text] : c.messages)
            p.message(tick, d, text);
        p.record(d, 0, "out", 128);
        const vt::Result r = vt::run(p, 2);
        ASSERT_TRUE(r.ok()) << c.what << r.report();
        EXPECT_EQ(r.array("out"), at(128, {{c.echo, 1}})) << c.what;
        EXPECT_EQ(r.lines(), c.console) << c.what;
    }
}

TEST(Tabdelay, CreationAndShow)
{
    vt::Patch p;
    p.expect_refusals = true;
    p.sample_rate = 1000;
    p.array("mem", 100);
    p.obj("tabdelay~ mem");
    const int d = p.obj("tabdelay~ mem 50 12.5 0.25");
    p.message(-1, d, "show");
    p.connect(p.obj("sig~ 3"), 0, d, 1);
    p.connect(p.obj("sig~ 0.75"), 0, d, 2);
    p.message(1, d, "show");
    const vt::Result r = vt::run(p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    const lines l = r.lines();
    ASSERT_GE(l.size(), 3u) << r.report();
    EXPECT_EQ(l[0], "error: tabdelay~: you must provide a valid buffer name and channel count");
    EXPECT_EQ(r.count("feedback 0.250000 delay 12.500000"), 1) << r.report();
    EXPECT_EQ(r.count("feedback 0.750000 delay 3.000000"), 1) << r.report();
}

TEST(Tabdelay, AShrunkArrayRestartsTheWriteIndex)
{
    // 100 frames, a memory of 50: after a block the write index is 14; the
    // array shrunk to 10 frames shortens the memory, and the index restarts.
    Rig rig = tabdelay("50", floats(256, 1.0f));
    rig.delay_ms(0);
    rig.p.send(1, "mem", "resize 10");
    const vt::Result r = rig.run(192);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"tabdelay~: shortened maxdelay to 10 frames", "error: tabdelay~: bad phase 14"}));
    floats expected(192, 1.0f);
    expected[0] = 0.0f;
    EXPECT_EQ(r.array("out"), expected);
    EXPECT_EQ(r.array("mem"), floats(10, 1.0f));
}

TEST(Tabdelay, AnArrayDeletedAndFoundAgain)
{
    // [array define] in a subpatch, cleared after two blocks; after four,
    // another array of 5 frames is renamed to the name (the host does not
    // restart DSP for that); after six, DSP restarts. A constant 1 at a delay
    // of one sample: 1 while a memory is there, where the first sample reads
    // a fresh array's 0. The new array shortens the memory below the write
    // index (8, after two blocks of 64 in 10 frames).
    for (bool always : {true, false}) {
        vt::Patch p;
        p.sample_rate = 1000;
        p.obj("pd sub");
        p.send(-1, "pd-sub", "obj 10 10 array define mem 20");
        p.array("other", 5);
        const int d = p.obj("tabdelay~ mem 10");
        p.connect(p.obj("sig~ 1"), 0, d, 0);
        if (always)
            p.message(-1, d, "always_update 1");
        p.send(2, "pd-sub", "clear");
        p.send(4, "other", "rename mem");
        p.send(6, "pd", "dsp 0");
        p.send(6, "pd", "dsp 1");
        p.record(d, 0, "out", 8 * 64);
        const vt::Result r = vt::run(p, 8);
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &out = r.array("out");
        // Blocks with a memory, and the first sample of each fresh one.
        const int back = always ? 4 : 6;
        for (int i = 0; i < 8 * 64; ++i) {
            const int block = i / 64;
            const bool sounding = block < 2 || block >= back;
            const bool fresh = i == 0 || i == back * 64;
            ASSERT_EQ(out[i], sounding && !fresh ? 1.0f : 0.0f)
                << (always ? "always_update " : "") << "sample " << i << r.report();
        }
        // The deletion is reported at the DSP restart it brings, and with
        // always_update in blocks 2 and 3 as well.
        lines console(always ? 3 : 1, "error: tabdelay~: mem: no such array");
        console.push_back("tabdelay~: shortened maxdelay to 5 frames");
        console.push_back("error: tabdelay~: bad phase 8");
        EXPECT_EQ(r.lines(), console) << (always ? "always_update" : "");
    }
}

TEST(Tabdelay, AnArrayRenamedAwayIsDroppedAtOnce)
{
    // A rename brings no DSP restart: the block after it finds the name gone,
    // reports it once and falls silent; the renamed array keeps what it had.
    vt::Patch p;
    p.sample_rate = 1000;
    p.array("mem", 10);
    p.dump("elsewhere");
    const int d = p.obj("tabdelay~ mem 10");
    p.connect(p.obj("sig~ 1"), 0, d, 0);
    p.send(1, "mem", "rename elsewhere");
    p.record(d, 0, "out", 192);
    const vt::Result r = vt::run(p, 3);
    ASSERT_TRUE(r.ok()) << r.report();
    floats expected(192, 0.0f);
    for (int i = 1; i < 64; ++i)
        expected[i] = 1.0f;
    EXPECT_EQ(r.array("out"), expected);
    EXPECT_EQ(r.array("elsewhere"), floats(10, 1.0f));
    EXPECT_EQ(r.lines(), lines{"error: tabdelay~: mem: no such array"});
}

TEST(Tabdelay, AFeedbackLoopDecaysToExactlyZero)
{
    // Feedback 0.5 at a delay of one sample: 0.5^k is written until a value
    // below 1e-20 would be (0.5^67), then exactly 0. The last 50 samples of
    // the run (78 ... 127) left 0 in every slot; without the flush they would
    // hold 0.5^78 ... 0.5^127. ([tabwrite~] itself records values below
    // 2^-64 as 0.)
    Rig rig = tabdelay("50", impulse(16));
    rig.delay_ms(0);
    rig.feedback(0.5f);
    const vt::Result r = rig.run(128);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    EXPECT_EQ(floats(out.begin(), out.begin() + 65), halving());
    EXPECT_EQ(r.array("mem"), floats(100, 0.0f));
}
