// debias~ in the real host: the fixed cascade against a single-precision
// model of its three sections, the response at three frequencies, the decay
// of its state to exactly 0, and its recovery from an infinite input sample.
#include "harness.h"
#include "nonfinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

constexpr double pi = 3.14159265358979323846;
constexpr int rate = 44100;

int ticks_for(int samples) { return (samples + 63) / 64; }

// The cascade in single precision, each section
//   w = v + ((b2 x2 + b1 x1) - (a2 y2 + a1 y1))
// and the gain after the last; at the end of each 64-sample block a state
// below 1e-20 becomes 0 and a section that is not finite starts from 0.
struct Cascade {
    static constexpr float b1[3] = {-1.9999995f, -1.9999996f, -2.0f};
    static constexpr float a1[3] = {-1.9997407f, -1.9988353f, -1.9959219f};
    static constexpr float a2[3] = {0.9997425f, 0.99883795f, 0.99592775f};
    float x1[3] = {}, x2[3] = {}, y1[3] = {}, y2[3] = {};

    float step(float v)
    {
        for (int j = 0; j < 3; ++j) {
            const float w = v + ((1.0f * x2[j] + b1[j] * x1[j]) - (a2[j] * y2[j] + a1[j] * y1[j]));
            x2[j] = x1[j];
            x1[j] = v;
            y2[j] = y1[j];
            y1[j] = w;
            v = w;
        }
        return v * 0.9972533f;
    }
    void end_of_block()
    {
        for (int j = 0; j < 3; ++j) {
            float *s[] = {&x1[j], &x2[j], &y1[j], &y2[j]};
            bool finite = true;
            for (float *v : s)
                finite = finite && std::isfinite(*v);
            for (float *v : s)
                *v = !finite || std::fabs(*v) < 1e-20f ? 0.0f : *v;
        }
    }
    floats run(const floats &in)
    {
        floats out(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            out[i] = step(in[i]);
            if (i % 64 == 63)
                end_of_block();
        }
        return out;
    }
};

// What the host's recorder keeps of a sample: it stores 0 for magnitudes
// below 2^-63 or from 2^65 up (and for infinities and NaN).
float recorded(float v)
{
    const float m = std::fabs(v);
    return m < 0x1p-63f || !(m < 0x1p65f) ? 0.0f : v;
}

// Runs [debias~] on `input`, recording as many samples.
vt::Result filtered(const floats &input)
{
    vt::Patch p;
    const int d = p.obj("debias~");
    p.connect(vt::nonfinite_signal(p, input), 0, d, 0);
    p.record(d, 0, "out", static_cast<int>(input.size()));
    return vt::run(p, ticks_for(static_cast<int>(input.size())));
}

floats sine(double hz, int n)
{
    floats v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<float>(std::sin(2.0 * pi * hz * i / rate));
    return v;
}

double rms(const floats &v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace

TEST(Debias, ImpulseAndStepFollowTheCascade)
{
    // An impulse, then after 1 s a constant 1.0 for 2 s: the impulse response,
    // and the step settling (the single-precision grouping leaves about 3e-4
    // of the DC, not 0).
    const int n = 3 * rate;
    floats input(n, 0.0f);
    input[0] = 1.0f;
    for (int i = rate; i < n; ++i)
        input[i] = 1.0f;
    const vt::Result r = filtered(input);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{});
    const floats &out = r.array("out");
    const floats model = Cascade().run(input);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(out[i], recorded(model[i])) << i;
    EXPECT_NEAR(out[0], 0.9972533, 1e-7);
    EXPECT_NEAR(out[1], -0.00548616, 1e-8);
    EXPECT_NEAR(out[2], -0.00547142, 1e-8);
    EXPECT_NEAR(out[rate], 0.9972533, 1e-3);
    for (int i = n - 64; i < n; ++i)
        ASSERT_LT(std::fabs(out[i]), 1e-3) << i;
}

TEST(Debias, SinesPassWithTheirGains)
{
    // Unit sines for 2 s; the RMS gain over the second second: 1.00002 at
    // 1000 Hz, 1.0047 at 50 Hz, 0.9886 at 20 Hz. (At 50 Hz the phase shift
    // makes the in-phase part alone 0.71: the RMS is what is compared.)
    struct Case {
        double hz;
        double gain;
        double tolerance;  // at 20 Hz the start's transient has not quite died after 1 s
    };
    const Case cases[] = {{1000, 1.00002, 1e-4}, {50, 1.0047, 1e-4}, {20, 0.9886, 5e-4}};
    const int n = 2 * rate;
    vt::Patch p;
    std::vector<floats> inputs;
    for (size_t k = 0; k < std::size(cases); ++k) {
        inputs.push_back(sine(cases[k].hz, n));
        const int d = p.obj("debias~ unused");
        p.connect(p.signal(inputs.back()), 0, d, 0);
        p.record(d, 0, "out" + std::to_string(k), n);
    }
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    for (size_t k = 0; k < std::size(cases); ++k) {
        const floats &out = r.array("out" + std::to_string(k));
        const floats model = Cascade().run(inputs[k]);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(out[i], recorded(model[i])) << cases[k].hz << " Hz, sample " << i;
        const double gain = rms(out, rate, n) / rms(inputs[k], rate, n);
        EXPECT_NEAR(gain, cases[k].gain, cases[k].tolerance) << cases[k].hz << " Hz";
    }
}

TEST(Debias, StateDecaysToExactlyZero)
{
    // After an impulse every state falls below 1e-20 and is set to 0: the
    // output becomes exactly 0 within 10 s, long before it would reach the
    // smallest normal float. The recorder drops magnitudes below 2^-63, so
    // the tail is recorded 1e20 times larger as well.
    const int n = 10 * rate;
    floats input(n, 0.0f);
    input[0] = 1.0f;
    vt::Patch p;
    const int d = p.obj("debias~");
    const int louder = p.obj("*~ 1e20");
    p.connect(p.signal(input), 0, d, 0);
    p.connect(d, 0, louder, 0);
    p.record(d, 0, "out", n);
    p.record(louder, 0, "louder", n);
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    const floats &tail = r.array("louder");
    const floats model = Cascade().run(input);
    int first_zero = n;
    while (first_zero > 0 && model[first_zero - 1] == 0.0f)
        --first_zero;
    ASSERT_LT(first_zero, n - rate);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(out[i], recorded(model[i])) << i;
        ASSERT_EQ(tail[i], recorded(model[i] * 1e20f)) << i;
    }
    EXPECT_NE(tail[first_zero - 1], 0.0f);
}

TEST(Debias, InfiniteSampleClearsAtTheBlockEnd)
{
    // 0.5 throughout, one infinite sample in the first block: that block's
    // rest is not finite (the recorder stores it as 0), then the cascade
    // starts again from 0 and settles as a fresh step.
    const int n = 2 * rate;
    floats input(n, 0.5f);
    input[10] = std::numeric_limits<float>::infinity();
    const vt::Result r = filtered(input);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &out = r.array("out");
    Cascade before;
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(out[i], before.step(0.5f)) << i;
    const floats fresh = Cascade().run(floats(input.begin() + 64, input.end()));
    for (int i = 64; i < n; ++i)
        ASSERT_EQ(out[i], recorded(fresh[i - 64])) << i;
    EXPECT_NEAR(out[64], 0.5 * 0.9972533, 1e-6);
    for (int i = n - 64; i < n; ++i)
        ASSERT_LT(std::fabs(out[i]), 1e-3) << i;
}
