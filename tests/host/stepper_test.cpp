// stepper~ in the real host: step values and envelopes sample for sample
// against hand-worked values and a plain model of the envelope rules; the
// orders (forward, backward, random), tempo and ADSR changes, the click clock,
// the wrap bang's timing, mute, the console texts, and the bounds on list
// lengths, tempos, segment lengths and block sizes.
#include "harness.h"
#include "saturate.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;
using changes = std::vector<std::pair<int, float>>;  // (sample, value) wherever the value changes

// The samples at which a held signal changes, with the new value (sample 0 always).
changes changes_of(const floats &v)
{
    changes out;
    for (size_t j = 0; j < v.size(); ++j)
        if (j == 0 || v[j] != v[j - 1])
            out.push_back({static_cast<int>(j), v[j]});
    return out;
}

// The object's timing and envelope rules, one sample at a time: the lengths
// in whole samples (single-precision products, truncated), then the first
// matching rule of ADSR off, attack, decay, sustain, release, past the step.
struct Model {
    std::vector<float> values{313, 511, 71};
    float tempo = 120, sr = 44100, level = 0.5f;
    int divisions = 2;
    float attack_s = 0.005f, decay_s = 0.01f, release_s = 0.2f, sustain = 0.707f;
    bool adsr = true, retro = false, muted = false;
    int step = 0, attack = 0, decay = 0, release = 0;
    int seqpt = 0, wrap = 0;
    long long phase = 0;
    float current = 313;
    std::vector<int> bang_samples;  // samples at which the wrap bang was armed

    explicit Model(float rate = 44100) : sr(rate)
    {
        derive();
        phase = step;
    }
    void derive()
    {
        const float seconds = static_cast<float>(60.0 / (static_cast<double>(divisions) * tempo));
        step = vantorel::to_int(seconds * sr);
        attack = vantorel::to_int(attack_s * sr);
        decay = vantorel::to_int(decay_s * sr);
        release = vantorel::to_int(sr * release_s);
    }
    float envelope(long long p) const
    {
        if (!adsr)
            return level;
        const long long decay_end = static_cast<long long>(attack) + decay;
        const long long release_start = static_cast<long long>(step) - release;
        if (p < attack)
            return static_cast<float>(p) * (1.0f / static_cast<float>(attack));
        if (p < decay_end) {
            const float x = static_cast<float>(p - attack) * (1.0f / static_cast<float>(decay));
            return static_cast<float>(1.0 - x + static_cast<double>(sustain * x));
        }
        if (p < release_start)
            return sustain;
        if (p < step)
            return static_cast<float>(step - p) * ((1.0f / static_cast<float>(release)) * sustain);
        return 0.0f;
    }
    void advance()
    {
        const int count = static_cast<int>(values.size());
        seqpt = retro ? (seqpt + count - 1) % count : (seqpt + 1) % count;
        current = values[seqpt];
    }
    void list(const floats &v)
    {
        values = v;
        seqpt = 0;
        phase = 0;
        current = v[0];
    }
    // Samples [from, to) of the recorded outlets: on the own clock, or with
    // `clicks` on the click clock (a step at every click).
    void run(int from, int to, floats &value, floats &env, const std::set<int> *clicks = nullptr)
    {
        for (int j = from; j < to; ++j) {
            if (muted) {
                value[j] = env[j] = 0.0f;
                continue;
            }
            const bool begins = clicks ? clicks->count(j) > 0 : phase >= step;
            if (begins) {
                if (!clicks)
                    wrap = (wrap + 1) % static_cast<int>(values.size());
                advance();
                if (clicks ? seqpt == 0 : wrap == 0)
                    bang_samples.push_back(j);
                phase = 0;
            }
            value[j] = current;
            env[j] = envelope(phase);
            ++phase;
        }
    }
};

floats clicks_signal(int n, const std::set<int> &at)
{
    floats v(n, 0.0f);
    for (int j : at)
        v[j] = 1.0f;
    return v;
}

// A stepper~ whose value and envelope outlets are recorded as "value" and "env".
struct Rig {
    vt::Patch p;
    int st = -1;
    int n;
    Rig(const std::string &args, int n_, int block = 64) : n(n_)
    {
        p.block_size = block;
        st = p.obj("stepper~" + (args.empty() ? "" : " " + args));
    }
    void at(int tick, const std::string &message) { p.message(tick, st, message); }
    void clicks(const std::set<int> &at) { p.connect(p.signal(clicks_signal(n, at)), 0, st, 0); }
    int tick() const { return p.block_size > 64 ? p.block_size : 64; }
    vt::Result run()
    {
        p.record(st, 0, "value", n);
        p.record(st, 1, "env", n);
        return vt::run(p, (n + tick() - 1) / tick() + 1);
    }
};

// The model's outlets over n samples with no messages after load.
void model_run(Model &m, int n, floats &value, floats &env)
{
    value.assign(n, 0.0f);
    env.assign(n, 0.0f);
    m.run(0, n, value, env);
}

}  // namespace

TEST(Stepper, DefaultStepsAndTheirEnvelope)
{
    // 120 BPM, 2 divisions, 44100 Hz: steps of 11025 samples; attack 220,
    // decay 441, release 8820 samples; the release starts at 2205.
    const int n = 34000;
    Rig rig("", n);
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &value = r.array("value");
    const floats &env = r.array("env");
    EXPECT_EQ(changes_of(value), (changes{{0, 511}, {11025, 71}, {22050, 313}, {33075, 511}}));
    const std::pair<int, float> worked[] = {{0, 0.0f},          {110, 0.49999997f}, {219, 0.9954545f},
                                            {220, 1.0f},        {440, 0.8538322f},  {660, 0.7076644f},
                                            {661, 0.707f},      {2204, 0.707f},     {11024, 8.015873e-05f},
                                            {11025, 0.0f},      {11025 + 220, 1.0f}};
    for (const auto &[p, v] : worked)
        EXPECT_FLOAT_EQ(env[p], v) << "phase " << p;
    for (int p = 661; p < 2205; ++p)
        ASSERT_EQ(env[p], 0.707f) << "phase " << p;
    Model m;
    floats mv, me;
    model_run(m, n, mv, me);
    EXPECT_EQ(value, mv);
    EXPECT_EQ(env, me);
    EXPECT_TRUE(r.lines().empty()) << r.report();
}

TEST(Stepper, WrapBangLeavesAfterTheBlockOfEachStepThatPlaysTheFirstValue)
{
    // The bang's arrival is timed by a [timer] started at load: a bang armed
    // in block k arrives (k + 1) blocks of 64 samples later.
    const int n = 100000;
    Rig rig("", n);
    rig.at(-1, "banggate 1");
    const int timer = rig.p.obj("timer");
    rig.p.connect(rig.st, 2, timer, 1);
    rig.p.message(-1, timer, "bang");
    rig.p.print(timer, 0, "bang");
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    std::vector<int> blocks;
    for (const std::string &ms : r.printed("bang"))
        blocks.push_back(static_cast<int>(std::lround(std::atof(ms.c_str()) * 44.1 / 64.0)) - 1);
    // Steps playing 313 begin at 22050, 55125 and 88200.
    EXPECT_EQ(blocks, (std::vector<int>{344, 861, 1378}));
    Model m;
    floats mv, me;
    model_run(m, n, mv, me);
    EXPECT_EQ(m.bang_samples, (std::vector<int>{22050, 55125, 88200}));
    EXPECT_EQ(r.array("value"), mv);
}

TEST(Stepper, ListRetroAndGozeroChooseTheNextSteps)
{
    // Messages at sample 640 (tick 10).
    struct Case {
        std::vector<std::string> messages;
        changes expected;
    };
    const Case cases[] = {
        {{"list 1 2 3"}, {{0, 511}, {640, 1}, {11665, 2}, {22690, 3}, {33715, 1}}},
        {{"list 1 2 3", "retro 1"}, {{0, 511}, {640, 1}, {11665, 3}, {22690, 2}, {33715, 1}}},
        {{"gozero"}, {{0, 511}, {11025, 313}, {22050, 511}, {33075, 71}}},
        {{"list"}, {{0, 511}, {11025, 71}, {22050, 313}, {33075, 511}}},  // an empty list is ignored
        {{"list 7"}, {{0, 511}, {640, 7}}},
    };
    for (const Case &c : cases) {
        const int n = 34000;
        Rig rig("", n);
        for (const std::string &m : c.messages)
            rig.at(10, m);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(changes_of(r.array("value")), c.expected) << c.messages[0];
        if (c.messages[0] == "list 1 2 3") {
            // The current step restarts with the first value, its envelope from 0.
            EXPECT_EQ(r.array("env")[640], 0.0f);
            EXPECT_EQ(r.array("env")[641], 1.0f / 220.0f);
        }
    }
}

TEST(Stepper, TempoDivisionsAndLevel)
{
    struct Case {
        const char *args;
        std::vector<std::string> at_load;
        int step;  // samples per step; 0: a step at every sample
    };
    const Case cases[] = {
        {"", {"tempo 130"}, 10176},  // 10176.92 truncated
        {"", {"tempo 130", "tempo 0"}, 11025},
        {"100 3", {}, 8820},
        {"-5 0 -1", {}, 11025},  // every argument out of range: 120 BPM, 2 divisions
        {"", {"tempo -60"}, 0},
    };
    for (const Case &c : cases) {
        const int n = 45000;
        Rig rig(c.args, n);
        for (const std::string &m : c.at_load)
            rig.at(-1, m);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &value = r.array("value");
        const floats &env = r.array("env");
        if (c.step == 0) {
            for (int j = 0; j < 9; ++j)
                EXPECT_EQ(value[j], (floats{511, 71, 313})[j % 3]) << "sample " << j;
            EXPECT_EQ(changes_of(value).size(), static_cast<size_t>(n));
            EXPECT_EQ(env, floats(n, 0.0f));
            continue;
        }
        changes expected;
        for (int k = 0; k * c.step < n; ++k)
            expected.push_back({k * c.step, (floats{511, 71, 313})[k % 3]});
        EXPECT_EQ(changes_of(value), expected) << c.args << " " << (c.at_load.empty() ? "" : c.at_load[0]);
        for (int k = 0; k * c.step < n; ++k)
            EXPECT_EQ(env[k * c.step], 0.0f) << "step " << k;
    }

    // With the ADSR off the envelope outlet carries the level argument (or 0.5).
    for (const auto &[args, level] : {std::pair<const char *, float>{"120 2 0.25", 0.25f}, {"120 2 -3", 0.5f}}) {
        Rig rig(args, 3000);
        rig.at(-1, "adsrgate 0");
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("env"), floats(3000, level)) << args;
    }
}

TEST(Stepper, TempoChangeKeepsTheCurrentStep)
{
    // At sample 6400 (tick 100) the step, begun at 0, is 6400 samples old.
    // 240 BPM shortens steps to 5512: that step ends at once; 60 BPM
    // lengthens it to 22050 samples.
    for (const auto &[tempo, next] : {std::pair<const char *, int>{"tempo 240", 6400}, {"tempo 60", 22050}}) {
        const int n = 30000;
        Rig rig("", n);
        rig.at(100, tempo);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        const changes got = changes_of(r.array("value"));
        ASSERT_GE(got.size(), 2u) << tempo;
        EXPECT_EQ(got[1], (std::pair<int, float>{next, 71})) << tempo;
        Model m;
        floats mv(n), me(n);
        m.run(0, 6400, mv, me);
        m.tempo = tempo == std::string("tempo 240") ? 240 : 60;
        m.derive();
        m.run(6400, n, mv, me);
        EXPECT_EQ(r.array("value"), mv) << tempo;
        EXPECT_EQ(r.array("env"), me) << tempo;
    }
}

TEST(Stepper, AdsrSetsTheSegmentsOrIsRefused)
{
    const int n = 12000;
    Rig rig("", n);
    rig.at(-1, "adsr 5 10 500 0.7");
    rig.at(-1, "adsr 1 2 3");
    rig.at(-1, "adsr 1 2 3 4 5");
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    // The release (22050 samples) is longer than the step: it starts right
    // after the decay, from below the sustain level.
    const floats &env = r.array("env");
    EXPECT_FLOAT_EQ(env[659], 0.7013605f);
    EXPECT_FLOAT_EQ(env[660], 0.7006803f);
    EXPECT_FLOAT_EQ(env[661], 0.3290159f);
    EXPECT_FLOAT_EQ(env[11024], 3.174603e-05f);
    Model m;
    m.release_s = static_cast<float>(500 * 0.001);
    m.sustain = 0.7f;
    m.derive();
    floats mv, me;
    model_run(m, n, mv, me);
    EXPECT_EQ(env, me);
    EXPECT_EQ(r.lines(), (lines{"error: stepper~: bad arguments for adsr", "error: stepper~: bad arguments for adsr"}));
}

TEST(Stepper, ReportAndClockTexts)
{
    vt::Patch p;
    const int st = p.obj("stepper~");
    p.message(0, st, "report");
    p.message(0, st, "rand 5");
    p.message(0, st, "list 4 5");
    p.message(0, st, "report");
    p.message(0, st, "external_clock 1");
    p.message(0, st, "external_clock 0");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"randstate: 0", "rval: 0", "seqpt: 0", "manual rnd pos: 0", "313.000000",
                                "511.000000", "71.000000", "randstate: 5", "rval: 0", "seqpt: 0",
                                "manual rnd pos: 0", "4.000000", "5.000000", "method is 2", "method is 1"}));
}

TEST(Stepper, ClickClockStepsAtEveryClick)
{
    // Clicks at 138 and 168 (one block) and 3000; the envelope keeps the
    // shape of an 11025-sample step and stays at 0 after it. The same steps
    // inside [block~ 4096], a block twice the old input copy's size.
    const std::set<int> clicks = {138, 168, 3000};
    for (int block : {64, 4096}) {
        const int n = 14200;
        Rig rig("", n, block);
        rig.at(-1, "external_clock 1");
        rig.at(-1, "banggate 1");
        rig.p.print(rig.st, 2, "bang");
        rig.clicks(clicks);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &value = r.array("value");
        const floats &env = r.array("env");
        EXPECT_EQ(changes_of(value), (changes{{0, 313}, {138, 511}, {168, 71}, {3000, 313}})) << block;
        for (int j : clicks) {
            EXPECT_EQ(env[j], 0.0f) << block << " click " << j;
            EXPECT_EQ(env[j + 1], 1.0f / 220.0f) << block << " click " << j;
        }
        EXPECT_EQ(floats(env.begin(), env.begin() + 138), floats(138, 0.0f)) << block;
        EXPECT_EQ(floats(env.begin() + 3000 + 11025, env.end()), floats(n - 14025, 0.0f)) << block;
        EXPECT_GT(env[3000 + 11024], 0.0f) << block;
        Model m;
        floats mv(n), me(n);
        m.run(0, n, mv, me, &clicks);
        EXPECT_EQ(value, mv) << block;
        EXPECT_EQ(env, me) << block;
        EXPECT_EQ(r.printed("bang"), lines{"bang"}) << block;
        EXPECT_EQ(r.lines(), (lines{"method is 2", "bang: bang"})) << block;
    }
}

TEST(Stepper, ClockChoiceTakesEffectAtTheNextDspStart)
{
    const std::set<int> clicks = {1000, 2000};
    for (bool restart : {false, true}) {
        const int n = 12000;
        Rig rig("", n);
        rig.clicks(clicks);
        rig.at(1, "external_clock 1");
        if (restart) {
            rig.p.send(1, "pd", "dsp 0");
            rig.p.send(1, "pd", "dsp 1");
        }
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        const changes expected = restart ? changes{{0, 511}, {1000, 71}, {2000, 313}} : changes{{0, 511}, {11025, 71}};
        EXPECT_EQ(changes_of(r.array("value")), expected) << restart;
    }
}

TEST(Stepper, RandomStepsDrawEveryValueInNoFixedOrder)
{
    // Steps of 220 samples (6000 BPM) over a list of four: each step holds
    // one value, every value appears, and the order is not the forward one.
    const int steps = 200, n = 220 * steps;
    Rig rig("", n);
    rig.at(-1, "rand 1");
    rig.at(-1, "tempo 6000");
    rig.at(-1, "list 1 2 3 4");
    const int report_tick = 600;  // after sample 38399
    rig.at(report_tick, "report");
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &value = r.array("value");
    floats drawn;
    for (int k = 0; k < steps; ++k) {
        const floats step(value.begin() + 220 * k, value.begin() + 220 * (k + 1));
        ASSERT_EQ(step, floats(220, value[220 * k])) << "step " << k;
        drawn.push_back(value[220 * k]);
        EXPECT_EQ(r.array("env")[220 * k], 0.0f) << "step " << k;
    }
    EXPECT_EQ(drawn[0], 1.0f);  // the list's first value plays at once
    EXPECT_EQ(std::set<float>(drawn.begin(), drawn.end()), (std::set<float>{1, 2, 3, 4}));
    int forward = 0;
    for (int k = 1; k < steps; ++k)
        forward += drawn[k] == std::fmod(drawn[k - 1], 4.0f) + 1.0f;
    EXPECT_LT(forward, steps - 1);
    // The report gives the last draw and the step it chose.
    const lines got = r.lines();
    ASSERT_EQ(got.size(), 8u) << r.report();
    EXPECT_EQ(got[0], "randstate: 1");
    const int rval = std::atoi(got[1].substr(6).c_str());
    EXPECT_GE(rval, 0);
    EXPECT_LT(rval, 4);
    EXPECT_EQ(got[2], "seqpt: " + std::to_string(rval));
    EXPECT_EQ(got[3], "manual rnd pos: " + std::to_string(rval));
    // The last sample before the report played the value at seqpt.
    EXPECT_EQ(value[(report_tick * 64 - 1) / 220 * 220], static_cast<float>(rval + 1));
}

TEST(Stepper, MuteZeroesBothOutletsAndHoldsTheSequence)
{
    // Muted over samples 6400..12799: the step begun at 0 resumes 6400
    // samples old, so the next step begins 4625 samples after 12800.
    const int n = 30000;
    Rig rig("", n);
    rig.at(100, "mute 1");
    rig.at(200, "mute 0");
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(changes_of(r.array("value")), (changes{{0, 511}, {6400, 0}, {12800, 511}, {17425, 71}, {28450, 313}}));
    Model m;
    floats mv(n), me(n);
    m.run(0, 6400, mv, me);
    m.muted = true;
    m.run(6400, 12800, mv, me);
    m.muted = false;
    m.run(12800, n, mv, me);
    EXPECT_EQ(r.array("value"), mv);
    EXPECT_EQ(r.array("env"), me);
}

TEST(Stepper, ANewRateAtTheDspStartDerivesTheSteps)
{
    // Inside a subpatch upsampled twice the object runs at 88200 Hz: steps of
    // 22050 samples, the first of them at the first sample.
    const int n = 50000;
    Rig rig("", n);
    rig.p.obj("block~ 64 1 2");
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(changes_of(r.array("value")), (changes{{0, 511}, {22050, 71}, {44100, 313}}));
    Model m(88200);
    floats mv, me;
    model_run(m, n, mv, me);
    EXPECT_EQ(r.array("env"), me);

    // A negative tempo on the click clock: before the first click the
    // envelope is past its step (0), not the attack of a negative phase.
    Rig clicked("", 2000);
    clicked.p.obj("block~ 64 1 2");
    clicked.at(-1, "tempo -60");
    clicked.at(-1, "external_clock 1");
    clicked.clicks({1000});
    const vt::Result c = clicked.run();
    ASSERT_TRUE(c.ok()) << c.report();
    EXPECT_EQ(changes_of(c.array("value")), (changes{{0, 313}, {1000, 511}}));
    Model mc(88200);
    mc.tempo = -60;
    mc.derive();
    mc.phase = INT_MAX;
    floats cv(2000), ce(2000);
    const std::set<int> at = {1000};
    mc.run(0, 2000, cv, ce, &at);
    EXPECT_EQ(floats(c.array("env").begin(), c.array("env").begin() + 1000), floats(1000, 0.0f));
    EXPECT_EQ(c.array("env"), ce);
    EXPECT_GT(c.array("env")[1001], 0.0f);
}

TEST(Stepper, ListsTempoAndSegmentsBeyondTheirRange)
{
    // A list of 1100 values keeps its first 1024: at 60000 BPM (steps of 22
    // samples) step 1024 plays the first value again.
    {
        std::string list = "list";
        for (int v = 1; v <= 1100; ++v)
            list += " " + std::to_string(v);
        const int n = 22 * 1026;
        Rig rig("", n);
        rig.at(-1, "tempo 60000");
        rig.at(-1, list);
        rig.at(-1, "report");
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &value = r.array("value");
        EXPECT_EQ(value[22 * 1023], 1024.0f);
        EXPECT_EQ(value[22 * 1024], 1.0f);
        EXPECT_EQ(value[22 * 1025], 2.0f);
        const lines got = r.lines();
        ASSERT_EQ(got.size(), 4u + 1024u);
        EXPECT_EQ(got.back(), "1024.000000");
    }
    // tempo 1e-9: a step of 1.3e15 samples saturates to INT_MAX; the first
    // value holds with the envelope at the sustain level.
    {
        Rig rig("", 4000);
        rig.at(-1, "tempo 1e-09");
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("value"), floats(4000, 313.0f));
        EXPECT_EQ(r.array("env"), floats(4000, 0.707f));
    }
    // An attack of 1e27 s saturates to INT_MAX samples: every step rises
    // from 0 by 2^-31 per sample.
    {
        const int n = 23000;
        Rig rig("", n);
        rig.at(-1, "adsr 1e+30 0 0 0.5");
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(changes_of(r.array("value")), (changes{{0, 511}, {11025, 71}, {22050, 313}}));
        const floats &env = r.array("env");
        for (int j = 0; j < n; ++j)
            ASSERT_EQ(env[j], static_cast<float>(j % 11025) * (1.0f / 2147483648.0f)) << "sample " << j;
    }
}

TEST(Stepper, ClickClockPhaseStopsAtIntMax)
{
    // Without clicks the phase grows by one per sample from 11025: it reaches
    // INT_MAX at sample 2147472622 and stays there, so block 131072 of 16384
    // samples (from sample 2^31 on) still has the envelope past its step, 0.
    vt::Patch p;
    p.block_size = 16384;
    const int st = p.obj("stepper~");
    p.message(-1, st, "external_clock 1");
    const int late = 131072;
    for (int outlet : {0, 1}) {
        const std::string name = outlet == 0 ? "late_value" : "late_env";
        p.array(name, 16384);
        const int write = p.obj("tabwrite~ " + name);
        p.connect(st, outlet, write, 0);
        p.message(late, write, "bang");
        p.dump(name);
    }
    const vt::Result r = vt::run(p, late + 2);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("late_value"), floats(16384, 313.0f));
    EXPECT_EQ(r.array("late_env"), floats(16384, 0.0f));
}
