// tabsmith~ in the real host: in-place edits of a named array, block swaps and
// block reversal. The host runs at 1000 Hz unless a test says otherwise, so
// one millisecond in a message is exactly one frame.
#include "dcblock.h"
#include "convert.h"
#include "fades.h"
#include "fixtures.h"
#include "harness.h"
#include "rdft.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

using vt::ramp;

// The console without the [print] lines of the bang outlets ("b..." labels).
lines said(const vt::Result &r)
{
    lines out;
    for (const std::string &l : r.lines())
        if (l.rfind("b", 0) != 0 || l.find(": bang") == std::string::npos)
            out.push_back(l);
    return out;
}

int bangs(const vt::Result &r, const std::string &label = "b") { return static_cast<int>(r.printed(label).size()); }

// One tabsmith~ on array "snd", its bang outlet printed as "b", at 1000 Hz.
struct Rig {
    vt::Patch p;
    vt::Result result;
    int ts = -1;
    explicit Rig(const floats &snd, const std::string &arguments = "", int rate = 1000)
    {
        p.sample_rate = rate;
        p.array("snd", snd);
        p.dump("snd");
        ts = p.obj("tabsmith~ snd" + arguments);
        p.print(ts, 0, "b");
    }
    // Messages in order, all at `tick`.
    void send(std::initializer_list<std::string> messages, int tick = 0)
    {
        for (const std::string &m : messages)
            p.message(tick, ts, m);
    }
    // Runs `ticks` ticks and one more; the arrays read back are array(name).
    vt::Result run(int ticks = 2, const vt::Options &options = {})
    {
        result = vt::run(p, ticks + 1, options);
        return result;
    }
    const floats &array(const std::string &name) const { return result.array(name); }
};

// The exchange of blocks of S frames at a and b with a fade of F frames, as
// the class makes it from the fade kernels (their arithmetic is unit-tested in
// tests/unit/fades_test.cpp): block 1 fades to block 2's sound and back by the
// equal-power law, then block 2 to block 1's old sound by the linear law.
floats exchange_model(floats x, int a, int b, int S, float F)
{
    const floats buf(x.begin() + a, x.begin() + a + S);
    vantorel::fade_through(x.data() + a, x.data() + b, S, F, vantorel::equal_power_law());
    vantorel::fade_through(x.data() + b, buf.data(), S, F, vantorel::linear_law());
    return x;
}

// The reversal of S frames at c, faded in and out by the linear law.
floats reverse_model(floats x, int c, int S, float F)
{
    floats buf(x.begin() + c, x.begin() + c + S);
    std::reverse(buf.begin(), buf.end());
    vantorel::fade_through(x.data() + c, buf.data(), S, F, vantorel::linear_law());
    return x;
}

std::vector<int> changed(const floats &before, const floats &after)
{
    std::vector<int> out;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            out.push_back(static_cast<int>(i));
    return out;
}

struct Blocks {
    int a, b, size;
};

// The exchange (block length in [lo, hi], both blocks ending before the
// array's end) that turns `before` into `after` exactly, if there is one.
std::optional<Blocks> explain_swap(const floats &before, const floats &after, float F, int lo, int hi)
{
    const std::vector<int> c = changed(before, after);
    if (c.empty())
        return std::nullopt;
    const int n = static_cast<int>(before.size());
    for (int S = lo; S <= hi; ++S)
        for (int skip = 0; skip < 2; ++skip) {
            const int p = c.front() - skip;  // the first sample of a block may keep its value
            const int q = c.back() - S + 1;  // its last never does
            if (p < 0 || q < p + S || q + S >= n)
                continue;
            if (exchange_model(before, p, q, S, F) == after)
                return Blocks{p, q, S};
            if (exchange_model(before, q, p, S, F) == after)
                return Blocks{q, p, S};
        }
    return std::nullopt;
}

// The reversal (length in [lo, hi], ending before the array's end) that turns
// `before` into `after` exactly, if there is one.
std::optional<Blocks> explain_reversal(const floats &before, const floats &after, float F, int lo, int hi)
{
    const std::vector<int> c = changed(before, after);
    if (c.empty())
        return std::nullopt;
    const int n = static_cast<int>(before.size());
    for (int skip = 0; skip < 2; ++skip) {
        const int start = c.front() - skip;
        const int S = c.back() - start + 1;
        if (start < 0 || S < lo || S > hi || start + S >= n)
            continue;
        if (reverse_model(before, start, S, F) == after)
            return Blocks{start, start, S};
    }
    return std::nullopt;
}

// The onset times of detect_onsets as the analysis is defined: every frame
// analysed and kept first, then the full exchange sort of bins 1 ... top - 1
// (top at most h + 1), the weighted change of the five strongest
// frequencies and the 100 ms refractory time.
std::vector<float> onset_model(const floats &x, long s, long e, float threshold, int M, float sr)
{
    const int h = M / 2;
    const int R = static_cast<int>(sr);
    const long nframes = (e - s) / h;
    const float fundamental = static_cast<float>(R) / static_cast<float>(M);
    const float factor = static_cast<float>((R * 0.15915494309137826) / h);
    floats H(M), A(M), S(M), w(2 * M), input(M, 0.0f), fft(M), lastphase(h + 1, 0.0f);
    std::vector<int> ip(2 * M);
    vantorel::makewindows(H.data(), A.data(), S.data(), M, M, h);
    vantorel::init_rdft(M, ip.data(), w.data());
    std::vector<floats> frames(nframes, floats(M + 2));
    for (long f = 0; f < nframes; ++f) {
        std::copy(input.begin() + h, input.end(), input.begin());
        std::copy(x.begin() + s + f * h, x.begin() + s + f * h + h, input.begin() + h);
        vantorel::fold(input.data(), A.data(), M, fft.data(), M, -M);
        vantorel::rdft(M, 1, fft.data(), ip.data(), w.data());
        vantorel::convert(fft.data(), frames[f].data(), h, lastphase.data(), fundamental, factor);
    }
    std::vector<float> onsets;
    if (nframes <= 1)
        return onsets;
    const int top = std::min(static_cast<int>(11000.0 / fundamental), h + 1);
    const float dt = static_cast<float>(1000.0 * h / R);
    float t = static_cast<float>(s * 1000.0 / sr), timer = 0.0f;
    bool refractory = false;
    float prev[5], cur[5];
    for (long f = 0; f + 1 < nframes; ++f) {
        floats amp(std::max(top - 1, 5), 0.0f), freq(std::max(top - 1, 5), 0.0f);
        for (int k = 1; k < top; ++k) {
            amp[k - 1] = std::fabs(frames[f][2 * k]);
            freq[k - 1] = frames[f][2 * k + 1];
        }
        for (int p = 0; p + 1 < top - 1; ++p)
            for (int q = p + 1; q < top - 1; ++q)
                if (amp[q] > amp[p]) {
                    std::swap(amp[q], amp[p]);
                    std::swap(freq[q], freq[p]);
                }
        std::copy(freq.begin(), freq.begin() + 5, cur);
        if (f == 0)
            std::copy(cur, cur + 5, prev);
        const double weight[5] = {1, 0.5, 0.25, 0.125, 0.0625};
        double term[5];
        for (int i = 0; i < 5; ++i) {
            const float mean = (prev[i] + cur[i]) * 0.5f;
            term[i] = mean > 0.0f ? weight[i] * (std::fabs(prev[i] - cur[i]) / mean) : 0.0;
        }
        const float D = static_cast<float>(((term[0] + term[1]) + (term[2] + term[3])) + term[4]);
        if (D > threshold && !refractory) {
            onsets.push_back(t);
            refractory = true;
            timer = 0.0f;
        } else {
            timer += dt;
            if (timer > 100)
                refractory = false;
        }
        t += dt;
        std::copy(cur, cur + 5, prev);
    }
    return onsets;
}

// Tone segments: `length` frames each, cycling through the frequencies (Hz).
floats tone_segments(int segments, int length, std::vector<double> hz, double rate)
{
    floats v(static_cast<size_t>(segments) * length);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz[(i / length) % hz.size()] * i / rate));
    return v;
}

void expect_times(const std::vector<double> &got, const std::vector<float> &want, double tolerance,
                  const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << what << " onset " << i;
}

}  // namespace

TEST(Tabsmith, EditsOnSmallArrays)
{
    // debias with the default coefficient: the DC blocker of tests/unit/dcblock_test.cpp.
    floats debiased(4, 1.0f);
    {
        vantorel::t_dcblock filter;
        vantorel::dcblock_init(filter, 0.995f);
        vantorel::dcblock_run(filter, debiased.data(), 4);
    }
    struct Case {
        floats array;
        lines messages;
        floats expected;  // empty: the array stays as it was
        int bangs;
        lines said;
    };
    const floats ones = {1, 1, 1, 1};
    const Case cases[] = {
        {ramp(5), {"reverse"}, {5, 4, 3, 2, 1}, 1, {}},
        {ramp(4), {"reverse"}, {4, 3, 2, 1}, 1, {}},
        {{7}, {"reverse"}, {}, 1, {}},
        {ones, {"debias"}, debiased, 1, {}},
        {ones, {"dc_gain 100", "debias"}, debiased, 1, {}},
        {ones, {"dc_coef 0.5", "debias"}, {1, 0.5f, 0.25f, 0.125f}, 1, {}},
        {ones, {"fadein 4"}, {0, 0.25f, 0.5f, 0.75f}, 1, {}},
        {ones, {"fadein 2"}, {0, 0.5f, 1, 1}, 1, {}},
        {ones, {"fadein 5"}, {}, 0, {"error: fadein is too long"}},
        {ones, {"fadeout 4"}, {0.75f, 0.5f, 0.25f, 0}, 1, {}},
        {ones, {"fadeout 5"}, {}, 0, {"error: fadeout is too long"}},
        {ones, {"internal_fadein 1 3"}, {1, 0, 0.5f, 1}, 1, {}},
        {ones, {"internal_fadeout 1 3"}, {1, 0.5f, 0, 1}, 1, {}},
        {ones, {"internal_fadein 3 2"}, {}, 0, {"error: tabsmith~: bad frame boundaries to internal_fadein: 3 and 2"}},
        {ones, {"internal_fadein 0 5"}, {}, 0, {"error: tabsmith~: bad frame boundaries to internal_fadein: 0 and 5"}},
        {ones, {"internal_fadeout -1 2"}, {}, 0,
         {"error: tabsmith~: bad frame boundaries to internal_fadeout: -1 and 2"}},
        {ones, {"internal_fadein 1"}, {}, 0, {"tabsmith~: internal_fadein requires start and end times"}},
        {ones, {"internal_fadeout 1"}, {}, 0, {"tabsmith~: internal_fadeout requires start and end times"}},
        {ramp(8), {"rotatetozero 4"}, {5, 6, 7, 8, 1, 2, 3, 4}, 1, {}},
        {ramp(8), {"rotatetozero 3"}, {4, 5, 6, 7, 8, 1, 2, 3}, 1, {}},
        {ramp(8), {"rotatetozero 7.9"}, {8, 1, 2, 3, 4, 5, 6, 7}, 1, {}},
        {ramp(8), {"rotatetozero 0"}, {}, 0, {"error: tabsmith~: shift target 0.000000 is out of range"}},
        {ramp(8), {"rotatetozero 8"}, {}, 0, {"error: tabsmith~: shift target 8.000000 is out of range"}},
        {ramp(8), {"erase 2 5"}, {1, 2, 0, 0, 0, 6, 7, 8}, 1, {}},
        {ramp(8), {"erase 0 100"}, {0, 0, 0, 0, 0, 0, 0, 8}, 1, {}},
        {ramp(8), {"erase -3 2"}, {0, 0, 3, 4, 5, 6, 7, 8}, 1, {}},
        {ramp(8), {"erase 0 0"}, {}, 0, {"error: tabsmith~: naughty end frame: 0"}},
        {ramp(8), {"erase 0 1"}, {}, 0, {"error: tabsmith~: naughty end frame: 1"}},
        {ramp(8), {"erase 4 3"}, {}, 0, {"error: tabsmith~: naughty end frame: 3"}},
        {ramp(8), {"erase 7 8"}, {}, 0, {"error: tabsmith~: naughty start frame: 7"}},
        {ramp(8), {"erase 5"}, {}, 0, {"tabsmith~: erase requires start and end times"}},
        {{0.5f, -0.995f, 0.25f}, {"normalize 1"}, {}, 1, {"tabsmith~: \"snd\" already normalized to 1.000000"}},
        {{0.5f, -2, 0.25f}, {"normalize 1"}, {0.25f, -1, 0.125f}, 1, {}},
        {{0.25f, -0.5f}, {"normalize 0.5"}, {}, 1, {"tabsmith~: \"snd\" already normalized to 0.500000"}},
        {{0.25f, -0.5f}, {"normalize 2"}, {1, -2}, 1, {}},
        {{0, 0, 0}, {"normalize 1"}, {}, 0, {"tabsmith~: amplitude zero or too low to normalize in \"snd\""}},
        {{1, 2}, {"normalize 0"}, {}, 0, {"error: tabsmith~: normalize target 0.000000 is too low"}},
        {{1, 2}, {"normalize -1"}, {}, 0, {"error: tabsmith~: normalize target -1.000000 is too low"}},
        {ramp(4), {"autoredraw 0", "reverse", "autoredraw 1e30", "reverse"}, {}, 2, {}},
    };
    for (const Case &c : cases) {
        Rig rig(c.array);
        for (const std::string &m : c.messages)
            rig.p.message(0, rig.ts, m);
        const vt::Result r = rig.run();
        const std::string what = c.messages.back();
        ASSERT_TRUE(r.ok()) << what << r.report();
        EXPECT_EQ(rig.array("snd"), c.expected.empty() ? c.array : c.expected) << what;
        EXPECT_EQ(bangs(r), c.bangs) << what;
        EXPECT_EQ(said(r), c.said) << what;
    }
}

TEST(Tabsmith, TimesSaturateInsteadOfOverflowing)
{
    struct Case {
        std::string message;
        floats expected;  // empty: unchanged
        lines said;
    };
    const Case cases[] = {
        {"erase 0 1e30", {0, 0, 0, 0, 0, 0, 0, 8}, {}},
        {"erase -1e30 3", {0, 0, 0, 4, 5, 6, 7, 8}, {}},
        {"fadein 1e30", {}, {"error: fadein is too long"}},
        {"fadeout 1e30", {}, {"error: fadeout is too long"}},
        {"fadein -1e30", ramp(8), {}},
        {"internal_fadein -1e30 2", {},
         {"error: tabsmith~: bad frame boundaries to internal_fadein: -2147483648 and 2"}},
        {"rotatetozero 1e30", {},
         {"error: tabsmith~: shift target 1000000015047466219876688855040.000000 is out of range"}},
    };
    for (const Case &c : cases) {
        Rig rig(ramp(8));
        rig.send({c.message});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << c.message << r.report();
        EXPECT_EQ(rig.array("snd"), c.expected.empty() ? ramp(8) : c.expected) << c.message;
        EXPECT_EQ(said(r), c.said) << c.message;
    }
}

TEST(Tabsmith, CopyToBuffer)
{
    struct Case {
        std::string message;
        floats dst;  // the destination afterwards
        floats snd;  // the source afterwards (empty: unchanged)
        int bangs;
        lines said;
    };
    const floats untouched = {9, 9, 9, 9};
    const Case cases[] = {
        {"copy_to_buffer dst 2 5", {3, 4, 5, 0}, {}, 1, {}},
        {"copy_to_buffer dst 0 7", {1, 2, 3, 4}, {}, 1, {}},  // only as many frames as the destination holds
        {"copy_to_buffer dst 0 4 2", {1, 2, 3, 4}, {}, 1, {}},  // 4 arguments: no fades
        {"copy_to_buffer dst 0 4 2 2", {0, 1, 1.5f, 0}, {}, 1, {}},
        {"copy_to_buffer dst 1 3 1 0", {0, 3, 0, 0}, {}, 1, {}},
        {"copy_to_buffer dst 3 3", untouched, {}, 0, {}},
        {"copy_to_buffer dst 5 3", untouched, {}, 0, {}},
        {"copy_to_buffer dst 0 8", untouched, {}, 0, {"error: tabsmith~: bad frame range for source buffer: 0 8"}},
        {"copy_to_buffer dst -1 2", untouched, {}, 0,
         {"error: tabsmith~: bad frame range for source buffer: -1 2"}},
        {"copy_to_buffer dst 0 1e30", untouched, {}, 0,
         {"error: tabsmith~: bad frame range for source buffer: 0 2147483647"}},
        {"copy_to_buffer nothere 0 2", untouched, {}, 0,
         {"error: tabsmith~: nothere: no such array", "tabsmith~: could not find buffer nothere"}},
        {"copy_to_buffer 5 0 2", untouched, {}, 0, {"tabsmith~: could not find buffer "}},
        // A refused fade keeps the copy, without a bang.
        {"copy_to_buffer dst 0 4 5 0", {1, 2, 3, 4}, {}, 0, {"error: tabsmith~: fadein is too long"}},
        {"copy_to_buffer dst 0 3 0 4", {1, 2, 3, 0}, {}, 0,
         {"error: tabsmith~: bad frame boundaries to internal_fadeout: -1 and 3"}},
        // Onto its own source: the range moves to the start and the rest is cleared.
        {"copy_to_buffer snd 2 6", untouched, {3, 4, 5, 6, 0, 0, 0, 0}, 1, {}},
        {"copy_to_buffer snd 0 3", untouched, {1, 2, 3, 0, 0, 0, 0, 0}, 1, {}},
        {"copy_to_buffer snd 1 7 2 2", untouched, {0, 1.5f, 4, 5, 3, 0, 0, 0}, 1, {}},
    };
    for (const Case &c : cases) {
        Rig rig(ramp(8));
        rig.p.array("dst", untouched);
        rig.p.dump("dst");
        rig.send({c.message});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << c.message << r.report();
        EXPECT_EQ(rig.array("dst"), c.dst) << c.message;
        EXPECT_EQ(rig.array("snd"), c.snd.empty() ? ramp(8) : c.snd) << c.message;
        EXPECT_EQ(bangs(r), c.bangs) << c.message;
        EXPECT_EQ(said(r), c.said) << c.message;
    }
}

TEST(Tabsmith, SetbufToAMissingArrayUntilItAppears)
{
    Rig rig(ramp(3));
    rig.p.array("other", {1, 2, 3});
    rig.p.dump("nothere");
    rig.send({"setbuf nothere"}, 0);
    rig.send({"info", "reverse"}, 1);
    rig.p.send(2, "other", "rename nothere");
    rig.send({"reverse", "info"}, 3);
    const vt::Result r = rig.run(4);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(said(r), (lines{"error: tabsmith~: nothere: no such array", "error: tabsmith~: nothere: no such array",
                              "error: tabsmith~ needs a valid buffer", "error: tabsmith~: nothere: no such array",
                              "minswap: 100.000000, maxswap: 110.000000", "buffer size: 3.000000"}));
    EXPECT_EQ(bangs(r), 1);
    EXPECT_EQ(rig.array("snd"), ramp(3));
    EXPECT_EQ(rig.array("nothere"), (floats{3, 2, 1}));
}

TEST(Tabsmith, CreationArgumentsAndInfo)
{
    struct Case {
        std::string arguments;
        std::string bounds;
    };
    const Case cases[] = {
        {"", "minswap: 100.000000, maxswap: 110.000000"},
        {" 0 0", "minswap: 100.000000, maxswap: 110.000000"},
        {" 100 200", "minswap: 100.000000, maxswap: 200.000000"},
        {" 50", "minswap: 50.000000, maxswap: 60.000000"},
        // The maximum (-5 + 10) is taken before the minimum falls back to 250 ms.
        {" -5", "minswap: 250.000000, maxswap: 5.000000"},
        {" 50 -1", "minswap: 50.000000, maxswap: 1000.000000"},
        {" 50 20", "minswap: 50.000000, maxswap: 20.000000"},
        {" 100 other", "minswap: 100.000000, maxswap: 110.000000"},  // a symbol bound is absent
    };
    for (const Case &c : cases) {
        Rig rig(floats(441, 0.0f), c.arguments, 44100);
        rig.send({"info"});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << c.arguments << r.report();
        EXPECT_EQ(said(r), (lines{c.bounds, "buffer size: 10.000000"})) << c.arguments;
        EXPECT_EQ(bangs(r), 0);
    }
}

TEST(Tabsmith, CreationWithoutAnArrayName)
{
    vt::Patch p;
    p.expect_refusals = true;
    p.obj("tabsmith~");
    const int nameless = p.obj("tabsmith~ 5");  // a number is no name: the name stays empty
    const int missing = p.obj("tabsmith~ gone");
    p.message(1, nameless, "info");
    p.message(1, missing, "info");
    const vt::Result r = vt::run(p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    // At DSP start (the host visits the later object first), then the two info messages.
    EXPECT_EQ(r.lines(), (lines{"error: tabsmith~: you must provide a valid buffer name", "verbose(0): tabsmith~",
                                "verbose(1): ... couldn't create", "error: tabsmith~: gone: no such array",
                                "error: tabsmith~ needs a valid buffer", "error: tabsmith~ needs a valid buffer",
                                "error: tabsmith~ needs a valid buffer", "error: tabsmith~: gone: no such array",
                                "error: tabsmith~ needs a valid buffer"}));
}

TEST(Tabsmith, ARefusedCreationLeavesNoObjectBehind)
{
    // With leak detection on in the sanitizer pass: an object made and then
    // refused would be lost memory allocated by the constructor.
    vt::Patch p;
    p.expect_refusals = true;
    for (int i = 0; i < 4; ++i)
        p.obj("tabsmith~");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();  // a leak report fails the run
    EXPECT_EQ(r.count("error: tabsmith~: you must provide a valid buffer name"), 4) << r.report();
}

TEST(Tabsmith, ARateChangeKeepsTheBoundsInMillisecondsAndResetsTheFade)
{
    // Upsampled by 2: the object was created at 1000 Hz and starts DSP at 2000 Hz.
    Rig rig(floats(300, 0.0f), " 100 110");
    rig.p.obj("block~ 64 1 2");
    rig.send({"overlap 5", "minswap 30"}, -1);  // accepted at a 5 ms fade
    rig.send({"info", "minswap 30"}, 1);        // the fade is 20 ms again
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(said(r), (lines{"minswap: 30.000000, maxswap: 110.000000", "buffer size: 150.000000",
                              "error: minimum must be at least twice fade time which is 20.000000"}));
}

TEST(Tabsmith, BlockBoundsAndFadeMessages)
{
    struct Case {
        lines messages;
        lines said;  // before the final info lines
        std::string bounds;
    };
    const std::string defaults = "minswap: 100.000000, maxswap: 110.000000";
    const Case cases[] = {
        {{"minswap 39"}, {"error: minimum must be at least twice fade time which is 20.000000"}, defaults},
        {{"minswap 40"}, {}, "minswap: 40.000000, maxswap: 110.000000"},
        {{"minswap 200"}, {}, "minswap: 200.000000, maxswap: 110.000000"},  // not compared with the maximum
        {{"maxswap 100"}, {"error: max blocksize must exceed minimum blocksize, which is 100.000000"}, defaults},
        {{"maxswap 99"}, {"error: max blocksize must exceed minimum blocksize, which is 100.000000"}, defaults},
        {{"maxswap -1e30"}, {"error: max blocksize must exceed minimum blocksize, which is 100.000000"}, defaults},
        {{"maxswap 300"}, {}, "minswap: 100.000000, maxswap: 300.000000"},
        {{"overlap 0.005"}, {"error: minimum fade time is 0.01 milliseconds"}, defaults},
        {{"overlap 0.01", "minswap 0.01"}, {"error: minimum must be at least twice fade time which is 0.010000"},
         defaults},
        {{"overlap 50", "minswap 99"}, {"error: minimum must be at least twice fade time which is 50.000000"},
         defaults},
        {{"overlap 50", "minswap 100"}, {}, defaults},
    };
    for (const Case &c : cases) {
        Rig rig(floats(441, 0.0f), "", 44100);
        for (const std::string &m : c.messages)
            rig.p.message(0, rig.ts, m);
        rig.p.message(0, rig.ts, "info");
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << c.messages.back() << r.report();
        lines expected = c.said;
        expected.push_back(c.bounds);
        expected.push_back("buffer size: 10.000000");
        EXPECT_EQ(said(r), expected) << c.messages.back();
    }
}

TEST(Tabsmith, SpecswapExchangesTheGivenBlocks)
{
    // A 1-frame fade: each block keeps its first sample, takes the other's
    // middle and ends on the other's last sample.
    {
        Rig rig(ramp(20), " 4 8");
        rig.send({"overlap 1", "specswap 2 10 6"});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(rig.array("snd"), (floats{1, 2, 3, 12, 13, 14, 15, 16, 9, 10, 11, 4, 5, 6, 7, 8, 17, 18, 19, 20}));
        EXPECT_EQ(bangs(r), 1);
        EXPECT_TRUE(said(r).empty()) << r.report();
    }
    struct Case {
        lines messages;
        int a, b, size;
        float fade;
    };
    const Case cases[] = {
        {{"overlap 2", "specswap 2 10 6"}, 2, 10, 6, 2.0f},
        {{"overlap 2.5", "specswap 10 1 8"}, 10, 1, 8, 2.5f},
        {{"overlap 2", "specswap 3 3 5"}, 3, 3, 5, 2.0f},      // a block with itself
        {{"overlap 2", "specswap 3 5 6"}, 3, 5, 6, 2.0f},      // overlapping blocks
        {{"specswap 2 15 4"}, 2, 15, 4, 20.0f},                // the 20 ms fade is longer than the block
        {{"overlap 0.5", "specswap 2 10 6"}, 2, 10, 6, 0.5f},  // below one frame: the middle starts at once
        {{"maxswap 9", "overlap 2", "specswap 2 10 9"}, 2, 10, 9, 2.0f},
    };
    for (const Case &c : cases) {
        Rig rig(ramp(20), " 4 8");
        for (const std::string &m : c.messages)
            rig.p.message(0, rig.ts, m);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << c.messages.back() << r.report();
        EXPECT_EQ(rig.array("snd"), exchange_model(ramp(20), c.a, c.b, c.size, c.fade)) << c.messages.back();
        EXPECT_EQ(bangs(r), 1) << c.messages.back();
        EXPECT_TRUE(said(r).empty()) << c.messages.back() << r.report();
    }
}

TEST(Tabsmith, SpecswapRefusals)
{
    struct Case {
        int frames;
        std::string message;
        std::string said;
    };
    const Case cases[] = {
        {16, "specswap 2 10 6", "error: buffer must contain at least twice as many samples as the maximum swap size"},
        {20, "specswap -1 2 3", "error: bad first skip time"},
        {20, "specswap 20 2 3", "error: bad first skip time"},
        {20, "specswap 1e30 2 3", "error: bad first skip time"},
        {20, "specswap 2 20 3", "error: bad second skip time"},
        {20, "specswap 2 -1e30 3", "error: bad second skip time"},
        {20, "specswap 2 4 9", "error: swapsize 9 is larger than 8; reset maximum swap."},
        {20, "specswap 2 4 1e30", "error: swapsize 2147483647 is larger than 8; reset maximum swap."},
        {20, "specswap 2 4 0", "error: swapsize 0 is less than 1 frame"},
        {20, "specswap 2 4 -3", "error: swapsize -3 is less than 1 frame"},
        {20, "specswap 2 4", "error: swapsize 0 is less than 1 frame"},
        {20, "specswap 14 2 6", "error: block 1 reads beyond buffer!"},
        {20, "specswap 2 14 6", "error: block 2 reads beyond buffer!"},
    };
    for (const Case &c : cases) {
        Rig rig(ramp(c.frames), " 4 8");
        rig.send({c.message});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << c.message << r.report();
        EXPECT_EQ(rig.array("snd"), ramp(c.frames)) << c.message;
        EXPECT_EQ(bangs(r), 0) << c.message;
        EXPECT_EQ(said(r), lines{c.said}) << c.message;
    }
}

namespace {

// `count` tabsmith~ objects, each on its own ramp array rK of `frames` frames,
// each bang outlet printed as bK, all sent `messages` at tick 0, then `last` at tick 1.
struct Many {
    vt::Patch p;
    vt::Result result;
    int count;
    Many(int count, int frames, const std::string &arguments, const lines &messages, const std::string &last,
         const std::string &position = "")
        : count(count)
    {
        p.sample_rate = 1000;
        for (int k = 0; k < count; ++k) {
            const std::string name = "r" + std::to_string(k);
            p.array(name, ramp(frames));
            p.dump(name);
            const int ts = p.obj("tabsmith~ " + name + arguments);
            p.print(ts, 0, "b" + std::to_string(k));
            if (!position.empty())
                p.connect(p.obj(position), 0, ts, 0);
            for (const std::string &m : messages)
                p.message(0, ts, m);
            p.message(1, ts, last);
        }
    }
    vt::Result run()
    {
        result = vt::run(p, 3);
        return result;
    }
    const floats &array(const std::string &name) const { return result.array(name); }
};

}  // namespace

// Checks every object of a swap run: a draw that found no room for the second
// block reports and leaves its array and bangs nothing; every other changes
// exactly two blocks as the exchange does, with two bangs. Returns the refusals.
int check_swaps(const Many &m, const vt::Result &r, int frames, float fade, int lo, int hi)
{
    int refused = 0;
    for (int k = 0; k < m.count; ++k) {
        const floats after = m.array("r" + std::to_string(k));
        const lines bangs_k = r.printed("b" + std::to_string(k));
        if (bangs_k.empty()) {
            ++refused;
            EXPECT_EQ(after, ramp(frames)) << "object " << k;
            continue;
        }
        EXPECT_EQ(bangs_k, (lines{"bang", "bang"})) << "object " << k;
        const std::optional<Blocks> blocks = explain_swap(ramp(frames), after, fade, lo, hi);
        EXPECT_TRUE(blocks.has_value()) << "object " << k;
        if (blocks && fade < lo / 2) {
            // The middles are exchanged outright.
            for (int i = static_cast<int>(fade); i < blocks->size - fade; ++i) {
                EXPECT_EQ(after[blocks->a + i], static_cast<float>(blocks->b + i + 1)) << "object " << k;
                EXPECT_EQ(after[blocks->b + i], static_cast<float>(blocks->a + i + 1)) << "object " << k;
            }
        }
    }
    EXPECT_EQ(r.count("error: end frame reads beyond buffer!"), refused) << r.report();
    EXPECT_EQ(static_cast<int>(said(r).size()), refused) << r.report();
    return refused;
}

TEST(Tabsmith, SwapExchangesTwoRandomBlocks)
{
    // Default bounds 100..110 frames and a 20-frame fade on 400 frames: over
    // many draws only the two blocks change, each exactly as the exchange
    // makes it. Here a draw is refused only when block 2 would end on the
    // array's last frame.
    for (int run = 0; run < 3; ++run) {
        Many m(16, 400, "", {}, "swap");
        const vt::Result r = m.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_LE(check_swaps(m, r, 400, 20.0f, 100, 109), 2);
    }
}

TEST(Tabsmith, SwapOnAnArrayJustLongEnough)
{
    // 221 frames: most draws leave no room for the second block and are refused.
    Many m(16, 221, "", {}, "swap");
    const vt::Result r = m.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_GT(check_swaps(m, r, 221, 20.0f, 100, 109), 0);
}

TEST(Tabsmith, SwapRefusals)
{
    {
        Rig rig(ramp(220));
        rig.send({"swap"});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(rig.array("snd"), ramp(220));
        EXPECT_EQ(bangs(r), 0);
        EXPECT_EQ(said(r), lines{"error: buffer must contain at least twice as many samples as the maximum swap size"});
    }
    {
        // Bounds below one frame draw a length of 0.
        Rig rig(ramp(8), " 0.02 1");
        rig.send({"swap", "retroblock"});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(rig.array("snd"), ramp(8));
        EXPECT_EQ(bangs(r), 0);
        EXPECT_EQ(said(r), (lines{"error: swapsize 0 is less than 1 frame", "error: swapsize 0 is less than 1 frame"}));
    }
}

TEST(Tabsmith, ADrawnLengthAboveTheSwapBufferIsRefused)
{
    // A minimum of 500 frames above the 110-frame maximum draws lengths in
    // (110, 500] that the buffer, sized for 110, cannot hold.
    Many m(8, 1200, "", {"minswap 500"}, "swap");
    const vt::Result r = m.run();
    ASSERT_TRUE(r.ok()) << r.report();
    int refused = 0;
    for (const std::string &l : said(r)) {
        int size = 0;
        char rest[64] = "";
        ASSERT_EQ(std::sscanf(l.c_str(), "error: swapsize %d is larger than %63[^\n]", &size, rest), 2) << l;
        EXPECT_STREQ(rest, "110; reset maximum swap.") << l;
        EXPECT_GT(size, 110);
        EXPECT_LE(size, 500);
        ++refused;
    }
    EXPECT_GT(refused, 0);
    for (int k = 0; k < m.count; ++k) {
        const floats &after = m.array("r" + std::to_string(k));
        if (bangs(r, "b" + std::to_string(k)) == 0)
            EXPECT_EQ(after, ramp(1200)) << "object " << k;
        else  // a draw of exactly 110 frames fits
            EXPECT_TRUE(explain_swap(ramp(1200), after, 20.0f, 110, 110).has_value()) << "object " << k;
    }
}

TEST(Tabsmith, AFadeLongerThanTheBlockIsShortenedToTheBlock)
{
    // A 200-frame fade on blocks of 100..109 frames; the blocks may sit at the array's end.
    for (int run = 0; run < 2; ++run) {
        Many m(12, 400, "", {"overlap 200"}, "swap");
        const vt::Result r = m.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_LE(check_swaps(m, r, 400, 200.0f, 100, 109), 2);
    }
    {
        Many m(8, 260, "", {"overlap 200"}, "retroblock");
        const vt::Result r = m.run();
        ASSERT_TRUE(r.ok()) << r.report();
        for (int k = 0; k < m.count; ++k)
            EXPECT_TRUE(explain_reversal(ramp(260), m.array("r" + std::to_string(k)), 200.0f, 100, 109).has_value())
                << "object " << k;
    }
}

TEST(Tabsmith, AnArrayResizedByTheDrawsBangIsAttachedAgain)
{
    // The first bang of swap shrinks the array to 150 frames, where no two blocks fit.
    Rig rig(ramp(1000));
    const int size = rig.p.obj("f 150");
    const int prepend = rig.p.obj("list prepend resize");
    const int trim = rig.p.obj("list trim");
    const int to_array = rig.p.obj("s snd");
    rig.p.connect(rig.ts, 0, size, 0);
    rig.p.connect(size, 0, prepend, 0);
    rig.p.connect(prepend, 0, trim, 0);
    rig.p.connect(trim, 0, to_array, 0);
    rig.send({"swap"}, 1);
    const vt::Result r = rig.run(3);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(bangs(r), 1);
    EXPECT_EQ(said(r), lines{"error: end frame reads beyond buffer!"});
    EXPECT_EQ(rig.array("snd"), ramp(150)) << r.report();
}

TEST(Tabsmith, RetroblockReversesOneBlock)
{
    // No play position: any block; it keeps its first sample and holds the
    // block reversed between the fades.
    Many m(16, 300, "", {}, "retroblock");
    const vt::Result r = m.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_TRUE(said(r).empty()) << r.report();
    for (int k = 0; k < m.count; ++k) {
        const floats &after = m.array("r" + std::to_string(k));
        const std::optional<Blocks> block = explain_reversal(ramp(300), after, 20.0f, 100, 109);
        ASSERT_TRUE(block.has_value()) << "object " << k;
        EXPECT_EQ(after[block->a], static_cast<float>(block->a + 1));
        for (int i = 20; i < block->size - 20; ++i)
            ASSERT_EQ(after[block->a + i], static_cast<float>(block->a + block->size - i));
        EXPECT_EQ(bangs(r, "b" + std::to_string(k)), 1);
    }
}

TEST(Tabsmith, RetroblockKeepsClearOfThePlayPosition)
{
    // Position 0.25 of 1000 frames is frame 250: a block before it ends 128
    // frames short of it, a block after it starts at or after it.
    Many m(16, 1000, "", {}, "retroblock", "sig~ 0.25");
    const vt::Result r = m.run();
    ASSERT_TRUE(r.ok()) << r.report();
    for (int k = 0; k < m.count; ++k) {
        const std::optional<Blocks> block = explain_reversal(ramp(1000), m.array("r" + std::to_string(k)), 20.0f, 100, 109);
        ASSERT_TRUE(block.has_value()) << "object " << k;
        EXPECT_TRUE(block->a >= 250 || block->a + block->size <= 250 - 128) << block->a << " " << block->size;
    }
}

TEST(Tabsmith, RetroblockRefusals)
{
    struct Case {
        int frames;
        std::string position;
        std::string said;
    };
    const Case cases[] = {
        {220, "sig~ 0.5", "error: could not reverse block"},
        {110, "sig~ 0", "error: buffer must contain at least twice as many samples as the maximum swap size"},
    };
    for (const Case &c : cases) {
        Rig rig(ramp(c.frames));
        rig.p.connect(rig.p.obj(c.position), 0, rig.ts, 0);
        rig.send({"retroblock"}, 1);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(rig.array("snd"), ramp(c.frames));
        EXPECT_EQ(bangs(r), 0);
        EXPECT_EQ(said(r), lines{c.said});
    }
}

TEST(Tabsmith, NonFinitePlayPositionsCountAsNone)
{
    // At 0.5 of 220 frames there is no room; an infinite or NaN position
    // means "no position", so a block is reversed anywhere.
    for (const char *make : {"inf", "nan"}) {
        Rig rig(ramp(220));
        const int big = rig.p.obj("sig~ 1e+38");
        const int inf = rig.p.obj("*~ 1e+38");
        rig.p.connect(big, 0, inf, 0);
        int source = inf;
        if (std::string(make) == "nan") {
            source = rig.p.obj("*~ 0");
            rig.p.connect(inf, 0, source, 0);
        }
        rig.p.connect(source, 0, rig.ts, 0);
        rig.send({"retroblock"}, 1);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << make << r.report();
        EXPECT_TRUE(said(r).empty()) << make << r.report();
        EXPECT_EQ(bangs(r), 1) << make;
        EXPECT_TRUE(explain_reversal(ramp(220), rig.array("snd"), 20.0f, 100, 109).has_value()) << make;
    }
}

TEST(Tabsmith, RetroblockNeverStartsBeforeTheArray)
{
    // Capacity 300 from an earlier maximum; bounds 110 (maximum) to 250
    // (minimum). At position 240 of 256 only the room before counts, and a
    // block longer than 112 frames would start before frame 0.
    Many m(10, 256, "", {"maxswap 300", "maxswap 110", "minswap 250"}, "retroblock", "sig~ 0.9375");
    const vt::Result r = m.run();
    ASSERT_TRUE(r.ok()) << r.report();
    int refused = 0;
    for (int k = 0; k < m.count; ++k) {
        const floats &after = m.array("r" + std::to_string(k));
        if (bangs(r, "b" + std::to_string(k)) == 0) {
            ++refused;
            EXPECT_EQ(after, ramp(256)) << "object " << k;
        } else {
            const std::optional<Blocks> block = explain_reversal(ramp(256), after, 20.0f, 110, 250);
            ASSERT_TRUE(block.has_value()) << "object " << k;
            EXPECT_LE(block->a, 1);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(r.count("error: start frame less than zero!"), refused) << r.report();
    EXPECT_EQ(static_cast<int>(said(r).size()), refused) << r.report();
}

TEST(Tabsmith, NakedswapAlwaysRefuses)
{
    struct Case {
        std::string array;
        int frames;
        lines said;
    };
    const Case cases[] = {
        {"snd", 220, {"error: buffer must contain at least twice as many samples as the maximum swap size"}},
        {"snd", 221, {"error: tabsmith~ only accepts stereo buffers"}},
    };
    for (const Case &c : cases) {
        Rig rig(ramp(c.frames));
        rig.send({"nakedswap"});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(rig.array("snd"), ramp(c.frames));
        EXPECT_EQ(bangs(r), 0);
        EXPECT_EQ(said(r), c.said);
    }
    Rig rig(ramp(300));
    rig.send({"setbuf gone"}, 0);
    rig.send({"nakedswap"}, 1);
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(bangs(r), 0);
    EXPECT_EQ(said(r), (lines{"error: tabsmith~: gone: no such array", "error: tabsmith~: gone: no such array",
                              "error: buffer must contain at least twice as many samples as the maximum swap size"}));
}

TEST(Tabsmith, SwapSizesBeyondTheLimitAreRefusedAndTheObjectKeepsWorking)
{
    // The swap buffer holds at most 2^26 frames (at 1000 Hz, as many ms);
    // 67108872 is the first float above 2^26.
    {
        Rig rig(ramp(300));
        rig.p.block_size = 1;
        rig.send({"maxswap 1e30", "maxswap 67108872", "info", "overlap 1", "specswap 10 150 110"});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(said(r), (lines{"error: not enough memory for max blocksize 2147483647",
                                  "error: not enough memory for max blocksize 67108872",
                                  "minswap: 100.000000, maxswap: 110.000000", "buffer size: 300.000000"}));
        EXPECT_EQ(bangs(r), 1);
        EXPECT_EQ(rig.array("snd"), exchange_model(ramp(300), 10, 150, 110, 1.0f));
    }
    {
        // A creation argument beyond it leaves no swap buffer; the DSP start,
        // upsampled by 2, rescales the bound and is refused again; the edits go on.
        Rig rig(ramp(4), " 100 1e30");
        rig.p.obj("block~ 64 1 2");
        rig.send({"reverse"}, 1);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(said(r), lines(2, "error: not enough memory for max blocksize 2147483647"));
        EXPECT_EQ(bangs(r), 1);
        EXPECT_EQ(rig.array("snd"), (floats{4, 3, 2, 1}));
    }
}

TEST(Tabsmith, MaxswapKeepsItsBufferWhenMemoryRunsOut)
{
    // The host gets too little memory for 10^9 frames (8 GB): the larger
    // maximum is refused and the old buffer still serves 110-frame blocks.
    Rig rig(ramp(300));
    rig.send({"maxswap 1e9", "info", "overlap 1", "specswap 10 150 110"});
    vt::Options o;
    o.memory_limit_mb = 2048;
    const vt::Result r = rig.run(2, o);
    ASSERT_TRUE(r.ok()) << r.report();
    const lines out = said(r);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(std::count(out.begin(), out.end(), "error: not enough memory for max blocksize 1000000000"), 1)
        << r.report();
    EXPECT_EQ(r.count("minswap: 100.000000, maxswap: 110.000000"), 1) << r.report();
    EXPECT_EQ(bangs(r), 1);
    EXPECT_EQ(rig.array("snd"), exchange_model(ramp(300), 10, 150, 110, 1.0f));
}

// ---- Analyses. Ranges of rmschunk and the spectral analyses are frames; the
// lists hold times in ms. The list outlet prints as "l", the float outlet as "f".

namespace {

struct AnalysisRig : Rig {
    explicit AnalysisRig(const floats &snd, int rate = 1000) : Rig(snd, "", rate)
    {
        p.print(ts, 1, "l");
        p.print(ts, 2, "f");
    }
};

// The numbers of a printed list ("bang" for an empty one).
std::vector<double> numbers(const std::string &printed)
{
    std::vector<double> out;
    if (printed == "bang")
        return out;
    std::istringstream in(printed);
    for (double v; in >> v;)
        out.push_back(v);
    return out;
}

}  // namespace

TEST(TabsmithAnalysis, Rmschunk)
{
    struct Case {
        floats array;
        std::string message;
        lines printed;  // float outlet
        lines said;
    };
    const floats half(10, 0.5f);
    const Case cases[] = {
        {half, "rmschunk 2 8", {"0.5"}, {}},
        {half, "rmschunk 0 9", {"0.5"}, {}},
        {ramp(10), "rmschunk 1 3", {"2.54951"}, {}},  // sqrt((4 + 9) / 2)
        {half, "rmschunk 5 3", {"0"}, {}},            // an end before the start: empty
        {half, "rmschunk 3 3", {}, {}},
        {half, "rmschunk 3.9 3.2", {}, {}},           // both truncate to frame 3
        {half, "rmschunk 0 10", {}, {"error: tabsmith~: naughty start frame: 0"}},
        {half, "rmschunk 2 1e30", {}, {"error: tabsmith~: naughty start frame: 2"}},
        {half, "rmschunk 0 1", {}, {"error: tabsmith~: naughty start frame: 0"}},
        {half, "rmschunk 0", {}, {"error: tabsmith~: naughty start frame: 0"}},
        {half, "rmschunk 9 5", {}, {"error: tabsmith~: naughty start frame: 9"}},
        {half, "rmschunk -1 5", {}, {"error: tabsmith~: naughty start frame: -1"}},
    };
    for (const Case &c : cases) {
        AnalysisRig rig(c.array);
        rig.send({c.message});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << c.message << r.report();
        EXPECT_EQ(r.printed("f"), c.printed) << c.message;
        EXPECT_EQ(r.printed("l"), lines{}) << c.message;
        EXPECT_EQ(r.lines().size(), c.printed.size() + c.said.size()) << c.message;
        for (const std::string &l : c.said)
            EXPECT_EQ(r.count(l), 1) << c.message << ": " << l;
    }
}

// `frames` frames, each window of w frames at its level.
floats windows_of(int w, std::initializer_list<float> levels)
{
    floats v;
    for (float level : levels)
        v.insert(v.end(), static_cast<size_t>(w), level);
    return v;
}

TEST(TabsmithAnalysis, Events)
{
    const std::string max = "tabsmith~: setting analysis buffer to maximum: 250.000000";
    const std::string min = "tabsmith~: setting analysis buffer to minimum: 1.000000";
    const std::string missed = "tabsmith~: missed the end of the last event; setting to end of buffer";
    const std::string short_ = "error: tabsmith~: this buffer is too short to analyze";
    struct Case {
        floats array;
        std::string message;
        int rate;
        lines printed;  // list outlet
        lines said;     // besides the list
    };
    const Case cases[] = {
        // Three windows: two are measured, the loud last one is not.
        {windows_of(10, {1, 0, 1}), "events 10 0.5 0.1", 1000, {"10 20"}, {}},
        {windows_of(10, {1, 0}), "events 10 0.5 0.1", 1000, {}, {short_}},
        // Between the thresholds the event stays open until the RMS falls below the lower one.
        {windows_of(10, {1, 0.3f, 0.05f, 0}), "events 10 0.5 0.1", 1000, {"10 30"}, {}},
        {windows_of(10, {0.3f, 0.3f, 0, 0}), "events 10 0.5 0.1", 1000, {"bang"}, {}},
        // A sound to the end: the missed end and the pair (onset, N * 1000 / rate).
        {windows_of(10, {0, 1, 1, 1, 0.5f}), "events 10 0.5 0.1", 1000, {"20 50"}, {missed}},
        {floats(1000, 1.0f), "events 300 0.5 0.1", 1000, {"250 1000"}, {max, missed}},
        {{1, 0, 1, 1, 1}, "events 0 0.5 0.1", 1000, {"1 2 3 5"}, {min, missed}},
        {{1, 0, 1, 1, 1}, "events", 1000, {"1 5"}, {min, missed}},  // thresholds 0: no window falls below
        // Below 1000 Hz a 1 ms window is one frame (2 ms at 500 Hz).
        {{1, 0, 1, 0, 0}, "events 1 0.5 0.1", 500, {"2 4 6 8"}, {}},
        // At 44100 Hz: a 10 ms window is 441 frames, the end 1323 * 1000 / 44100 ms.
        {windows_of(441, {0, 1, 1}), "events 10 0.5 0.1", 44100, {"20 30"}, {missed}},
    };
    for (const Case &c : cases) {
        AnalysisRig rig(c.array, c.rate);
        rig.send({c.message});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << c.message << r.report();
        lines printed = r.printed("l");
        EXPECT_EQ(printed, c.printed.empty() && c.said != lines{short_} ? lines{"bang"} : c.printed) << c.message;
        EXPECT_EQ(r.lines().size(), r.printed("l").size() + c.said.size()) << c.message;
        for (const std::string &l : c.said)
            EXPECT_EQ(r.count(l), 1) << c.message << ": " << l;
    }
}

TEST(TabsmithAnalysis, EventsStopAtTheirLimit)
{
    // One-frame windows alternating loud and silent: an event in every two
    // frames, 1100 of them, of which 1024 fit.
    floats snd(2200, 0.0f);
    for (size_t i = 0; i < snd.size(); i += 2)
        snd[i] = 1.0f;
    AnalysisRig rig(snd);
    rig.send({"events 1 0.5 0.1"});
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.count("error: tabsmith~: exceeded maximum of 1024 events"), 1);
    ASSERT_EQ(r.printed("l").size(), 1u);
    const std::vector<double> got = numbers(r.printed("l")[0]);
    ASSERT_EQ(got.size(), 2048u);
    // The time runs on in single precision, a window (0.001 s) at a time.
    float t = 0.0f;
    for (size_t i = 0; i < got.size(); ++i) {
        t += 0.001f;
        ASSERT_NEAR(got[i], t * 1000.0f, 0.01) << i;
    }
}

TEST(TabsmithAnalysis, Pevents)
{
    struct Case {
        floats array;
        std::string message;
        lines printed;
        lines said;
    };
    const Case cases[] = {
        // Sound from frame 0: the rise from the unmeasured first window gives 10 ms.
        {floats(100, 1.0f), "pevents 10 0.5", {"10"}, {}},
        // The first window counts as 0 whatever it holds; each rise is timed at the window that rises.
        {windows_of(10, {1, 0, 0, 1, 1, 0.2f, 1}), "pevents 10 0.5", {"30 60"}, {}},
        {floats(100, 0.0f), "pevents 10 0.5", {"bang"}, {"tabsmith~: no events found"}},
        {floats(19, 1.0f), "pevents 10 0.5", {}, {"error: tabsmith~: this buffer is too short to analyze"}},
        {floats(32769, 1.0f), "pevents 1 0.5", {}, {"too many frames: try a larger buffer size"}},
        {floats(1000, 1.0f), "pevents 300 0.5", {"250"}, {"tabsmith~: setting analysis buffer to maximum: 250.000000"}},
    };
    for (const Case &c : cases) {
        AnalysisRig rig(c.array);
        rig.send({c.message});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << c.message << r.report();
        EXPECT_EQ(r.printed("l"), c.printed) << c.message;
        EXPECT_EQ(r.lines().size(), c.printed.size() + c.said.size()) << c.message;
        for (const std::string &l : c.said)
            EXPECT_EQ(r.count(l), 1) << c.message << ": " << l;
    }
}

TEST(TabsmithAnalysis, PeventsWithANegativeThresholdListEveryWindow)
{
    // 4999 onsets, far beyond the object's 1024-atom list.
    AnalysisRig rig(floats(5000, 0.0f));
    rig.send({"pevents 1 -1"});
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    ASSERT_EQ(r.printed("l").size(), 1u);
    const std::vector<double> got = numbers(r.printed("l")[0]);
    ASSERT_EQ(got.size(), 4999u);
    float s = 0.0f;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], (0.001f + s) * 1000.0f, 0.01) << i;
        s += 0.001f;
    }
}

TEST(TabsmithAnalysis, DetectOnsetsMatchesTheAnalysisAt1000Hz)
{
    // 16-point frames at 1000 Hz: a hop of 8 ms, bins up to 8 (the 11 kHz
    // limit lies beyond the frame).
    const floats snd = tone_segments(12, 160, {50, 200, 120}, 1000);
    const std::vector<float> want = onset_model(snd, 0, static_cast<long>(snd.size()), 0.5f, 16, 1000);
    ASSERT_GE(want.size(), 4u);
    struct Case {
        std::string range;
        std::vector<float> want;
    };
    const Case cases[] = {
        {"0 1920", want},
        {"-500 1e30", want},  // clamped into the array
        {"200 1500", onset_model(snd, 200, 1500, 0.5f, 16, 1000)},
    };
    for (const Case &c : cases) {
        AnalysisRig rig(snd);
        rig.send({"detect_onsets " + c.range + " 0.5 16"});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        ASSERT_EQ(r.printed("l").size(), 1u) << c.range;
        expect_times(numbers(r.printed("l")[0]), c.want, 1e-9, c.range);
        EXPECT_EQ(bangs(r), 1);
        EXPECT_EQ(r.count("tabsmith~: " + std::to_string(c.want.size()) + " onsets detected"), 1) << c.range;
    }
}

TEST(TabsmithAnalysis, DetectOnsetsFindsEachToneChangeAt44100Hz)
{
    const floats snd = tone_segments(8, 13230, {440, 1320}, 44100);  // 300 ms segments
    AnalysisRig rig(snd, 44100);
    rig.send({"detect_onsets 0 " + std::to_string(snd.size()) + " 0.5 1024"});
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.count("we will analyze 206 FFT frames"), 1);
    ASSERT_EQ(r.printed("l").size(), 1u);
    const std::vector<double> got = numbers(r.printed("l")[0]);
    expect_times(got, onset_model(snd, 0, static_cast<long>(snd.size()), 0.5f, 1024, 44100), 0.01, "tones");
    const double dt = 1000.0 * 512 / 44100;
    ASSERT_EQ(got.size(), 7u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_GT(got[i], 0.0);
        EXPECT_NEAR(got[i], 300.0 * (i + 1), 2 * dt) << i;
        if (i > 0) {
            EXPECT_GE(got[i] - got[i - 1], 100 + dt) << i;
        }
    }
    EXPECT_EQ(r.printed("b"), lines{"bang"});
}

TEST(TabsmithAnalysis, DetectOnsetsRefusalsAndEmptyRanges)
{
    struct Case {
        std::string message;
        lines said;  // all of the console, the list and bang prints included
    };
    const std::string requires_ = "tabsmith~: detect_onsets requires start and end times,threshold and FFTsize";
    const Case cases[] = {
        {"detect_onsets 0 100 0.5", {requires_}},
        {"detect_onsets", {requires_}},
        {"detect_onsets 0 7 0.5 16", {"we will analyze 0 FFT frames", "tabsmith~: 0 onsets detected", "l: bang", "b: bang"}},
        {"detect_onsets 90 10 0.5 16", {"we will analyze 0 FFT frames", "tabsmith~: 0 onsets detected", "l: bang", "b: bang"}},
        {"detect_onsets 0 8 0.5 16", {"we will analyze 1 FFT frames", "tabsmith~: 0 onsets detected", "l: bang", "b: bang"}},
        {"detect_onsets 0 100 0.5 -1", {"error: tabsmith~: FFT size -1 is not a power of two from 4 to 65536"}},
        {"detect_onsets 0 100 0.5 0", {"error: tabsmith~: FFT size 0 is not a power of two from 4 to 65536"}},
        {"detect_onsets 0 100 0.5 1", {"error: tabsmith~: FFT size 1 is not a power of two from 4 to 65536"}},
        {"detect_onsets 0 100 0.5 2", {"error: tabsmith~: FFT size 2 is not a power of two from 4 to 65536"}},
        {"detect_onsets 0 100 0.5 24", {"error: tabsmith~: FFT size 24 is not a power of two from 4 to 65536"}},
        {"detect_onsets 0 100 0.5 131072", {"error: tabsmith~: FFT size 131072 is not a power of two from 4 to 65536"}},
        {"detect_subband_onsets 0 100 0.5 3", {"error: tabsmith~: FFT size 3 is not a power of two from 4 to 65536"}},
        {"detect_subband_onsets 0 100 0.5",
         {"tabsmith~: detect_subband_onsets requires start and end times, threshold and FFT size"}},
    };
    for (const Case &c : cases) {
        AnalysisRig rig(floats(100, 0.25f));
        rig.p.print(rig.ts, 0, "b");
        rig.send({c.message});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << c.message << r.report();
        lines all = r.lines();
        all.erase(std::remove(all.begin(), all.end(), "b: bang"), all.end());  // printed twice: once per [print]
        lines want = c.said;
        want.erase(std::remove(want.begin(), want.end(), "b: bang"), want.end());
        EXPECT_EQ(all, want) << c.message;
        EXPECT_EQ(bangs(r), 2 * static_cast<int>(c.said.size() - want.size())) << c.message;
    }
}

TEST(TabsmithAnalysis, SpectralAnalysesNeedTheArray)
{
    vt::Patch p;
    p.sample_rate = 1000;
    const int ts = p.obj("tabsmith~ gone");
    p.message(0, ts, "detect_onsets 0 100 0.5 16");
    p.message(0, ts, "detect_subband_onsets 0 100 0.5 16");
    const vt::Result r = vt::run(p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.count("error: tabsmith~ needs a valid buffer"), 3);  // the DSP start and both analyses
}

TEST(TabsmithAnalysis, DetectOnsetsStopsAtItsStore)
{
    // 4-point frames at 1000 Hz (a 2 ms step) and a negative threshold: an
    // onset whenever the refractory time allows. The frame whose step takes
    // the timer past 100 ms frees the detector and the next one fires: every
    // 104 ms, so 2048 onsets fill 213 s of the 220.
    AnalysisRig rig(floats(220000, 0.0f));
    rig.send({"detect_onsets 0 220000 -1 4"});
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.count("error: tabsmith~: exceeded maximum of 2048 onsets"), 1);
    EXPECT_EQ(r.count("tabsmith~: 2048 onsets detected"), 1);
    ASSERT_EQ(r.printed("l").size(), 1u);
    const std::vector<double> got = numbers(r.printed("l")[0]);
    ASSERT_EQ(got.size(), 2048u);
    EXPECT_EQ(got[0], 0.0);
    EXPECT_EQ(got[1], 104.0);
    EXPECT_EQ(got[2047], 2047 * 104.0);
}

TEST(TabsmithAnalysis, SubbandOnsetsPostTheirBandsAndOneLinePerFramePair)
{
    // 64-point frames at 1000 Hz: 15.625 Hz bins, the upper edges held at h + 1 = 33.
    AnalysisRig rig(floats(320, 0.0f));
    rig.send({"detect_subband_onsets 0 0 0.5 64"});
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    lines want = {"we will analyze 10 FFT frames", "0: minbin 1 maxbin 32", "1: minbin 32 maxbin 33",
                  "2: minbin 33 maxbin 33", "3: minbin 33 maxbin 33", "4: minbin 33 maxbin 33"};
    for (int f = 1; f < 10; ++f)
        want.push_back("rt:" + std::to_string(32 * f) +
                       ".000000 fb1 0.000000 fb2 0.000000 fb3 0.000000 fb4 0.000000 fb5 0.000000");
    EXPECT_EQ(said(r), want);
    EXPECT_EQ(bangs(r), 0);
}

TEST(TabsmithAnalysis, SubbandOnsetsAt44100Hz)
{
    const floats snd = tone_segments(2, 2048, {440, 3000}, 44100);
    AnalysisRig rig(snd, 44100);
    rig.send({"detect_subband_onsets 0 4096 0 1024"});
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    const lines got = said(r);
    ASSERT_EQ(got.size(), 1u + 5u + 7u);
    EXPECT_EQ(lines(got.begin(), got.begin() + 6),
              (lines{"we will analyze 8 FFT frames", "0: minbin 1 maxbin 11", "1: minbin 11 maxbin 23",
                     "2: minbin 23 maxbin 46", "3: minbin 46 maxbin 92", "4: minbin 92 maxbin 185"}));
    EXPECT_EQ(got[6].rfind("rt:11.609978 fb1 ", 0), 0u) << got[6];
    EXPECT_EQ(r.printed("l"), lines{});
}

TEST(TabsmithAnalysis, ANonFiniteWindowIsTheMinimum)
{
    // A NaN window from [expr] (no message text can spell one): 1 ms, as 0 ms is.
    for (const std::string selector : {"events", "pevents"}) {
        AnalysisRig rig({1, 0, 1, 1, 1});
        const int nan = rig.p.obj("expr sqrt(-1)");
        const int args = rig.p.obj(selector == "events" ? "pack f 0.5 0.1" : "pack f 0.5");
        const int prepend = rig.p.obj("list prepend " + selector);
        const int trim = rig.p.obj("list trim");
        rig.p.connect(nan, 0, args, 0);
        rig.p.connect(args, 0, prepend, 0);
        rig.p.connect(prepend, 0, trim, 0);
        rig.p.connect(trim, 0, rig.ts, 0);
        rig.p.message(0, nan, "bang");
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.count("tabsmith~: setting analysis buffer to minimum: 1.000000"), 1) << selector;
        EXPECT_EQ(r.printed("l"), (selector == "events" ? lines{"1 2 3 5"} : lines{"2"})) << selector;
    }
}
