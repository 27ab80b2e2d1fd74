// tonewheel~ in the real host: additive tables normalised to a peak of 1, read
// by truncation or linear interpolation, and the cross-fade between tables.
//
// Most fixtures run at a sample rate equal to the table length, so that a
// frequency of 1 Hz steps exactly one point per sample and the recorded output
// is the table itself.
#include "fixtures.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

constexpr double pi = 3.14159265358979323846;
constexpr int fade_default = 2205;  // 50 ms at 44100 Hz

using vt::ticks_for;

// A tonewheel~ with the given arguments, frequency and phase sources (empty: unconnected).
int wheel(vt::Patch &p, const std::string &args, const std::string &frequency = "",
          const std::string &phase = "")
{
    const int w = p.obj("tonewheel~" + (args.empty() ? "" : " " + args));
    if (!frequency.empty())
        p.connect(p.constant(frequency), 0, w, 0);
    if (!phase.empty())
        p.connect(p.constant(phase), 0, w, 1);
    return w;
}

// Sets a table at load without a fade, then selects fade type `type`.
void table_at_load(vt::Patch &p, int w, const std::string &message, int type = 1)
{
    p.message(-1, w, "fadetype 0");
    p.message(-1, w, message);
    p.message(-1, w, "fadetype " + std::to_string(type));
}

// Records n samples of the first outlet of `w` into "out" and runs the patch.
vt::Result render(vt::Patch &p, int w, int n, const vt::Options &options = {})
{
    p.record(w, 0, "out", n);
    return vt::run(p, ticks_for(n), options);
}

// The signed amplitude of sine harmonic k in one period of `t`.
double sine_amplitude(const floats &t, int k)
{
    double sum = 0.0;
    const double n = static_cast<double>(t.size());
    for (size_t i = 0; i < t.size(); ++i)
        sum += t[i] * std::sin(2.0 * pi * static_cast<double>(k) * static_cast<double>(i) / n);
    return 2.0 * sum / n;
}

// The output sample of a cross-fade from `old` to `now` with `countdown` samples
// to go: r = countdown / length, d = 1 - r, in single precision.
float faded(int type, int countdown, int length, float now, float old)
{
    const float r = static_cast<float>(countdown) * (1.0f / static_cast<float>(length));
    const float d = 1.0f - r;
    if (type == 1)
        return d * now + r * old;
    const double angle = d * 1.5707964f;
    return static_cast<float>(std::sin(angle) * now + std::cos(angle) * old);
}

// The cross-fade from a table of 1 to a table of -1 at frequency 0, j samples in.
float ramp(int type, int j, int length = fade_default)
{
    return j < length ? faded(type, length - j, length, -1.0f, 1.0f) : -1.0f;
}

std::string repeated(const std::string &item, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += " " + item;
    return s;
}

}  // namespace

TEST(Tonewheel, FadeCurveAndBuildsDuringAFade)
{
    // Tables of 1 and -1 (DC only, normalised) at frequency 0 show the fade law
    // alone. A build and a fadetime sent mid-fade change nothing.
    for (int type : {1, 2}) {
        vt::Patch p;
        const int w = wheel(p, "");
        table_at_load(p, w, "list 0.5", type);
        p.message(0, w, "list -0.5");
        p.message(10, w, "list 0.5");
        p.message(10, w, "fadetime 100");
        p.record(w, 0, "out", 2400);
        const vt::Result r = vt::run(p, ticks_for(2400));
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), lines{"error: tonewheel: crossfade in progress, cannot update fade time"});
        const floats &out = r.array("out");
        EXPECT_EQ(out[0], 1.0f) << type;  // r = 1: the previous table alone
        for (int j = 0; j < 2400; ++j) {
            ASSERT_EQ(out[j], ramp(type, j)) << "type " << type << " sample " << j;
            const double d = std::min(j, fade_default) / static_cast<double>(fade_default);
            const double law = type == 1 ? 1.0 - 2.0 * d : std::cos(d * pi / 2) - std::sin(d * pi / 2);
            ASSERT_NEAR(out[j], law, 2e-6) << "type " << type << " sample " << j;
        }
    }
}

TEST(Tonewheel, MuteSuspendsAFadeAndBuildsStayIgnored)
{
    vt::Patch p;
    const int w = wheel(p, "");
    table_at_load(p, w, "list 0.5");
    p.message(0, w, "list -0.5");
    p.message(10, w, "mute 1");
    p.message(15, w, "list 0.25");
    p.message(20, w, "mute");
    p.record(w, 0, "out", 3200);
    const vt::Result r = vt::run(p, ticks_for(3200));
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    for (int k = 0; k < 3200; ++k) {
        const float expected = k < 640 ? ramp(1, k) : k < 1280 ? 0.0f : ramp(1, k - 640);
        ASSERT_EQ(out[k], expected) << k;
    }
}

TEST(Tonewheel, AllZeroListKeepsTheTableAndStillHoldsOffBuilds)
{
    vt::Patch p;
    const int w = wheel(p, "");
    table_at_load(p, w, "list 0.5");
    p.message(0, w, "list 0 0 0");
    p.message(5, w, "list -0.5");  // within the fade armed by the refused build
    p.message(40, w, "list -0.5");
    const int n = 2560 + fade_default + 64;
    p.record(w, 0, "out", n);
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{"error: all zero function ignored"});
    const floats &out = r.array("out");
    for (int k = 0; k < 2560; ++k)
        ASSERT_NEAR(out[k], 1.0f, 1e-7) << k;  // a fade between two equal tables
    for (int k = fade_default; k < 2560; ++k)
        ASSERT_EQ(out[k], 1.0f) << k;
    for (int k = 2560; k < n; ++k)
        ASSERT_EQ(out[k], ramp(1, k - 2560)) << k;
}

TEST(Tonewheel, ZeroFadeTimeSwitchesAtTheNextBlock)
{
    vt::Patch p;
    const int w = wheel(p, "");
    p.message(-1, w, "fadetime 0");
    p.message(2, w, "list -0.5");
    p.message(2, w, "list 0.25");  // before the block that ends the zero-length fade
    p.message(4, w, "list 0.25");
    p.record(w, 0, "out", 320);
    const vt::Result r = vt::run(p, 5);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    for (int k = 0; k < 320; ++k)
        ASSERT_EQ(out[k], k < 128 ? 0.0f : k < 256 ? -1.0f : 1.0f) << k;  // sine[0], then the lists
}

TEST(Tonewheel, FadeTimeAndFadeType)
{
    // At 1000 Hz a millisecond is a sample: the fade lasts the fade time.
    struct Case {
        const char *messages;  // sent at load, after fadetime 10
        int length;            // samples until the new table sounds alone
        int type;              // 0: no fade
        const char *text;
    };
    const Case cases[] = {
        {"fadetime 30", 30, 1, nullptr},
        {"fadetime 1.5", 1, 1, nullptr},
        {"fadetime 60000", 60000, 1, nullptr},
        {"fadetime -1", 50, 1, "error: tonewheel~: -1.000000 is not a good fade time"},
        {"fadetime 70000", 50, 1, "error: tonewheel~: 70000.000000 is not a good fade time"},
        {"fadetype 1.5", 10, 1, nullptr},
        {"fadetype 2", 10, 2, nullptr},
        {"fadetype 2.5", 0, 0, "error: tonewheel~: unknown type of fade, selecting no fade"},
        {"fadetype -0.5", 0, 0, "error: tonewheel~: unknown type of fade, selecting no fade"},
    };
    for (const Case &c : cases) {
        vt::Patch p;
        p.sample_rate = 1000;
        const int w = wheel(p, "");
        table_at_load(p, w, "list 0.5");
        p.message(-1, w, "fadetime 10");
        p.message(-1, w, c.messages);
        p.message(0, w, "list -0.5");
        const int n = c.length + 64;
        p.record(w, 0, "out", n);
        const vt::Result r = vt::run(p, ticks_for(n));
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), c.text ? lines{c.text} : lines{}) << c.messages;
        const floats &out = r.array("out");
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(out[k], c.type == 0 ? -1.0f : ramp(c.type, k, c.length)) << c.messages << " sample " << k;
    }
}

TEST(Tonewheel, FadeTypeZeroMidFadeSoundsTheNewTableWhileTheFadeRunsOut)
{
    vt::Patch p;
    const int w = wheel(p, "");
    table_at_load(p, w, "list 0.5");
    p.message(0, w, "list -0.5");
    p.message(1, w, "fadetype 0");
    p.message(2, w, "list 0.5");  // the fade's countdown still runs: ignored
    p.record(w, 0, "out", 2400);
    const vt::Result r = vt::run(p, ticks_for(2400));
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    for (int k = 0; k < 2400; ++k)
        ASSERT_EQ(out[k], k < 64 ? ramp(1, k) : -1.0f) << k;
}

TEST(Tonewheel, ShapesHaveTheirHarmonics)
{
    // harmcount 5 gives harmonics 1 ... 5 (6 entries); each table is normalised,
    // so the amplitudes are compared relative to the first harmonic. harmcount
    // alone does not rebuild: the creation square keeps its 9 partials.
    struct Case {
        const char *args;
        std::vector<std::string> messages;
        std::vector<double> relative;  // harmonics 1 ... 9
    };
    const std::vector<std::string> five = {"fadetype 0", "harmcount 5"};
    auto with = [](std::vector<std::string> m, const char *shape) {
        m.push_back(shape);
        return m;
    };
    const Case cases[] = {
        {"440 1000", with(five, "sine"), {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"440 1000", with(five, "square"), {1, 0, 1.0 / 3, 0, 1.0 / 5, 0, 0, 0, 0}},
        {"440 1000", with(five, "triangle"), {1, 0, -1.0 / 9, 0, 1.0 / 25, 0, 0, 0, 0}},
        {"440 1000", with(five, "sawtooth"), {1, -1.0 / 2, 1.0 / 3, -1.0 / 4, 1.0 / 5, 0, 0, 0, 0}},
        {"440 1000", with(five, "buzz"), {1, 1, 1, 1, 1, 0, 0, 0, 0}},
        {"440 1000 square", {"harmcount 5"}, {1, 0, 1.0 / 3, 0, 1.0 / 5, 0, 1.0 / 7, 0, 1.0 / 9}},
        {"440 1000 triangle 3", {}, {1, 0, -1.0 / 9, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        vt::Patch p;
        p.sample_rate = 1000;
        const int w = wheel(p, c.args, "1");
        for (const std::string &m : c.messages)
            p.message(-1, w, m);
        const std::string what = std::string(c.args) + (c.messages.empty() ? "" : ", " + c.messages.back());
        const vt::Result r = render(p, w, 1000);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_TRUE(r.lines().empty()) << r.report();
        const floats &t = r.array("out");
        const double first = sine_amplitude(t, 1);
        EXPECT_GT(first, 0.1) << what;
        for (int k = 1; k <= 9; ++k)
            EXPECT_NEAR(sine_amplitude(t, k) / first, c.relative[k - 1], 1e-5) << what << ", harmonic " << k;
        double peak = 0;
        for (float v : t)
            peak = std::max(peak, std::fabs(static_cast<double>(v)));
        EXPECT_NEAR(peak, 1.0, 1e-7) << what;
    }
}

TEST(Tonewheel, ListsAndPhasedLists)
{
    struct Case {
        const char *message;
        float point_0;  // exact; NaN: not checked
        double (*shape)(double angle);  // radians
    };
    const Case cases[] = {
        {"list 0.5", 1.0f, [](double) { return 1.0; }},
        {"amph 0 1 0.25", 1.0f, [](double a) { return std::cos(a); }},
        {"amph 0 1", 0.0f, [](double a) { return std::sin(a); }},
        {"list 0 0 2", 0.0f, [](double a) { return std::sin(2 * a); }},
        // DC has no phase; then (amplitude, phase) pairs, harmonic 2 half a cycle late.
        {"amph 0.5 0 0 1 0.5", NAN, [](double a) { return (0.5 - std::sin(2 * a)) / 1.5; }},
    };
    for (const Case &c : cases) {
        vt::Patch p;
        p.sample_rate = 1000;
        const int w = wheel(p, "440 1000", "1");
        table_at_load(p, w, c.message);
        const vt::Result r = render(p, w, 1000);
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &t = r.array("out");
        if (!std::isnan(c.point_0)) {
            EXPECT_EQ(t[0], c.point_0) << c.message;
        }
        for (int i = 0; i < 1000; ++i)
            ASSERT_NEAR(t[i], c.shape(2.0 * pi * i / 1000.0), 5e-6) << c.message << ", point " << i;
    }
}

TEST(Tonewheel, FrequencySignAndPhaseOffset)
{
    auto play = [](const char *args, const char *frequency, const char *phase) {
        vt::Patch p;
        p.sample_rate = 1000;
        const vt::Result r = render(p, wheel(p, args, frequency, phase), 1000);
        EXPECT_TRUE(r.ok()) << r.report();
        return r.ok() ? r.array("out") : floats(1000, 0.0f);
    };
    const floats forward = play("440 1000 sawtooth", "1", "0");
    const floats backward = play("440 1000 sawtooth", "-1", "0");
    const floats half = play("440 1000 sawtooth", "1", "0.5");
    const floats sine = play("440 1000", "1", "0.5");
    EXPECT_NE(forward[1], forward[999]);
    for (int j = 0; j < 1000; ++j) {
        ASSERT_EQ(backward[j], forward[(1000 - j) % 1000]) << j;
        ASSERT_EQ(half[j], forward[(j + 500) % 1000]) << j;
        ASSERT_NEAR(sine[j], -std::sin(2.0 * pi * j / 1000.0), 2e-6) << j;
    }
    EXPECT_EQ(play("440 1000 sawtooth", "1", "-0.5"), half);
    EXPECT_EQ(play("440 1000 sawtooth", "1", "3"), forward);
}

TEST(Tonewheel, InterpolationReadsBetweenPointsAndAcrossTheEnd)
{
    // Half a point per sample: even samples land on points, odd ones halfway,
    // the last one between point 999 and point 0.
    auto play = [](const char *frequency, bool interpolate, int n) {
        vt::Patch p;
        p.sample_rate = 1000;
        const int w = wheel(p, "440 1000 sawtooth", frequency);
        if (interpolate)
            p.message(-1, w, "interpolate 1");
        const vt::Result r = render(p, w, n);
        EXPECT_TRUE(r.ok()) << r.report();
        return r.ok() ? r.array("out") : floats(n, 0.0f);
    };
    const floats t = play("1", false, 1000);
    const floats halves = play("0.5", true, 2000);
    const floats plain = play("0.5", false, 2000);
    for (int m = 0; m < 1000; ++m) {
        const float a = t[m];
        const float b = t[(m + 1) % 1000];
        ASSERT_EQ(halves[2 * m], a) << m;
        ASSERT_EQ(halves[2 * m + 1], (b - a) * 0.5f + a) << m;
        ASSERT_EQ(plain[2 * m], a) << m;
        ASSERT_EQ(plain[2 * m + 1], a) << m;
    }
}

TEST(Tonewheel, CreationArguments)
{
    // Phases j / 16384 read point j/2 of an 8192-point table and point 64j of
    // a 1048576-point one: the outputs tell the lengths apart.
    auto read = [](const char *length) {
        vt::Patch p;
        floats phases(128);
        for (int j = 0; j < 128; ++j)
            phases[j] = static_cast<float>(j) / 16384.0f;
        const int w = wheel(p, std::string("440 ") + length);
        p.connect(p.signal(phases), 0, w, 1);
        const vt::Result r = render(p, w, 128);
        EXPECT_TRUE(r.ok()) << r.report();
        return r.ok() ? r.array("out") : floats(128, 0.0f);
    };
    const floats points_8192 = read("8192");
    const floats points_1048576 = read("1048576");
    EXPECT_EQ(read("3"), points_8192);
    EXPECT_NE(read("4"), points_8192);
    EXPECT_EQ(read("2e6"), points_1048576);
    EXPECT_EQ(points_8192[3], points_8192[2]);
    EXPECT_NE(points_1048576[3], points_1048576[2]);

    vt::Patch p;
    for (const char *args : {"", "3", "440 3", "440 2e6", "0", "440 8192 buzz 2000", "440 8192 buzz 1024",
                             "440 8192 buzz 0", "440 8192 square -3", "440 8192 sawtooth 1"})
        wheel(p, args);
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"error: tonewheel~: Exceeded maximum - setting function length to 1048576",
                                "error: tonewheel~: zero initial frequency, resetting to 440",
                                "error: tonewheel~: too many harmonics - limit is 1024",
                                "error: tonewheel~: Bad parameters. Bandlimited waveforms will have 10 partials.",
                                "error: tonewheel~: Bad parameters. Bandlimited waveforms will have 10 partials."}));
}

TEST(Tonewheel, HarmcountRange)
{
    auto buzz = [](std::vector<std::string> counts, const lines &texts) {
        vt::Patch p;
        p.sample_rate = 8192;
        const int w = wheel(p, "440 8192", "1");
        p.message(-1, w, "fadetype 0");
        for (const std::string &c : counts)
            p.message(-1, w, "harmcount " + c);
        p.message(-1, w, "buzz");
        const vt::Result r = render(p, w, 8192);
        EXPECT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), texts);
        return r.ok() ? r.array("out") : floats(8192, 0.0f);
    };
    const floats kept = buzz({"3", "0", "1024"}, {"error: 0 is out of range and must be between 1 to 1023",
                                                  "error: 1024 is out of range and must be between 1 to 1023"});
    const double first = sine_amplitude(kept, 1);
    EXPECT_NEAR(sine_amplitude(kept, 3) / first, 1.0, 1e-5);
    EXPECT_NEAR(sine_amplitude(kept, 4) / first, 0.0, 1e-5);
    const floats most = buzz({"1023"}, {});
    const double top = sine_amplitude(most, 1);
    EXPECT_NEAR(sine_amplitude(most, 1023) / top, 1.0, 1e-3);
    EXPECT_NEAR(sine_amplitude(most, 1024) / top, 0.0, 1e-3);
}

TEST(Tonewheel, ListsBeyondTheCapacityKeepDcAnd1024Harmonics)
{
    // 1024 partials are 1025 entries; longer lists and amplitude/phase lists
    // are cut there, so the extra (non-zero) entries change nothing.
    auto table = [](const char *args, const std::string &message) {
        vt::Patch p;
        p.sample_rate = 4096;
        const int w = wheel(p, args, "1");
        if (!message.empty())
            table_at_load(p, w, message);
        const vt::Result r = render(p, w, 4096);
        EXPECT_TRUE(r.ok()) << r.report();
        EXPECT_TRUE(r.lines().empty()) << r.report();
        return r.ok() ? r.array("out") : floats(4096, 0.0f);
    };
    const std::string full = "0" + repeated("1", 1024);
    const std::string pairs = "0" + repeated("1 0.125", 1024);
    const floats buzz = table("440 4096 buzz 1024", "");
    EXPECT_NEAR(sine_amplitude(buzz, 1024) / sine_amplitude(buzz, 1), 1.0, 1e-3);
    EXPECT_EQ(table("440 4096", "list " + full), buzz);
    EXPECT_EQ(table("440 4096", "list " + full + repeated("0.5", 200)), buzz);
    const floats phased = table("440 4096", "amph " + pairs);
    EXPECT_NE(phased, buzz);
    EXPECT_EQ(table("440 4096", "amph " + pairs + repeated("0.5 0.25", 200)), phased);
}

TEST(Tonewheel, HugeInfiniteAndNanInputsGiveBoundedOutputWithoutHanging)
{
    // On a cosine table (point 0 is 1): an infinite or NaN position reads as 0,
    // so it reads point 0; a huge finite one lands somewhere in the table.
    struct Case {
        const char *frequency, *phase;
        bool reads_point_0;
    };
    const Case cases[] = {
        {"inf", "0", true},   {"-inf", "0", true},   {"nan", "0", true},    {"0", "inf", true},
        {"0", "nan", true},   {"0", "-inf", true},   {"0", "1e36", true},   {"0", "1e6", true},
        {"1e30", "0", false}, {"-1e30", "0", false}, {"0", "1e30", false}, {"0", "-3e33", false},
        {"1e38", "1e30", false},
    };
    for (const Case &c : cases)
        for (int interpolate : {0, 1}) {
            vt::Patch p;
            const int w = wheel(p, "", c.frequency, c.phase);
            table_at_load(p, w, "amph 0 1 0.25");
            p.message(-1, w, "interpolate " + std::to_string(interpolate));
            vt::Options options;
            options.timeout_seconds = 60;
            const vt::Result r = render(p, w, 256, options);
            const std::string what = std::string(c.frequency) + " Hz, phase " + c.phase +
                                     (interpolate ? ", interpolating" : ", truncating");
            ASSERT_TRUE(r.ok()) << what << "\n" << r.report();
            const floats &out = r.array("out");
            for (float v : out) {
                ASSERT_TRUE(std::isfinite(v)) << what;
                ASSERT_LE(std::fabs(v), 1.0f) << what;
            }
            if (c.reads_point_0) {
                EXPECT_EQ(out, floats(256, 1.0f)) << what;
            }
        }
}

TEST(Tonewheel, TinyNegativePositionsWrapToTheStart)
{
    // Just below 0, a position plus the length rounds to the length itself: the
    // read must take point 0, not the point past the end.
    struct Case {
        const char *frequency, *phase;
    };
    const Case cases[] = {{"-1e-20", "0"}, {"0", "-1e-20"}, {"-1e-20", "-1e-20"}};
    for (const Case &c : cases)
        for (int interpolate : {0, 1}) {
            vt::Patch p;
            const int w = wheel(p, "", c.frequency, c.phase);
            table_at_load(p, w, "amph 0 1 0.25");
            p.message(-1, w, "interpolate " + std::to_string(interpolate));
            const vt::Result r = render(p, w, 128);
            ASSERT_TRUE(r.ok()) << r.report();
            EXPECT_EQ(r.array("out"), floats(128, 1.0f))
                << c.frequency << " Hz, phase " << c.phase << ", interpolate " << interpolate;
        }
}

TEST(Tonewheel, ZeroBlockRateWritesZeros)
{
    // 26 nested subpatches, each downsampling by 64, bring the block rate to 0.
    // The innermost [switch~] computes one block on a bang.
    vt::Patch p;
    p.array("zr", floats(64, 9.0f));
    p.dump("zr");
    vt::Sub level;
    for (int i = 0; i < 25; ++i)
        level = p.subpatch("block~ 64 1 0.015625", level);
    const vt::Sub inner = p.subpatch("", level);
    const int sw = p.obj(inner, "switch~ 64 1 0.015625");
    const int go = p.obj(inner, "t b b");
    const int w = p.obj(inner, "tonewheel~");
    const int write = p.obj(inner, "tabwrite~ zr");
    p.connect(inner, go, 0, sw, 0);
    p.connect(inner, go, 1, write, 0);
    p.connect(inner, w, 0, write, 0);
    p.message(-1, inner, w, "fadetype 0");
    p.message(-1, inner, w, "list 1");  // a table of 1 everywhere: a perform routine would show
    p.message(2, inner, go, "bang");
    const vt::Result r = vt::run(p, 4);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{"error: tonewheel~: Zero sampling rate reported!"});
    EXPECT_EQ(r.array("zr"), floats(64, 0.0f));  // 9 where the block never ran
}
