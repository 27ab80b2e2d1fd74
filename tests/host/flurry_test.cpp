// flurry~ in the real host: flams against a sample-by-sample model of the
// object (its float and double arithmetic, pool order and block structure),
// the setflam clamps and texts, gate, flamall and bypass.
#include "harness.h"
#include "saturate.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using ints = std::vector<int>;
using lines = std::vector<std::string>;

floats clicks(int n, std::initializer_list<std::pair<int, float>> at)
{
    floats v(n, 0.0f);
    for (auto [i, value] : at)
        v[i] = value;
    return v;
}

// The object, sample by sample: flams start for the whole block, then each
// output sample gets the attacks due, flam 0 first.
struct Model {
    float start = 0.025f, end = 0.1f, factor = 0.8f, slope = -3.0f, sr = 44100.0f;
    int attacks = 8;
    bool flam_all = false;
    struct Flam {
        float times[128];
        int samples[128];
        int next = 0, count = 0;
        long long counter = 0;
        float factor = 0, gain = 0;
        bool active = false;
    };
    std::vector<Flam> flams = std::vector<Flam>(64);
    int rejected = 0;

    void setflam(double s, double e, double a, float sl, float g)
    {
        start = static_cast<float>(s * 0.001);
        end = static_cast<float>(e * 0.001);
        attacks = vantorel::to_int(a);
        slope = sl == 0.0f ? 1e-4f : sl;
        factor = g;
        if (start <= 0.0f)
            start = 1e-5f;
        if (end <= 0.0f)
            end = 1e-5f;
        attacks = attacks < 2 ? 2 : attacks > 128 ? 128 : attacks;
    }
    void block(const float *click, const float *gate, float *out, int n, bool bypass)
    {
        for (int i = 0; i < n; ++i)
            out[i] = click[i];
        if (bypass)
            return;
        for (int i = 0; i < n; ++i) {
            if (click[i] == 0.0f || (gate[i] == 0.0f && !flam_all))
                continue;
            int f = 0;
            while (f < 64 && flams[f].active)
                ++f;
            if (f == 64) {
                ++rejected;
                continue;
            }
            Flam &m = flams[f];
            m.active = true;
            m.times[0] = 0.0f;
            m.samples[0] = i;
            m.factor = factor;
            m.gain = click[i];
            m.next = 0;
            m.counter = 0;
            m.count = attacks;
            const double k = 1.0 / (static_cast<double>(m.count) - 1.0);
            const double c = (end - start) / (1.0 - std::exp(static_cast<double>(slope)));
            for (int v = 1; v < m.count; ++v) {
                const float gap = static_cast<float>(
                    (1.0 - std::exp(static_cast<double>(static_cast<float>(v) * slope) * k)) * c + start);
                m.times[v] = gap + m.times[v - 1];
                m.samples[v] = vantorel::to_int(m.times[v] * sr + static_cast<float>(i));
            }
        }
        for (int j = 0; j < n; ++j) {
            for (Flam &m : flams) {
                if (!m.active)
                    continue;
                if (m.counter >= m.samples[m.next]) {
                    out[j] += m.gain;
                    m.gain *= m.factor;
                    if (static_cast<double>(m.gain) <= 0.001)
                        m.active = false;
                    if (++m.next >= m.count)
                        m.active = false;
                }
                if (m.counter < INT_MAX)
                    ++m.counter;
            }
        }
    }
    // The whole input in blocks of n; `bypassed` holds the block numbers run bypassed.
    floats run(floats click, floats gate, int n = 64, const std::set<int> &bypassed = {})
    {
        const size_t length = click.size();
        const size_t blocks = (length + n - 1) / n;
        click.resize(blocks * n, 0.0f);
        gate.resize(blocks * n, 0.0f);
        floats out(click.size());
        for (size_t b = 0; b < blocks; ++b)
            block(&click[b * n], &gate[b * n], &out[b * n], n, bypassed.count(static_cast<int>(b)) > 0);
        out.resize(length);
        return out;
    }
};

// Non-zero samples as (index, value).
std::vector<std::pair<int, float>> attacks_of(const floats &v)
{
    std::vector<std::pair<int, float>> out;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            out.emplace_back(static_cast<int>(i), v[i]);
    return out;
}

struct Rig {
    vt::Patch p;
    int flurry = -1;
    int n;
    Rig(const floats &click, const floats &gate, int block = 64) : n(static_cast<int>(click.size()))
    {
        p.block_size = block;
        flurry = p.obj("flurry~");
        p.connect(p.signal(click), 0, flurry, 0);
        p.connect(p.signal(gate), 0, flurry, 1);
    }
    void send(int tick, const std::string &m) { p.message(tick, flurry, m); }
    vt::Result run()
    {
        p.record(flurry, 0, "out", n);
        const int tick = p.block_size > 64 ? p.block_size : 64;
        return vt::run(p, (n + tick - 1) / tick + 1);
    }
};

floats gate_on(int n)
{
    return floats(n, 1.0f);
}

}  // namespace

TEST(Flurry, TheDefaultFlamOfAClick)
{
    const int n = 26048;
    Rig rig(clicks(n, {{0, 1.0f}}), gate_on(n));
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    // 2.0 at the click (passed through plus attack 0), then gains that are
    // float products of 0.8f, each attack's from the last one's.
    const ints at = {0, 2315, 5421, 9042, 12999, 17174, 21491, 25901};
    std::vector<std::pair<int, float>> want = {{0, 2.0f}};
    float gain = 1.0f;
    for (size_t k = 1; k < at.size(); ++k) {
        gain *= 0.8f;
        want.emplace_back(at[k], gain);
    }
    EXPECT_EQ(attacks_of(r.array("out")), want);
    EXPECT_TRUE(r.lines().empty()) << r.report();
}

TEST(Flurry, FlamsFollowTheModel)
{
    struct Case {
        const char *what;
        floats click, gate;
        std::vector<std::string> messages;  // at load
        int block;
        Model model;
    };
    const int n = 28000;
    floats half_gate(n, 0.0f);
    for (int i = 100; i < 200; ++i)
        half_gate[i] = 1.0f;
    Model flam_all;
    flam_all.flam_all = true;
    Model louder;
    louder.factor = 1.25f;
    Model two;
    two.setflam(25, 100, 1, -3, 0.8f);
    Model flat;
    flat.setflam(10, 30, 6, 0, 0.9f);
    Model tiny;
    tiny.setflam(0, -4, 5, 2, 0.7f);
    Model fine;
    fine.setflam(0.1, 0.4, 6, -2, 0.9f);
    const Case cases[] = {
        {"a click of 0.5 at sample 60", clicks(n, {{60, 0.5f}}), gate_on(n), {}, 64, {}},
        {"clicks inside and outside the gate",
         clicks(n, {{50, 1.0f}, {150, 0.25f}, {250, 1.0f}}),
         half_gate,
         {},
         64,
         {}},
        {"gate off, flamall 1", clicks(n, {{50, 1.0f}}), floats(n, 0.0f), {"flamall 1"}, 64, flam_all},
        {"gate off, flamall 0.5 is 0", clicks(n, {{50, 1.0f}}), floats(n, 0.0f), {"flamall 0.5"}, 64, {}},
        {"a click of -1 sounds once", clicks(n, {{7, -1.0f}}), gate_on(n), {}, 64, {}},
        {"a click of 0.00125 sounds once", clicks(n, {{7, 0.00125f}}), gate_on(n), {}, 64, {}},
        {"a gain factor above 1 plays every attack",
         clicks(n, {{7, 1.0f}}),
         gate_on(n),
         {"setflam 25 100 8 -3 1.25"},
         64,
         louder},
        {"one attack asked is two", clicks(n, {{0, 1.0f}}), gate_on(n), {"setflam 25 100 1 -3 0.8"}, 64, two},
        {"slope 0 is 1e-4", clicks(n, {{3, 1.0f}}), gate_on(n), {"setflam 10 30 6 0 0.9"}, 64, flat},
        {"delays of 0 or less are 10 us", clicks(n, {{3, 1.0f}}), gate_on(n), {"setflam 0 -4 5 2 0.7"}, 64, tiny},
        {"overlapping flams, some clicks at one block's end",
         clicks(n, {{63, 1.0f}, {64, 0.5f}, {1000, -0.7f}, {2315, 0.3f}}),
         gate_on(n),
         {},
         64,
         {}},
        {"blocks of 16384", clicks(n, {{10000, 1.0f}, {16383, 0.5f}}), gate_on(n), {}, 16384, {}},
        {"blocks of 1", clicks(200, {{3, 1.0f}}), gate_on(200), {"setflam 0.1 0.4 6 -2 0.9"}, 1, fine},
    };
    for (const Case &c : cases) {
        Rig rig(c.click, c.gate, c.block);
        for (const std::string &m : c.messages)
            rig.send(-1, m);
        Model model = c.model;
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << c.what << "\n" << r.report();
        EXPECT_EQ(attacks_of(r.array("out")), attacks_of(model.run(c.click, c.gate, c.block))) << c.what;
    }
}

TEST(Flurry, ALargeBlockFlamsAClickLateInIt)
{
    // Blocks of 16384: the click at 10000 sounds at the default offsets from there.
    const int n = 16384 * 3;
    Rig rig(clicks(n, {{10000, 1.0f}}), gate_on(n), 16384);
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    ints at;
    for (auto [i, v] : attacks_of(r.array("out")))
        at.push_back(i);
    EXPECT_EQ(at, (ints{10000, 12315, 15421, 19042, 22999, 27174, 31491, 35901}));
}

TEST(Flurry, BypassFreezesEveryFlam)
{
    // Bypassed from sample 2304 to 2943 (blocks 36 to 45): the flam stands
    // still and its attacks from 2315 on come 640 samples late.
    const int n = 27000;
    Rig rig(clicks(n, {{0, 1.0f}, {2400, 0.5f}}), gate_on(n));
    rig.send(36, "bypass 1");
    rig.send(46, "bypass 0");
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    ints at;
    for (auto [i, v] : attacks_of(r.array("out")))
        at.push_back(i);
    // The click at 2400 passes through unflammed.
    EXPECT_EQ(at, (ints{0, 2400, 2955, 6061, 9682, 13639, 17814, 22131, 26541}));
    std::set<int> bypassed;
    for (int b = 36; b < 46; ++b)
        bypassed.insert(b);
    Model model;
    EXPECT_EQ(attacks_of(r.array("out")),
              attacks_of(model.run(clicks(n, {{0, 1.0f}, {2400, 0.5f}}), gate_on(n), 64, bypassed)));
}

TEST(Flurry, SetflamTexts)
{
    struct Case {
        std::string message;
        lines said;
        ints at;  // attack samples of a click at 0
    };
    ints every44;
    for (int v = 0; v < 128; ++v)
        every44.push_back(static_cast<int>(static_cast<float>(v) * 0.001f * 44100.0f));
    const ints defaults = {0, 2315, 5421, 9042, 12999, 17174, 21491, 25901};
    const Case cases[] = {
        {"setflam 25 100 1 -3 0.8", {}, {0, 4410}},
        {"setflam 1 1 500 -3 1", {"flurry~: exceeded maximum of 128 attacks"}, {}},
        {"setflam 25 100 8 -3",
         {"error: flurry~: setflam format: startdelay enddelay attacks slope gainatten"},
         defaults},
        {"setflam 1 2 3 4 5 6",
         {"error: flurry~: setflam format: startdelay enddelay attacks slope gainatten"},
         defaults},
        {"setflam", {"error: flurry~: setflam format: startdelay enddelay attacks slope gainatten"}, defaults},
    };
    const int n = 26048;
    for (const Case &c : cases) {
        Rig rig(clicks(n, {{0, 1.0f}}), gate_on(n));
        rig.send(-1, c.message);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << c.message << "\n" << r.report();
        EXPECT_EQ(r.lines(), c.said) << c.message;
        ints at;
        for (auto [i, v] : attacks_of(r.array("out")))
            at.push_back(i);
        if (c.at.empty()) {
            // 128 attacks of 1 ms: cumulative float sums of 0.001f.
            Model m;
            m.setflam(1, 1, 500, -3, 1);
            ints want;
            for (auto [i, v] : attacks_of(m.run(clicks(n, {{0, 1.0f}}), gate_on(n))))
                want.push_back(i);
            ASSERT_EQ(want.size(), 128u);
            EXPECT_EQ(want.front(), 0);
            EXPECT_EQ(want[1], 44);
            EXPECT_EQ(want[2], 88);
            EXPECT_EQ(want.back(), 5600);
            EXPECT_EQ(at, want) << c.message;
        } else {
            EXPECT_EQ(at, c.at) << c.message;
        }
    }
}

TEST(Flurry, ASixtyFifthClickFindsNoFlam)
{
    // 65 clicks 10 samples apart: the last finds all 64 flams sounding.
    const int n = 27000;
    floats click(n, 0.0f);
    for (int k = 0; k < 65; ++k)
        click[10 * k] = 1.0f;
    Rig rig(click, gate_on(n));
    const vt::Result r = rig.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{"too many flams"});
    Model model;
    EXPECT_EQ(attacks_of(r.array("out")), attacks_of(model.run(click, gate_on(n))));
    EXPECT_EQ(model.rejected, 1);
}

TEST(Flurry, HugeDelaysAndSlopesStayDefined)
{
    // Attack samples beyond the int range saturate; a slope of 710 makes NaN
    // times, whose samples are 0: the attacks follow on consecutive samples.
    struct Case {
        std::string message;
        Model model;
    };
    Model far, steep;
    far.setflam(1, 1e9, 8, -3, 0.8f);
    steep.setflam(25, 100, 8, 710, 0.8f);
    const Case cases[] = {{"setflam 1 1e9 8 -3 0.8", far}, {"setflam 25 100 8 710 0.8", steep}};
    const int n = 4096;
    for (const Case &c : cases) {
        Rig rig(clicks(n, {{5, 1.0f}}), gate_on(n));
        rig.send(-1, c.message);
        const vt::Result r = rig.run();
        ASSERT_TRUE(r.ok()) << c.message << "\n" << r.report();
        Model model = c.model;
        EXPECT_EQ(attacks_of(r.array("out")), attacks_of(model.run(clicks(n, {{5, 1.0f}}), gate_on(n)))) << c.message;
    }
}
