// metrogrid~ in the real host: click positions, sample for sample, against a
// double-precision model of each stream's countdown, and the console texts.
#include "fixtures.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using ints = std::vector<int>;
using lines = std::vector<std::string>;

// One stream's countdown as the object keeps it: a click on the input sets it
// to 1.0; each processed sample takes one off, and a click fires when the value
// before the step was at most 1.0, adding the period.
struct Model {
    double period;
    double countdown = 1.0;
    bool step(bool sync)
    {
        if (sync)
            countdown = 1.0;
        const double d = countdown;
        countdown = d - 1.0;
        if (d <= 1.0) {
            countdown += period;
            return true;
        }
        return false;
    }
    // Clicks of samples [from, to), as positions; `sync` holds input clicks.
    void run(int from, int to, ints &clicks, const std::set<int> &sync = {})
    {
        for (int j = from; j < to; ++j)
            if (step(sync.count(j) > 0))
                clicks.push_back(j);
    }
};

// Samples in one beat and a stream's period, in the object's order of operations.
double beat(double tempo, double sr) { return (60.0 / tempo) * sr; }
double divided(double divisor, double tempo, double sr) { return (1.0 / divisor) * beat(tempo, sr); }

ints model_clicks(double period, int n, const std::set<int> &sync = {})
{
    Model m{period};
    ints out;
    m.run(0, n, out, sync);
    return out;
}

// Positions of the clicks in a recorded outlet; every click must be exactly 1.0.
ints clicks_of(const floats &out)
{
    ints at;
    for (size_t j = 0; j < out.size(); ++j) {
        if (out[j] == 1.0f)
            at.push_back(static_cast<int>(j));
        else if (out[j] != 0.0f)
            at.push_back(-1);  // a value that is not a click shows as a bad position
    }
    return at;
}

std::string fixed(double v)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.10f", v);
    return buf;
}

// The lines of `beatinfo` for a tempo and per-stream (beats, samples).
lines info(double tempo, double beat_samples, const std::vector<std::pair<double, double>> &streams)
{
    lines out = {"tempo " + fixed(tempo), "samples in one beat: " + fixed(beat_samples)};
    for (size_t i = 0; i < streams.size(); ++i)
        out.push_back(std::to_string(i) + ": relative duration " + fixed(streams[i].first) + ", samples " +
                      fixed(streams[i].second) + " samples ratio to 1 beat: " +
                      fixed(beat_samples / streams[i].second));
    return out;
}

lines concat(lines a, const lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A metrogrid~ whose outlets are recorded for n samples, one outlet per run
// (the harness reads back one recorded array per run).
struct Rig {
    vt::Patch p;
    int grid = -1;
    int n;
    Rig(const std::string &args, int n_, int rate = 44100, int block = 64) : n(n_)
    {
        p.sample_rate = rate;
        p.block_size = block;
        grid = p.obj("metrogrid~ " + args);
    }
    void input(const std::set<int> &at) { p.connect(p.signal(vt::clicks_at(n, at)), 0, grid, 0); }
    vt::Result run(int outlet = 0) const
    {
        vt::Patch q = p;
        q.record(grid, outlet, "out", n);
        return vt::run(q, vt::ticks_for(n, p.block_size) + 1);
    }
};

}  // namespace

TEST(Metrogrid, FractionalRemaindersCarryFromPeriodToPeriod)
{
    Rig rig("120 1", 64);
    rig.p.message(-1, rig.grid, "sampbeats 2.5");
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    const ints got = clicks_of(r.array("out"));
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(ints(got.begin(), got.begin() + 5), (ints{0, 3, 5, 8, 10}));
    EXPECT_EQ(got, model_clicks(2.5, 64));
    EXPECT_TRUE(r.lines().empty()) << r.report();
}

TEST(Metrogrid, NonWholePeriodsFollowTheDoubleModel)
{
    // 130 BPM: a third of a beat is 6784.615... samples; thirteen of them make
    // exactly 88200, but the countdown's rounding puts click 13 on 88201.
    const int n = 90000;
    const Rig rig("130 3 7 0.3 1.75", n);
    const double divisors[] = {3, 7, 0.3f, 1.75};
    for (int o = 0; o < 4; ++o) {
        const vt::Result r = rig.run(o);
        ASSERT_TRUE(r.ok()) << r.report();
        const ints got = clicks_of(r.array("out"));
        EXPECT_EQ(got, model_clicks(divided(divisors[o], 130, 44100), n)) << "stream " << o + 1;
        if (o == 0) {
            ASSERT_GT(got.size(), 13u);
            EXPECT_EQ(got[13], 88201);
        }
    }
}

TEST(Metrogrid, PeriodsOfOneSampleOrLessAndNegativePeriodsFireEverySample)
{
    for (const char *message :
         {"divbeats 22050", "divbeats 1e+06", "sampbeats 1", "sampbeats 0.5", "beats -1", "divbeats -2",
          "ratiobeats -1 4"}) {
        Rig rig("120 1", 128);
        rig.p.message(-1, rig.grid, message);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("out"), floats(128, 1.0f)) << message;
        EXPECT_TRUE(r.lines().empty()) << message << r.report();
    }
}

TEST(Metrogrid, InputClicksRestartEveryStream)
{
    // Several clicks in one block (100, 101, 130), one alone (5), one at a block's last sample (191).
    const int n = 1200;
    const std::set<int> sync = {5, 100, 101, 130, 191};
    Rig rig("120 100 37 1", n);
    rig.input(sync);
    const double divisors[] = {100, 37, 1};
    for (int o = 0; o < 3; ++o) {
        const vt::Result r = rig.run(o);
        ASSERT_TRUE(r.ok()) << r.report();
        const ints got = clicks_of(r.array("out"));
        EXPECT_EQ(got, model_clicks(divided(divisors[o], 120, 44100), n, sync)) << "stream " << o + 1;
        for (int j : sync)
            EXPECT_EQ(r.array("out")[j], 1.0f) << "stream " << o + 1 << " sample " << j;
    }
}

TEST(Metrogrid, TempoRescalesPeriodsAndPendingCountdowns)
{
    // 1000 Hz, 60 BPM, divisor 2: a period of 500 samples. At sample 256 the
    // countdown stands at 245; tempo 120 halves it to 122.5 and the period to 250.
    Rig rig("60 2", 1500, 1000);
    rig.p.message(2, rig.grid, "tempo 0");
    rig.p.message(3, rig.grid, "tempo -5");
    rig.p.message(4, rig.grid, "tempo 120");
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    Model m{500};
    ints expected;
    m.run(0, 256, expected);
    m.countdown *= 60.0 / 120.0;
    m.period = 250;
    m.run(256, 1500, expected);
    const ints got = clicks_of(r.array("out"));
    EXPECT_EQ(got, expected);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[1], 378);
    EXPECT_EQ(r.lines(), (lines{"error: illegal tempo: 0.000000", "error: illegal tempo: -5.000000"}));
}

TEST(Metrogrid, BeatinfoFollowsTempoChanges)
{
    // At 44100 Hz: 60 BPM with divisor 2 is 22050 samples, 120 BPM halves it;
    // 500 ms at 120 BPM is one beat and stays one beat at 60 BPM.
    vt::Patch p;
    const int grid = p.obj("metrogrid~ 60 2 4");
    p.message(0, grid, "beatinfo");
    p.message(0, grid, "tempo 120");
    p.message(0, grid, "beatinfo");
    p.message(0, grid, "msbeats 500 250");
    p.message(0, grid, "tempo 60");
    p.message(0, grid, "beatinfo");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    const double ms500 = 44100.0f * 0.001 * 500, ms250 = 44100.0f * 0.001 * 250;
    lines expected = info(60, 44100, {{0.5, 22050}, {0.25, 11025}});
    expected = concat(expected, info(120, 22050, {{0.5, 11025}, {0.25, 5512.5}}));
    expected = concat(expected, info(60, 44100, {{ms500 / 22050, ms500 / 22050 * 44100},
                                                 {ms250 / 22050, ms250 / 22050 * 44100}}));
    EXPECT_EQ(r.lines(), expected);
}

TEST(Metrogrid, PeriodMessagesAndTheirRejectedValues)
{
    // Two streams at 120 BPM, 44100 Hz (22050 samples a beat).
    const double b = 22050;
    const double ms = 44100.0f * 0.001 * 250, fallback_ms = 44100.0f * 0.001 * 1000.0;
    struct Case {
        const char *message;
        lines errors;
        std::vector<std::pair<double, double>> streams;  // beats, samples after the message
    };
    const std::string zero = "error: metrogrid~: zero divisor given for beat stream ";
    const std::string illegal = "error: metrogrid~: illegal duration for beat stream ";
    const std::string mismatch = "error: metrogrid~: arguments did not match metro count 2";
    const std::vector<std::pair<double, double>> unchanged = {{1, b}, {0.5, b / 2}};
    const Case cases[] = {
        {"beats 0.5 3", {}, {{0.5, 0.5 * b}, {3, 3 * b}}},
        {"beats 0 -2", {zero + "1"}, {{1, b}, {-2, -2 * b}}},
        {"divbeats 4 0", {zero + "2"}, {{0.25, 0.25 * b}, {1, b}}},
        {"divbeats x 8", {zero + "1"}, {{1, b}, {0.125, 0.125 * b}}},  // a symbol reads as 0
        {"msbeats 250 -1", {illegal + "2"}, {{ms / b, ms}, {fallback_ms / b, fallback_ms}}},
        {"msbeats 0 250", {illegal + "1"}, {{fallback_ms / b, fallback_ms}, {ms / b, ms}}},
        {"sampbeats 100 0", {illegal + "2"}, {{100 / b, 100}, {44100 / b, 44100}}},
        {"sampbeats -3 2.5", {illegal + "1"}, {{44100 / b, 44100}, {2.5 / b, 2.5}}},
        {"ratiobeats 1 8 3 2", {}, {{0.5, 0.5 * b}, {6, 6 * b}}},
        {"ratiobeats 0 0 3 0", {zero + "1", zero + "2"}, {{0, 0}, {12, 12 * b}}},
        {"beats 1 2 3", {mismatch}, unchanged},
        {"beats", {mismatch}, unchanged},
        {"divbeats 1", {mismatch}, unchanged},
        {"msbeats 1 2 3 4", {mismatch}, unchanged},
        {"sampbeats 5", {mismatch}, unchanged},
        {"ratiobeats 1 4", {mismatch}, unchanged},
        {"ratiobeats 1 4 1", {mismatch}, unchanged},
    };
    for (const Case &c : cases) {
        vt::Patch p;
        const int grid = p.obj("metrogrid~ 120 1 2");
        p.message(0, grid, c.message);
        p.message(0, grid, "beatinfo");
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), concat(c.errors, info(120, b, c.streams))) << c.message;
    }
}

TEST(Metrogrid, APeriodMessageRestartsEveryStreamTogether)
{
    // Streams of 10 and 7 samples; at tick 2 (sample 128) new periods restart
    // both there; a refused message changes nothing.
    const int n = 320;
    Rig rig("120 1 1", n);
    rig.p.message(-1, rig.grid, "sampbeats 10 7");
    rig.p.message(2, rig.grid, "sampbeats 6 9");
    rig.p.message(3, rig.grid, "sampbeats 6");
    const double before[] = {10, 7}, after[] = {6, 9};
    for (int o = 0; o < 2; ++o) {
        const vt::Result r = rig.run(o);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), lines{"error: metrogrid~: arguments did not match metro count 2"});
        Model m{before[o]};
        ints expected;
        m.run(0, 128, expected);
        m = Model{after[o]};
        m.run(128, n, expected);
        EXPECT_EQ(clicks_of(r.array("out")), expected) << "stream " << o + 1;
    }
}

TEST(Metrogrid, PauseArmAndResume)
{
    // A 10-sample stream: paused in block 1, resumed in 2; paused in 3 with an
    // input click at 200 (which arms it), resumed in 4; armed in 5, resumed in 6.
    Rig rig("120 1", 448);
    rig.input({200});
    rig.p.message(-1, rig.grid, "sampbeats 10");
    rig.p.message(1, rig.grid, "pause");
    rig.p.message(2, rig.grid, "resume");
    rig.p.message(3, rig.grid, "pause 1 2 x");  // arguments are ignored
    rig.p.message(4, rig.grid, "resume");
    rig.p.message(5, rig.grid, "arm");
    rig.p.message(6, rig.grid, "resume");
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    const ints expected = {0,   10,  20,  30,  40,  50,  60,  134, 144, 154, 164, 174, 184, 256,
                           266, 276, 286, 296, 306, 316, 384, 394, 404, 414, 424, 434, 444};
    EXPECT_EQ(clicks_of(r.array("out")), expected);
    EXPECT_TRUE(r.lines().empty()) << r.report();
}

TEST(Metrogrid, MuteStopsTimeAndReadsNoInput)
{
    // Muted in blocks 1 and 2 (an input click at 70 goes unread): block 3 goes
    // on from the countdown of sample 63. A huge mute value is a flag.
    Rig rig("120 1", 320);
    rig.input({70});
    rig.p.message(-1, rig.grid, "sampbeats 10");
    rig.p.message(1, rig.grid, "mute 1e+30");
    rig.p.message(3, rig.grid, "mute 0.9");  // truncates to 0
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    const ints expected = {0, 10, 20, 30, 40, 50, 60, 198, 208, 218, 228, 238, 248, 258, 268, 278, 288, 298, 308, 318};
    EXPECT_EQ(clicks_of(r.array("out")), expected);
}

TEST(Metrogrid, ASampleRateChangeAtDspStartZeroesTheCountdowns)
{
    // Created at 1000 Hz inside a subpatch upsampled to 2000 Hz: 120 BPM with
    // divisor 100 becomes 10 samples, and a countdown of 0 makes the first
    // interval 9. The same object at the outer rate keeps its countdown of 1.
    vt::Patch p;
    p.sample_rate = 1000;
    const vt::Sub up = p.subpatch("block~ 64 1 2");
    const int grid = p.obj(up, "metrogrid~ 120 100");
    p.record(up, grid, 0, "fast", 256);
    p.message(1, up, grid, "beatinfo");
    const vt::Result r = vt::run(p, 3);
    ASSERT_TRUE(r.ok()) << r.report();
    Model fast{divided(100, 120, 2000), 0.0};
    ints expected;
    fast.run(0, 256, expected);
    ASSERT_GE(expected.size(), 2u);
    EXPECT_EQ(expected[1], 9);
    EXPECT_EQ(clicks_of(r.array("fast")), expected);
    EXPECT_EQ(r.lines(), info(120, 1000, {{1.0 / 100, divided(100, 120, 2000)}}));

    Rig outer("120 100", 128, 1000);
    const vt::Result same = outer.run();
    ASSERT_TRUE(same.ok()) << same.report();
    EXPECT_EQ(clicks_of(same.array("out")), model_clicks(divided(100, 120, 1000), 128));
}

TEST(Metrogrid, AnyBlockSize)
{
    // Blocks of 32768 and 65536 samples do not fit the short that holds the
    // block size; the input copy follows the true size.
    for (int block : {1, 16, 256, 4096, 32768, 65536}) {
        const int n = std::max(2 * block, 1024);
        const std::set<int> sync = {3, n / 2 + 1, n - 1};
        Rig rig("130 3 200", n, 44100, block);
        rig.input(sync);
        const double divisors[] = {3, 200};
        for (int o = 0; o < 2; ++o) {
            const vt::Result r = rig.run(o);
            ASSERT_TRUE(r.ok()) << "block " << block << r.report();
            EXPECT_EQ(clicks_of(r.array("out")), model_clicks(divided(divisors[o], 130, 44100), n, sync))
                << "block " << block << " stream " << o + 1;
        }
    }
}

TEST(Metrogrid, CreationArguments)
{
    // Symbols read as 0: a symbol tempo is autoset, a symbol divisor is refused.
    vt::Patch p;
    p.expect_refusals = true;
    p.obj("metrogrid~");
    p.obj("metrogrid~ 120");
    const int odd = p.obj("metrogrid~ fast x 2");
    const int slow = p.obj("metrogrid~ -60 4");
    p.message(0, odd, "beatinfo");
    p.message(0, slow, "beatinfo");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    const std::string none = "error: metrogrid~: there must be at least 1 beat stream";
    lines expected = {none,
                      "verbose(0): metrogrid~",
                      "verbose(1): ... couldn't create",
                      none,
                      "verbose(0): metrogrid~ 120",
                      "verbose(1): ... couldn't create",
                      "tempo autoset to 120 BPM",
                      "error: metrogrid~: zero divisor given for beat stream 1",
                      "tempo autoset to 120 BPM"};
    expected = concat(expected, info(120, 22050, {{1, 22050}, {0.5, 11025}}));
    expected = concat(expected, info(120, 22050, {{0.25, 5512.5}}));
    EXPECT_EQ(r.lines(), expected);
}

TEST(Metrogrid, TwoHundredFiftySixStreamsAndNoMore)
{
    std::string divisors;
    for (int i = 1; i <= 256; ++i)
        divisors += " " + std::to_string(i);
    const int n = 512;
    Rig rig("120" + divisors, n);
    rig.p.obj("metrogrid~ 120" + divisors + " 257");
    rig.p.expect_refusals = true;
    for (int o : {255, 99}) {
        const vt::Result r = rig.run(o);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(clicks_of(r.array("out")), model_clicks(divided(o + 1, 120, 44100), n)) << "stream " << o + 1;
        EXPECT_EQ(r.lines(), (lines{"error: metrogrid~: exceeded maximum of 256 beat values",
                                    "verbose(0): metrogrid~ 120" + divisors + " 257",
                                    "verbose(1): ... couldn't create"}));
    }
}

TEST(Metrogrid, ExtremePeriodsAndTemposKeepTheModel)
{
    // Periods far beyond 2^53 samples, tiny periods and a huge tempo.
    // A tempo change before the start scales the first countdown of 1.0 as well.
    struct Case {
        const char *message;
        double period;     // samples after the message
        double countdown;  // countdown after the message
    };
    const Case cases[] = {
        {"beats 1e+30", 1e+30f * 22050.0, 1.0},
        {"divbeats 1e-30", (1.0 / 1e-30f) * 22050.0, 1.0},
        {"sampbeats 3e+38", 3e+38f, 1.0},
        {"tempo 3e+38", (1.0 / 4) * beat(3e+38f, 44100), 120.0 / 3e+38f},
        {"tempo 1e-30", (1.0 / 4) * beat(1e-30f, 44100), 120.0 / 1e-30f},
    };
    for (const Case &c : cases) {
        Rig rig("120 4", 256);
        rig.p.message(-1, rig.grid, c.message);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << c.message << r.report();
        Model m{c.period, c.countdown};
        ints expected;
        m.run(0, 256, expected);
        EXPECT_EQ(clicks_of(r.array("out")), expected) << c.message;
    }
}
