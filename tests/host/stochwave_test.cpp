// stochwave~ in the real host: the polyline read sample for sample against a
// plain model of the read built from the object's own `printwave` dump, the
// random walk's invariants, the period rules, and the messages.
//
// The object seeds the process-wide generator with the time at creation, so
// the polylines differ from run to run: every check works from what
// `printwave` reports, or from invariants.
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

constexpr float top = 0.95f;      // the amplitude and time clamps
constexpr float bottom = 0.05f;
constexpr double printed = 5.1e-7;  // the rounding of printwave's %f

int ticks_for(int samples) { return (samples + 63) / 64; }

struct Point {
    int offset;    // break (samples)
    double time;   // norm break
    double value;
};
using Dump = std::vector<Point>;

// The printwave dumps on the console, in order: each starts at point 0.
std::vector<Dump> dumps(const vt::Result &r)
{
    std::vector<Dump> out;
    for (const std::string &line : r.lines()) {
        int i = 0, offset = 0;
        double time = 0, value = 0;
        if (std::sscanf(line.c_str(), "point %d break %d norm break %lf value %lf", &i, &offset, &time, &value) != 4)
            continue;
        if (i == 0)
            out.emplace_back();
        if (out.empty() || static_cast<int>(out.back().size()) != i) {
            ADD_FAILURE() << "point out of order: " << line;
            continue;
        }
        out.back().push_back({offset, time, value});
    }
    return out;
}

std::vector<int> offsets(const Dump &d)
{
    std::vector<int> v;
    for (const Point &p : d)
        v.push_back(p.offset);
    return v;
}

std::vector<double> times(const Dump &d)
{
    std::vector<double> v;
    for (const Point &p : d)
        v.push_back(p.time);
    return v;
}

std::vector<double> values(const Dump &d)
{
    std::vector<double> v;
    for (const Point &p : d)
        v.push_back(p.value);
    return v;
}

// One period of the read: at a point's break the sample is its value; between
// breaks, the fraction (c - break) / length (0 for segments shorter than 2)
// interpolates towards the next point. Two points on one break: the read steps
// to the first and then holds its value to the end of the period. `shown[c]`
// is the point whose value sample c is exactly, or -1.
struct Read {
    floats out;
    std::vector<int> shown;
};

Read read(const Dump &d, const std::vector<double> &values)
{
    Read r;
    const int period = d.back().offset;
    int p = 0;
    for (int c = 0; c < period; ++c) {
        if (d[p + 1].offset == c) {
            ++p;
            r.out.push_back(static_cast<float>(values[p]));
            r.shown.push_back(p);
            continue;
        }
        const int s = d[p + 1].offset - d[p].offset;
        const float f = s >= 2 ? static_cast<float>(c - d[p].offset) / static_cast<float>(s) : 0.0f;
        r.out.push_back(static_cast<float>(f * (values[p + 1] - values[p]) + values[p]));
        r.shown.push_back(f == 0.0f ? p : -1);
    }
    return r;
}

// Checks out[from ... from + period) against the read of the dump: the
// samples that show a point's value must match its printed value; with those
// exact values the model must then match every sample bit for bit.
void expect_period(const floats &out, int from, const Dump &d, const std::string &what)
{
    const int period = d.back().offset;
    ASSERT_LE(from + period, static_cast<int>(out.size())) << what;
    std::vector<double> exact_values = values(d);
    const Read rough = read(d, exact_values);
    for (int c = 0; c < period; ++c) {
        const int i = rough.shown[c];
        if (i < 0)
            continue;
        ASSERT_NEAR(out[from + c], d[i].value, printed) << what << ": point " << i << " at sample " << c;
        exact_values[i] = out[from + c];
    }
    const Read exact = read(d, exact_values);
    for (int c = 0; c < period; ++c)
        ASSERT_EQ(out[from + c], exact.out[c]) << what << ": sample " << c << " of the period from " << from;
}

float clamped(double v) { return static_cast<float>(v) > top ? top : static_cast<float>(v) < -top ? -top : static_cast<float>(v); }

// The invariants of every polyline; amplitudes within 0.95 once it has walked.
void expect_invariants(const Dump &d, int period, const std::string &what, bool walked = true)
{
    ASSERT_GE(d.size(), 2u) << what;
    EXPECT_EQ(d.front().offset, 0) << what;
    EXPECT_EQ(d.front().time, 0.0) << what;
    EXPECT_EQ(d.front().value, 0.0) << what;
    EXPECT_EQ(d.back().offset, period) << what;
    EXPECT_EQ(d.back().time, 1.0) << what;
    EXPECT_EQ(d.back().value, 0.0) << what;
    for (size_t i = 1; i + 1 < d.size(); ++i) {
        EXPECT_GE(d[i].time, d[i - 1].time) << what << ": point " << i;
        EXPECT_GE(d[i].offset, d[i - 1].offset) << what << ": point " << i;
        EXPECT_GE(d[i].time, bottom - printed) << what << ": point " << i;
        EXPECT_LE(d[i].time, top + printed) << what << ": point " << i;
        EXPECT_LE(std::fabs(d[i].value), walked ? top + printed : 1.0) << what << ": point " << i;
        // The break is the time times the period, truncated.
        const double exact = d[i].time * period;
        EXPECT_GE(exact, d[i].offset - printed * period) << what << ": point " << i;
        EXPECT_LT(exact, d[i].offset + 1 + printed * period) << what << ": point " << i;
    }
}

// A NaN float sent as `selector NaN` into inlet 0 of `to` at load: inf - inf.
void send_nan(vt::Patch &p, int to, const std::string &selector)
{
    const int nan = p.obj("- 1e39");
    const int prepend = p.obj("list prepend " + selector);
    const int trim = p.obj("list trim");
    p.connect(nan, 0, prepend, 0);
    p.connect(prepend, 0, trim, 0);
    p.connect(trim, 0, to, 0);
    p.message(-1, nan, "1e39");
}

}  // namespace

TEST(Stochwave, PlaybackFollowsThePrintedPolyline)
{
    // Without deviations the first period plays the initial polyline; the
    // first period end only clamps its amplitudes to 0.95, and every later
    // period repeats. 64 points in 441 samples nearly always put two points on
    // one break; 64 points in 20 samples always do.
    struct Case {
        std::string setup;
        int period, points;
    };
    const Case cases[] = {
        {"", 441, 6},
        {"pointcount 64", 441, 64},
        {"freq 2205, pointcount 64", 20, 64},
        {"pointcount 3", 441, 3},
    };
    for (const Case &c : cases) {
        vt::Patch p;
        const int w = p.obj("stochwave~");
        if (!c.setup.empty())
            p.message(-1, w, c.setup);
        p.message(-1, w, "printwave");
        p.message(ticks_for(c.period) + 1, w, "printwave");
        const int n = c.period * 4 + 70;
        p.record(w, 0, "out", n);
        const vt::Result r = vt::run(p, ticks_for(n));
        ASSERT_TRUE(r.ok()) << r.report();
        const std::vector<Dump> d = dumps(r);
        ASSERT_EQ(d.size(), 2u) << r.report();
        ASSERT_EQ(d[0].size(), static_cast<size_t>(c.points)) << c.setup;
        EXPECT_EQ(d[0].back().offset, c.period) << c.setup;
        EXPECT_EQ(offsets(d[1]), offsets(d[0])) << c.setup;
        EXPECT_EQ(times(d[1]), times(d[0])) << c.setup;
        for (int i = 0; i < c.points; ++i)
            EXPECT_NEAR(d[1][i].value, clamped(d[0][i].value), printed) << c.setup << ": point " << i;
        if (c.period == 20) {
            bool shared = false;
            for (int i = 1; i + 1 < c.points; ++i)
                shared = shared || d[0][i].offset == d[0][i + 1].offset;
            EXPECT_TRUE(shared);
        }
        const floats &out = r.array("out");
        expect_period(out, 0, d[0], c.setup + ", first period");
        for (int k = 1; k < 4; ++k)
            expect_period(out, k * c.period, d[1], c.setup + ", period " + std::to_string(k + 1));
    }
}

TEST(Stochwave, RandomWalkKeepsItsInvariants)
{
    // 64 points at 5000 Hz (8-sample periods) with both deviations at 1: ten
    // seconds of walks. The initial amplitudes lie in [-1, 1] and are clamped
    // at their first step, so the output stays within 0.95 from the second
    // period on.
    vt::Patch p;
    const int w = p.obj("stochwave~");
    p.message(-1, w, "freq 5000, pointcount 64, devx 1, devy 1");
    const int n = 441000;
    const int ticks = ticks_for(n);
    for (int t = 1; t < ticks; t += 700)
        p.message(t, w, "printwave");
    p.record(w, 0, "out", n);
    const vt::Result r = vt::run(p, ticks);
    ASSERT_TRUE(r.ok()) << r.report();
    const std::vector<Dump> d = dumps(r);
    ASSERT_EQ(d.size(), 10u);
    for (size_t k = 0; k < d.size(); ++k) {
        ASSERT_EQ(d[k].size(), 64u);
        expect_invariants(d[k], 8, "dump " + std::to_string(k));
    }
    EXPECT_NE(times(d[0]), times(d[1]));  // the points do move
    const floats &out = r.array("out");
    for (int j = 8; j < n; ++j)
        ASSERT_LE(std::fabs(out[j]), top) << "sample " << j;
}

TEST(Stochwave, FrequencySetsThePeriodFromTheNextPeriodOn)
{
    struct Case {
        std::string freq;
        int period;
    };
    const Case cases[] = {{"freq -200", 220}, {"freq 0", 441}, {"freq 44100", 1}, {"freq 30000", 1}};
    for (const Case &c : cases) {
        vt::Patch p;
        const int w = p.obj("stochwave~");
        p.message(-1, w, "printwave");
        p.message(0, w, c.freq);
        p.message(8, w, "printwave");
        const int n = 441 + 3 * 220 + 64;
        p.record(w, 0, "out", n);
        const vt::Result r = vt::run(p, ticks_for(n));
        ASSERT_TRUE(r.ok()) << r.report();
        const std::vector<Dump> d = dumps(r);
        ASSERT_EQ(d.size(), 2u);
        EXPECT_EQ(d[1].back().offset, c.period) << c.freq;
        EXPECT_EQ(times(d[1]), times(d[0])) << c.freq;
        const floats &out = r.array("out");
        // The first period keeps its 441 samples; the new length starts after it.
        expect_period(out, 0, d[0], c.freq + ", first period");
        for (int from = 441; from + c.period <= 441 + 3 * 220; from += c.period)
            expect_period(out, from, d[1], c.freq + ", period from " + std::to_string(from));
    }
}

TEST(Stochwave, AFrequencyAboveTheRateWalksAtEverySample)
{
    // 1e9 Hz: periods of 0 samples, a walk and a sort of 64 points at every
    // sample; the output is always the first inner point's amplitude.
    vt::Patch p;
    const int w = p.obj("stochwave~");
    p.message(-1, w, "freq 1e9, pointcount 64, devx 1, devy 1");
    p.message(50, w, "printwave");
    const int n = 44100;
    p.record(w, 0, "out", n);
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    const std::vector<Dump> d = dumps(r);
    ASSERT_EQ(d.size(), 1u);
    expect_invariants(d[0], 0, "at 1e9 Hz");
    for (const Point &pt : d[0])
        EXPECT_EQ(pt.offset, 0);
    const floats &out = r.array("out");
    int changes = 0;
    for (int j = 1; j < n; ++j) {
        ASSERT_LE(std::fabs(out[j]), top) << "sample " << j;
        changes += out[j] != out[j - 1];
    }
    EXPECT_GT(changes, n / 2);
}

TEST(Stochwave, PointCountAndNewAmplitudes)
{
    // pointcount 1.5 and 65 change nothing; 2 gives silence, and new_amps
    // then draws nothing. new_amps at 6 points keeps the times and breaks,
    // and the read follows the new amplitudes from the next sample on.
    vt::Patch p;
    const int w = p.obj("stochwave~");
    const int silent = p.obj("stochwave~");
    p.message(-1, w, "printwave, pointcount 1.5, printwave, pointcount 65, printwave");
    p.message(3, w, "new_amps, printwave");
    p.message(9, silent, "pointcount 2, new_amps, printwave");
    p.record(w, 0, "out", 441 * 3);
    p.record(silent, 0, "quiet", 441 * 3);
    const vt::Result r = vt::run(p, ticks_for(441 * 3));
    ASSERT_TRUE(r.ok()) << r.report();
    const std::vector<Dump> d = dumps(r);
    ASSERT_EQ(d.size(), 5u);
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(d[k].size(), 6u) << k;
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(offsets(d[k]), offsets(d[0]));
        EXPECT_EQ(times(d[k]), times(d[0]));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(d[k][i].value, d[0][i].value);
    }
    EXPECT_EQ(offsets(d[3]), offsets(d[0]));
    EXPECT_EQ(times(d[3]), times(d[0]));
    for (int i = 1; i < 5; ++i) {
        EXPECT_NE(d[3][i].value, d[0][i].value) << i;
        EXPECT_LE(std::fabs(d[3][i].value), top + printed) << i;
    }
    // Within the first period: the old amplitudes up to sample 192, where
    // new_amps arrived, the new ones after it (to the printed precision).
    const floats &out = r.array("out");
    const int arrived = 3 * 64;
    const Read before = read(d[0], values(d[0]));
    const Read after = read(d[3], values(d[3]));
    for (int c = 0; c < 441; ++c)
        EXPECT_NEAR(out[c], c < arrived ? before.out[c] : after.out[c], 2 * printed) << c;
    expect_period(out, 441, d[3], "the period after new_amps");

    ASSERT_EQ(d[4].size(), 2u);
    EXPECT_EQ(offsets(d[4]), (std::vector<int>{0, 441}));
    const floats &quiet = r.array("quiet");
    for (int j = 9 * 64; j < 441 * 3; ++j)
        ASSERT_EQ(quiet[j], 0.0f) << j;
}

TEST(Stochwave, Texts)
{
    vt::Patch p;
    const int w = p.obj("stochwave~");
    p.message(-1, w, "version, pointcount 2, printwave");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"stochwave~ version 2.01, compiled 9.02.07",
                                "point 0 break 0 norm break 0.000000 value 0.000000",
                                "point 1 break 441 norm break 1.000000 value 0.000000"}));
}

TEST(Stochwave, TinyFrequencyClampsThePeriod)
{
    // 44100 / 0.00001 Hz is 4.41e9 samples, beyond an int: the period is 2^30
    // samples, both from a new polyline and from a period end.
    vt::Patch p;
    const int now = p.obj("stochwave~");
    const int later = p.obj("stochwave~");
    p.message(-1, now, "freq 0.00001, new_wave, printwave");
    p.message(0, later, "freq 0.00001");
    p.message(8, later, "printwave");
    const vt::Result r = vt::run(p, 10);
    ASSERT_TRUE(r.ok()) << r.report();
    const std::vector<Dump> d = dumps(r);
    ASSERT_EQ(d.size(), 2u);
    expect_invariants(d[0], 1073741824, "new_wave", false);
    expect_invariants(d[1], 1073741824, "period end");
}

// 64 points in 8-sample periods, with deviations set at load by `deviate`,
// for 300 ticks: the dumps at load and at tick 200, and the output.
struct Walked {
    vt::Result r;
    std::vector<Dump> d;
};

Walked walk_64(void (*deviate)(vt::Patch &, int))
{
    vt::Patch p;
    const int w = p.obj("stochwave~");
    p.message(-1, w, "freq 5000, pointcount 64");
    deviate(p, w);
    p.message(-1, w, "printwave");
    p.message(200, w, "printwave");
    p.record(w, 0, "out", 300 * 64);
    Walked run{vt::run(p, 300), {}};
    run.d = dumps(run.r);
    return run;
}

TEST(Stochwave, DeviationsThatAreNotNumbersOrInfinite)
{
    // NaN deviations make every step NaN: no point moves, and the first
    // period end only clamps the amplitudes. Infinite deviations throw every
    // point onto the clamps. Either way the breaks stay ordinary offsets.
    const Walked nan = walk_64([](vt::Patch &p, int w) {
        send_nan(p, w, "devx");
        send_nan(p, w, "devy");
    });
    ASSERT_TRUE(nan.r.ok()) << nan.r.report();
    ASSERT_EQ(nan.d.size(), 2u);
    const Dump &before = nan.d[0], &after = nan.d[1];
    expect_invariants(after, 8, "NaN");
    EXPECT_EQ(offsets(after), offsets(before));
    EXPECT_EQ(times(after), times(before));
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(after[i].value, clamped(before[i].value), printed) << i;
    const floats &out = nan.r.array("out");
    for (int from = 8; from + 8 <= static_cast<int>(out.size()); from += 8)
        expect_period(out, from, after, "NaN deviations");

    const Walked inf = walk_64([](vt::Patch &p, int w) { p.message(-1, w, "devx 1e39, devy -1e39"); });
    ASSERT_TRUE(inf.r.ok()) << inf.r.report();
    ASSERT_EQ(inf.d.size(), 2u);
    const Dump &thrown = inf.d[1];
    expect_invariants(thrown, 8, "infinite");
    int on_clamps = 0;
    for (size_t i = 1; i + 1 < thrown.size(); ++i)
        on_clamps += (std::fabs(thrown[i].time - bottom) < printed || std::fabs(thrown[i].time - top) < printed) &&
                     std::fabs(std::fabs(thrown[i].value) - top) < printed;
    EXPECT_GE(on_clamps, 60);  // all 62 but a point whose deviation drew exactly 0
    const floats &thrown_out = inf.r.array("out");
    for (size_t j = 8; j < thrown_out.size(); ++j)
        ASSERT_LE(std::fabs(thrown_out[j]), top) << j;
}
