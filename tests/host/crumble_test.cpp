// crumble~ in the real host: three windowed heads over a ring of four grains,
// against a plain model in float arithmetic.
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

// The pitch shifter written plainly: N-point periodic Hann, ring of 4N, heads
// at 0, N/3, 2N/3; each block's increment is the last block's final rate.
struct Model {
    int n = 0, len = 0;
    // Allocated once, by the constructor. size() changes only len and leaves the samples in place,
    // so a later grain must not exceed the first one.
    floats ring, window;
    int h[3] = {0, 0, 0};
    // Fractional read positions, kept within [0, len) by the wrap at the end of each step; h holds
    // the matching window indices, 0 to n - 1.
    float p[3] = {0, 0, 0};
    float rate = 0.5f;
    int write = 0;

    explicit Model(int grain) : ring(4 * grain, 0.0f) { size(grain); }
    void size(int grain)
    {
        n = grain;
        len = 4 * grain;
        window.assign(grain, 0.0f);
        // The reciprocal and its product with i stay in float, and only the cosine is taken in
        // double. The tests compare bit for bit, so a change of precision here can break them.
        const float inv = 1.0f / static_cast<float>(grain);
        for (int i = 1; i < grain; ++i)
            window[i] = static_cast<float>(0.5 - 0.5 * std::cos(6.2831853072 * static_cast<double>(i * inv)));
        h[0] = 0;
        // Window index and read position start at the same third of a grain: 0, 294 and 588 for
        // 882 samples. After a resize the heads at the later thirds therefore start on samples
        // written before it.
        h[1] = static_cast<int>(grain * 0.3333333333333333);
        h[2] = static_cast<int>(grain * 0.6666666666666666);
        p[0] = 0.0f;
        p[1] = static_cast<float>(grain * 0.3333333333333333);
        p[2] = static_cast<float>(grain * 0.6666666666666666);
        write = 0;
    }
    void block(const float *in, const float *rates, float *out, int count)
    {
        // Taken before the loop overwrites rate, so a block moves at the rate left by the previous
        // one, and the first block at 0.5.
        const float r = rate;
        for (int i = 0; i < count; ++i) {
            rate = rates[i] > 0.0f ? rates[i] : 0.5f;
            // write may equal len between samples and is wrapped only here. The input is stored
            // before the heads read, so a head at w already gets the new sample.
            const int w = write < len ? write : 0;
            ring[w] = in[i];
            write = w + 1;
            float sum = 0.0f;
            for (int j = 0; j < 3; ++j) {
                // Linear interpolation between two neighbours, the last cell being followed by the
                // first: with len 3528, position 3527.25 mixes 3/4 of cell 3527 with 1/4 of cell
                // 0.
                const int k = static_cast<int>(std::floor(p[j]));
                const float f = p[j] - static_cast<float>(k);
                const float a = ring[k % len], b = ring[(k + 1) % len];
                sum += (a + (b - a) * f) * window[h[j]];
                // A head that ends its window jumps to the newest sample. The next window value is
                // window[0] = 0, which hides the jump; the increment below still applies, so the
                // head resumes at w + r.
                if (++h[j] == n) {
                    h[j] = 0;
                    p[j] = static_cast<float>(w);
                }
                p[j] += r;
                // Suits modest finite rates only, since it takes off one ring length per turn; the
                // largest increment the tests give the model is 3.
                while (p[j] >= static_cast<float>(len))
                    p[j] -= static_cast<float>(len);
            }
            out[i] = sum;
        }
    }
};

floats noise(int n, unsigned seed)
{
    floats v(n);
    for (int i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps, so a seed gives the same sequence on every run. The upper 24
        // bits divided by 2^23, less 1, lie in [-1, 1).
        seed = seed * 1664525u + 1013904223u;
        v[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

// [crumble~ <ms>] fed `input` at the rate signal `rates`, recorded for n samples.
struct Rig {
    vt::Patch p;
    int crumble = -1;
    Rig(const std::string &ms, const floats &input, const floats &rates)
    {
        crumble = p.obj("crumble~ " + ms);
        p.connect(p.signal(input), 0, crumble, 0);
        p.connect(p.signal(rates), 0, crumble, 1);
    }
    vt::Result run(int n)
    {
        p.record(crumble, 0, "out", n);
        // Rounds up to whole 64-sample ticks: 100 samples take 2 ticks.
        return vt::run(p, (n + 63) / 64);
    }
};

}  // namespace

TEST(Crumble, OutOfRangeGrainsAreAutoset)
{
    struct Case {
        const char *ms;
        // Kept in float and unrounded, as the message prints it with %.0f: 0.1 ms gives about 4.41
        // samples and shows as 4.
        float g;  // the grain in samples as the object forms it
    };
    const Case cases[] = {
        {"0.1", 44100.0f * (0.1f * 0.001f)},
        {"-5", 44100.0f * (-5.0f * 0.001f)},
        // Tested as a float: far beyond the int range, never truncated into one.
        {"1e10", 44100.0f * (1e10f * 0.001f)},
    };
    for (const Case &c : cases) {
        vt::Patch p;
        p.obj(std::string("crumble~ ") + c.ms);
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << r.report();
        char line[160];
        std::snprintf(line, sizeof line,
                      "crumble~: grainsize autoset to 2048 samples, rather than user-specified length %.0f", c.g);
        EXPECT_EQ(r.lines(), lines{line}) << c.ms;
    }
    vt::Patch p;
    p.obj("crumble~ 50");
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{});
}

TEST(Crumble, AConstantInputSumsTheThreeWindows)
{
    for (float rate : {0.5f, 1.0f, 2.0f}) {
        vt::Patch p;
        const int c = p.obj("crumble~ 50");
        p.connect(p.obj("sig~ 1"), 0, c, 0);
        p.connect(p.obj("sig~ " + std::to_string(rate)), 0, c, 1);
        // 50 ms is 2205 samples, so the ring of four grains is full after 8820. The 4416 samples
        // checked after that and a margin of one block cover just over two grains, hence every
        // window phase.
        p.record(c, 0, "out", 8820 + 4480);
        const vt::Result r = vt::run(p, (8820 + 4480) / 64 + 1);
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &out = r.array("out");
        // In a ring full of ones, interpolation gives 1 at any rate. Three Hann windows a third of
        // a grain apart sum to 3 x 0.5, because their cosines cancel.
        for (int k = 8820 + 64; k < 8820 + 4480; ++k)
            ASSERT_NEAR(out[k], 1.5f, 3e-7f) << "rate " << rate << " sample " << k;
    }
}

TEST(Crumble, FollowsTheModelWithARateVaryingInsideEveryBlock)
{
    // Only the last rate of a block counts, one block later; 0 and -1 there mean 0.5.
    const int n = 64 * 400;
    const floats input = noise(n, 7);
    floats rates(n);
    const float lasts[] = {1.5f, 0.0f, 2.25f, -1.0f, 0.75f, 3.0f, 0.5f};
    for (int b = 0; b < n / 64; ++b)
        for (int i = 0; i < 64; ++i)
            rates[64 * b + i] = i == 63 ? lasts[b % 7] : 10.0f + static_cast<float>(i);  // the others are ignored
    struct Case {
        const char *ms;
        int grain;
        bool resize;
    };
    // 50 ms: N = 2205, heads at 0, 735 and 1470 (read positions 0, 735.0, 1470.0).
    for (const Case &c : {Case{"20", 882, false}, Case{"20", 882, true}, Case{"50", 2205, false}}) {
        const bool resize = c.resize;
        Rig rig(c.ms, input, rates);
        if (resize) {
            rig.p.message(200, rig.crumble, "size 50");    // over the maximum
            // Both refused sizes must leave the grain as it is; only the third message changes it.
            // All three act in order before the audio of tick 200.
            rig.p.message(200, rig.crumble, "size 0.16");  // 7 samples
            rig.p.message(200, rig.crumble, "size 10");    // 441: heads and write point reset, ring kept
        }
        const vt::Result r = rig.run(n);
        ASSERT_TRUE(r.ok()) << r.report();
        Model m(c.grain);
        floats expected(n);
        for (int b = 0; b < n / 64; ++b) {
            if (resize && b == 200)
                m.size(441);
            // The model has to be fed in the host's blocks of 64, because the rate's delay is
            // counted in blocks.
            m.block(&input[64 * b], &rates[64 * b], &expected[64 * b], 64);
        }
        const floats &out = r.array("out");
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(out[k], expected[k]) << c.ms << (resize ? " resized" : "") << ", sample " << k;
        EXPECT_EQ(r.lines(), resize ? (lines{"error: crumble~: specified size over preset maximum, no action taken",
                                             "error: crumble~: grainsize too small"})
                                    : lines{});
    }
}

TEST(Crumble, SizeAtTheCreationLengthIsRefused)
{
    vt::Patch p;
    const int c = p.obj("crumble~ 50");
    p.message(0, c, "size 50");
    // 8.379 samples truncate to 8, the smallest length accepted, while the 7 samples of 0.16 ms
    // are refused in the test above. Its success shows as the absence of a second line.
    p.message(0, c, "size 0.19");  // 8 samples: taken
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{"error: crumble~: specified size over preset maximum, no action taken"});
}

TEST(Crumble, ClearSilencesTheRing)
{
    floats input(12800, 0.0f);
    // 5120 samples are exactly 80 ticks, so the input falls silent at the tick of the clear, and
    // any later sound could come only from the ring.
    for (int k = 0; k < 5120; ++k)
        input[k] = 0.5f;
    Rig rig("20", input, floats(64, 1.0f));
    rig.p.message(80, rig.crumble, "clear");
    const vt::Result r = rig.run(12800);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    // Shows that the object was still sounding just before the clear; without this, a silent
    // object would pass.
    EXPECT_NE(out[5119], 0.0f);
    EXPECT_EQ(floats(out.begin() + 5120, out.end()), floats(12800 - 5120, 0.0f));
}

TEST(Crumble, AnOutletSharingTheInputVectorGivesTheSameOutput)
{
    const int n = 64 * 100;
    const floats input = noise(n, 3);
    floats outs[2];
    for (int shared = 0; shared < 2; ++shared) {
        vt::Patch p;
        const int c = p.obj("crumble~ 20");
        const int source = p.signal(input);
        p.connect(source, 0, c, 0);
        if (!shared)
            p.connect(source, 0, p.obj("*~ 0"), 0);  // a second reader: the input's vector stays the source's
        p.connect(p.obj("sig~ 1.25"), 0, c, 1);
        p.record(c, 0, "out", n);
        const vt::Result r = vt::run(p, n / 64);
        ASSERT_TRUE(r.ok()) << r.report();
        outs[shared] = r.array("out");
    }
    EXPECT_EQ(outs[0], outs[1]);
    // Two silent outputs would also be equal, so this makes the comparison above mean something.
    EXPECT_NE(outs[0], floats(n, 0.0f));
}

TEST(Crumble, HugeInfiniteAndNanRatesStayBounded)
{
    // inf and 1e30 once looped for ever in the wrap; NaN indexed the ring anywhere.
    struct Case {
        const char *what;
        // 1e39 exceeds the float range and becomes infinity, and infinity times 0 gives NaN. 1e30
        // is finite, but taking a ring length from it leaves it unchanged in float.
        std::vector<std::string> chain;  // objects from the rate source to the inlet
    };
    const Case cases[] = {
        {"inf", {"sig~ 1e39"}},
        {"nan", {"sig~ 1e39", "*~ 0"}},
        {"1e30", {"sig~ 1e30"}},
        {"1e6", {"sig~ 1e6"}},
    };
    floats input(64 * 300);
    for (size_t k = 0; k < input.size(); ++k)
        input[k] = (k / 37) % 2 ? 0.5f : -0.5f;
    for (const Case &c : cases) {
        vt::Patch p;
        const int cr = p.obj("crumble~ 20");
        p.connect(p.signal(input), 0, cr, 0);
        int last = p.obj(c.chain[0]);
        for (size_t i = 1; i < c.chain.size(); ++i) {
            const int next = p.obj(c.chain[i]);
            p.connect(last, 0, next, 0);
            last = next;
        }
        p.connect(last, 0, cr, 1);
        p.record(cr, 0, "out", static_cast<int>(input.size()));
        vt::Options o;
        o.timeout_seconds = 60;  // the watchdog: a hang fails here
        const vt::Result r = vt::run(p, 300, o);
        ASSERT_TRUE(r.ok()) << c.what << r.report();
        // Interpolating between samples of +-0.5 never exceeds 0.5, and the windows sum to 1.5, so
        // 0.75 is the limit, with a little room for rounding.
        for (float v : r.array("out"))
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 0.7500001f) << c.what << " " << v;
    }
}
