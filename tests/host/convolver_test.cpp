// convolver~ in the real host: FFT convolution of named arrays into a
// destination array (grown when short, normalised to a peak of 1), the
// synthetic impulses and the static working memory. The host runs at 1000 Hz,
// so a 1000-frame impulse lasts one second.
#include "harness.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

floats padded(floats head, int n)
{
    head.resize(n, 0.0f);
    return head;
}

// The console without the bang outlet's [print b] lines.
lines said(const vt::Result &r)
{
    lines out;
    for (const std::string &l : r.lines())
        if (l != "b: bang")
            out.push_back(l);
    return out;
}

int bangs(const vt::Result &r) { return static_cast<int>(r.printed("b").size()); }

// Results of the single-precision FFT: exactly 0 where a value is 0 (the
// convolution flushes its tiny values), within 1e-6 of the value worked out
// by hand elsewhere.
void expect_close(const floats &got, const std::vector<double> &want, const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] == 0.0)
            EXPECT_EQ(got[i], 0.0f) << what << " frame " << i;
        else
            EXPECT_NEAR(got[i], want[i], 1e-6) << what << " frame " << i;
    }
}

// One convolver~ on the named arrays (every one read back after the run),
// its outlet printed as "b".
struct Rig {
    vt::Patch p;
    int cv = -1;
    Rig(const std::map<std::string, floats> &arrays, const std::string &arguments = "src imp dst")
    {
        p.sample_rate = 1000;
        for (const auto &[name, contents] : arrays) {
            p.array(name, contents);
            p.dump(name);
        }
        cv = p.obj("convolver~ " + arguments);
        p.print(cv, 0, "b");
    }
    void send(std::initializer_list<std::string> messages, int tick = 0)
    {
        for (const std::string &m : messages)
            p.message(tick, cv, m);
    }
    vt::Result run(int ticks = 2) { return vt::run(p, ticks); }
};

// The float boundrand(-1, 1) gives for r = rand() % 32767.
float bipolar(int r) { return static_cast<float>(r) * (3.0518509e-05f * 2.0f) + -1.0f; }

// True when v is boundrand(-1, 1) x envelope for some draw.
bool is_noise_under(float v, float envelope)
{
    for (int r = 0; r < 32767; ++r)
        if (bipolar(r) * envelope == v)
            return true;
    return false;
}

// The envelope noiseimp puts over F frames for the curve k, in single precision.
floats noise_envelope(float k, int F)
{
    const float g = static_cast<float>(std::exp(static_cast<double>(k / static_cast<float>(F - 1))));
    float e = static_cast<float>(static_cast<double>(-0.999f) / (1.0 - std::exp(static_cast<double>(k))));
    const float b = e + 1.0f;
    floats envelope(F);
    for (int i = 0; i < F; ++i) {
        e *= g;
        envelope[i] = b - e;
    }
    return envelope;
}

}  // namespace

TEST(Convolver, ConvolvesNormalisesAndBangsTwice)
{
    struct Case {
        const char *what;
        std::string arguments;
        std::map<std::string, floats> arrays;
        std::string result;  // the array holding the result
        std::vector<double> want;
        lines text;
    };
    const floats unit = {1, 0, 0, 0};
    const floats pair = {0.5f, 0.25f};
    const std::string resized = "convolver~: destination buffer was too small and has been resized";
    floats held(20, 0.0f);
    for (int i = 16; i < 20; ++i)
        held[i] = 12.0f;
    std::vector<double> held_result(20, 0.0);
    held_result[0] = 4.0 / 3.0 / 12.0;  // N/2 x 0.5 / 0.75 before the scaling by 1/12
    held_result[1] = 2.0 / 3.0 / 12.0;
    for (int i = 16; i < 20; ++i)
        held_result[i] = 1.0;
    const std::vector<double> spike = {1, 0.5, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"unit impulse", "src imp dst", {{"src", unit}, {"imp", pair}, {"dst", floats(8)}}, "dst", spike, {}},
        {"boxcar",
         "src imp dst",
         {{"src", {1, 2, 3}}, {"imp", {1, 1, 1, 1, 1}}, {"dst", floats(8)}},
         "dst",
         {1.0 / 6, 0.5, 1, 1, 1, 5.0 / 6, 0.5, 0},
         {}},
        {"earlier frames beyond the result take part in the peak",
         "src imp dst",
         {{"src", unit}, {"imp", pair}, {"dst", held}},
         "dst",
         held_result,
         {}},
        {"short destination", "src imp dst", {{"src", unit}, {"imp", pair}, {"dst", {9, 9, 9}}}, "dst", spike,
         {resized}},
        {"source as destination", "src imp src", {{"src", unit}, {"imp", pair}}, "src", spike, {resized}},
        {"impulse as destination", "src imp imp", {{"src", unit}, {"imp", pair}}, "imp", spike, {resized}},
        {"a longer source, through several segments",
         "src imp dst",
         {{"src", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, -2}}, {"imp", {1, 0, 0.5f}}, {"dst", floats(16)}},
         "dst",
         {0, 0.5, 0, 0.25, 0, 0, 0, 0, 0, 0, -1, 0, -0.5, 0, 0, 0},
         {}},
    };
    for (const Case &c : cases) {
        Rig rig(c.arrays, c.arguments);
        rig.send({"convolve"});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        expect_close(r.array(c.result), c.want, c.what);
        EXPECT_EQ(said(r), c.text) << c.what;
        EXPECT_EQ(bangs(r), 2) << c.what;
        if (c.result != "src") {
            EXPECT_EQ(r.array("src"), c.arrays.at("src")) << c.what;
        }
    }
}

TEST(Convolver, FailuresBangOnceAndLeaveTheDestination)
{
    struct Case {
        const char *what;
        std::string arguments;
        floats source, impulse;
        lines text;
    };
    const Case cases[] = {
        {"all-zero impulse", "src imp dst", {1, 0, 0, 0}, {0, 0, 0}, {"error: convolver~: impulse response is all zeros"}},
        {"unknown source, reported by both attaches",
         "nosrc imp dst",
         {1, 0, 0, 0},
         {0.5f, 0.25f},
         {"error: convolver~: nosrc: no such array", "error: convolver~: nosrc: no such array"}},
        {"no destination name", "src imp", {1, 0, 0, 0}, {0.5f, 0.25f}, {}},
        {"result below the flush level", "src imp dst", {1e-9f, 0, 0, 0}, {0.5f, 0.25f}, {"smearfile: zero output"}},
    };
    for (const Case &c : cases) {
        const floats before = {3, -1, 0, 2, 0, 0, 0, 0};
        Rig rig({{"src", c.source}, {"imp", c.impulse}, {"dst", before}}, c.arguments);
        rig.send({"convolve"});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(said(r), c.text) << c.what;
        EXPECT_EQ(bangs(r), 1) << c.what;
        if (c.text != lines{"smearfile: zero output"}) {
            EXPECT_EQ(r.array("dst"), before) << c.what;
        }
    }
}

TEST(Convolver, AResultBelowTheFlushLevelLeavesZerosWhereItWrote)
{
    Rig rig({{"src", {1e-9f, 0, 0, 0}}, {"imp", {0.5f, 0.25f}}, {"dst", floats(8, 0.0f)}});
    rig.send({"convolve"});
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("dst"), floats(8, 0.0f));
    EXPECT_EQ(said(r), lines{"smearfile: zero output"});
}

TEST(Convolver, StaticMemoryServesRepeatedConvolutions)
{
    Rig rig({{"src", {1, 2, 3, 0, -1}}, {"imp", {0.5f, 0.25f}}, {"dst", floats(8)}, {"again", floats(8)}});
    const int second = rig.p.obj("convolver~ src imp again");
    rig.send({"static_memory 1", "convolve", "convolve"});
    rig.p.message(0, second, "convolve");
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(said(r), (lines{"convolver~: memory is now static - do not reload your impulse buffer",
                              "convolver~: allocated 0.000072 Megabytes for imp"}));
    EXPECT_EQ(bangs(r), 4);
    // The second static run gives what an object with memory of its own
    // gives: the static memory starts every run cleared.
    EXPECT_EQ(r.array("dst"), r.array("again"));
    expect_close(r.array("dst"), {0.25, 0.625, 1, 0.375, -0.25, -0.125, 0, 0}, "static");
}

TEST(Convolver, StaticMemoryOffAndOnAgain)
{
    Rig rig({{"src", {1, 0, 0, 0}}, {"imp", {0.5f, 0.25f}}, {"dst", floats(8)}});
    rig.send({"static_memory 0", "convolve", "static_memory 1", "static_memory 1", "static_memory 0", "convolve"});
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    const std::string now = "convolver~: memory is now static - do not reload your impulse buffer";
    const std::string allocated = "convolver~: allocated 0.000072 Megabytes for imp";
    EXPECT_EQ(said(r), (lines{now, allocated, now, allocated}));
    EXPECT_EQ(bangs(r), 4);
    expect_close(r.array("dst"), {1, 0.5, 0, 0, 0, 0, 0, 0}, "dst");
}

// The static arrays were made for a 2-frame impulse; after the impulse has
// grown to 5000 frames the convolution takes memory of its own.
TEST(Convolver, AnImpulseGrownAfterStaticMemoryStillConvolves)
{
    Rig rig({{"src", {1, 0, 0, 0}}, {"imp", {1, 0}}, {"dst", floats(4)}});
    rig.send({"static_memory 1"});
    rig.p.send(0, "imp", "resize 5000");
    rig.p.send(0, "imp", "4999 0.5");
    rig.send({"convolve"});
    rig.send({"convolve"}, 1);
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &dst = r.array("dst");
    ASSERT_EQ(dst.size(), 8192u);
    EXPECT_EQ(dst[0], 1.0f);
    EXPECT_NEAR(dst[4999], 0.5f, 1e-5);
    for (int i = 1; i < 8192; ++i)
        if (i != 4999) {
            ASSERT_LT(std::fabs(dst[i]), 1e-5) << "frame " << i;
        }
    EXPECT_EQ(bangs(r), 4);
    EXPECT_EQ(said(r), (lines{"convolver~: memory is now static - do not reload your impulse buffer",
                              "convolver~: allocated 0.000072 Megabytes for imp",
                              "convolver~: destination buffer was too small and has been resized"}));
}

TEST(Convolver, SpikesLieWhereTheirDrawPutsThem)
{
    constexpr int F = 1000;  // one second at 1000 Hz
    // Every draw r gives x = r / 32767 (in float), amplitude (1 - x)^2 at frame x^2 F.
    std::map<int, std::set<float>> allowed;
    for (int r = 0; r < 32767; ++r) {
        const float x = static_cast<float>(r) * (3.0518509e-05f * 1.0f) + 0.0f;
        const int k = static_cast<int>(x * x * 1000.0f * 1.0f);
        allowed[k].insert((1.0f - x) * (1.0f - x));
    }
    struct Case {
        const char *message;
        int most;   // spikes drawn at most
        int least;  // non-zero frames at least
    };
    // From 16 spikes per frame on, the count is capped at 16 F: by then nearly every frame holds one.
    for (const Case c : {Case{"spikeimp 0", 0, 0}, Case{"spikeimp -5", 0, 0}, Case{"spikeimp 100", 100, 80},
                         Case{"spikeimp 1e9", 16 * F, 990}, Case{"spikeimp 1e12", 16 * F, 990}}) {
        Rig rig({{"src", {1}}, {"imp", floats(F, 0.25f)}, {"dst", {0}}});
        rig.send({c.message});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_TRUE(said(r).empty()) << c.message << r.report();
        EXPECT_EQ(bangs(r), 1) << c.message;
        const floats &imp = r.array("imp");
        ASSERT_EQ(imp.size(), static_cast<size_t>(F));
        int nonzero = 0;
        for (int k = 0; k < F; ++k) {
            if (imp[k] == 0.0f)
                continue;
            ++nonzero;
            EXPECT_TRUE(allowed[k].count(std::fabs(imp[k]))) << c.message << ": frame " << k << " holds " << imp[k];
        }
        EXPECT_LE(nonzero, c.most) << c.message;
        EXPECT_GE(nonzero, c.least) << c.message;
    }
}

TEST(Convolver, NoiseFollowsItsEnvelope)
{
    const float cap = [] {
        // The largest curve whose envelope offset -0.999 / (1 - exp(k)) is still a normal float.
        float k = 88.0f;
        while (std::fabs(static_cast<float>(static_cast<double>(-0.999f) / (1.0 - std::exp(static_cast<double>(k))))) <
               FLT_MIN)
            k = std::nextafter(k, 0.0f);
        return k;
    }();
    struct Case {
        const char *message;
        int frames;
        float curve;  // the curve the envelope follows
    };
    for (const Case c : {Case{"noiseimp 0", 20, 0.001f}, Case{"noiseimp 0.0005", 20, 0.001f},
                         Case{"noiseimp -0.0009", 20, 0.001f}, Case{"noiseimp 3", 64, 3.0f},
                         Case{"noiseimp -6", 100, -6.0f}, Case{"noiseimp 87", 20, 87.0f},
                         Case{"noiseimp 2000", 20, cap}, Case{"noiseimp 1e30", 500, cap}}) {
        Rig rig({{"src", {1}}, {"imp", floats(c.frames, 0.25f)}, {"dst", {0}}});
        rig.send({c.message});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_TRUE(said(r).empty()) << c.message << r.report();
        EXPECT_EQ(bangs(r), 1) << c.message;
        const floats envelope = noise_envelope(c.curve, c.frames);
        const floats &imp = r.array("imp");
        ASSERT_EQ(imp.size(), static_cast<size_t>(c.frames));
        for (int i = 0; i < c.frames; ++i) {
            ASSERT_TRUE(std::isfinite(imp[i])) << c.message << " frame " << i;
            EXPECT_TRUE(is_noise_under(imp[i], envelope[i]))
                << c.message << ": frame " << i << " holds " << imp[i] << " under " << envelope[i];
        }
        // The envelope reaches 0.001 at frame F - 2 (in float, only where its
        // terms are not much larger than 1).
        if (std::fabs(c.curve) >= 1.0f) {
            EXPECT_NEAR(envelope[c.frames - 2], 0.001, 5e-5) << c.message;
        }
    }
    // The envelope of the smallest curve is B - E with B and E near 1000: in
    // float its last two values come out slightly negative.
    const floats smallest = noise_envelope(0.001f, 20);
    EXPECT_LT(smallest[18], 0.0f);
    EXPECT_LT(smallest[19], 0.0f);
}

TEST(Convolver, NoiseNeedsTwentyFrames)
{
    struct Case {
        std::string arguments;
        lines text;
    };
    for (const Case &c : {Case{"src imp dst", {"impulse buffer too small!"}},
                          Case{"src noimp dst", {"error: convolver~: noimp: no such array", "impulse buffer too small!"}}}) {
        Rig rig({{"src", {1}}, {"imp", floats(19, 0.25f)}, {"dst", {0}}}, c.arguments);
        rig.send({"noiseimp 1"});
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(said(r), c.text) << c.arguments;
        EXPECT_EQ(bangs(r), 0);
        EXPECT_EQ(r.array("imp"), floats(19, 0.25f));
    }
}

TEST(Convolver, GeneratedImpulsesConvolve)
{
    Rig rig({{"src", padded({1}, 100)}, {"imp", floats(50)}, {"dst", floats(256)}});
    rig.send({"noiseimp -4", "convolve"});
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(bangs(r), 3);
    // A unit impulse at frame 0 gives back the impulse, scaled to a peak of 1.
    const floats &imp = r.array("imp");
    const floats &dst = r.array("dst");
    float peak = 0.0f;
    for (float v : imp)
        peak = std::max(peak, std::fabs(v));
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(dst[i], i < 50 ? imp[i] / peak : 0.0f, 1e-5) << "frame " << i;
}
