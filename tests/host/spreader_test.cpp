// spreader~ in the real host: one input panned around a ring of N outputs,
// checked against a plain model of the pair law.
#include "harness.h"
#include "sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

constexpr double half_pi = 1.57079632679489661923;

// One sample of every output of a ring of n for input x at pan q.
floats model(int n, float x, float q)
{
    // Outputs outside the active pair stay at 0, so at most two entries of the result are ever
    // loud.
    floats out(n, 0.0f);
    // A pan outside [0, 1) sends the whole input to output 0. NaN needs its own test because both
    // comparisons are false for it, and casting its floor to an int would be undefined.
    if (q < 0 || q >= 1 || std::isnan(q)) {
        out[0] = x;
        return out;
    }
    // The product is taken in double so that a float pan just below 1 stays below n and the index
    // never reaches n. With n = 8 and q = 0.0625, p is 0.5, a is 0 and theta is a quarter of pi,
    // so outputs 0 and 1 both get 0.707107 of x.
    const double p = static_cast<double>(q) * n;
    const double a = std::floor(p);
    const double theta = (p - a) * half_pi;
    out[static_cast<int>(a)] = static_cast<float>(std::cos(theta) * x);
    // The modulo closes the ring: at n = 8 and q = 0.99, p is 7.92, so output 7 gets cos(0.92 *
    // half_pi) = 0.125333 and output 0 gets the sine, 0.992115. The two indices differ only for n
    // of 2 or more.
    out[(static_cast<int>(a) + 1) % n] = static_cast<float>(x * std::sin(theta));
    return out;
}

}  // namespace

TEST(Spreader, PlacesAConstantInputOnTheRing)
{
    struct Case {
        const char *pan;
        std::vector<std::pair<int, float>> loud;  // outputs that are not 0, to the float printed
    };
    const Case cases[] = {
        {"0", {{0, 1.0f}}},
        {"0.125", {{1, 1.0f}}},
        {"0.0625", {{0, 0.707107f}, {1, 0.707107f}}},
        {"0.99", {{7, 0.125333f}, {0, 0.992115f}}},
        {"0.5", {{4, 1.0f}}},
        {"1", {{0, 1.0f}}},
        {"-0.5", {{0, 1.0f}}},
        {"nan", {{0, 1.0f}}},
    };
    for (int block : {64, 16384}) {
        for (bool lone : {true, false}) {
            for (const Case &c : cases) {
                const std::string what = std::string("pan ") + c.pan + ", block " + std::to_string(block) +
                                         (lone ? ", lone sources" : "");
                vt::Patch p;
                p.block_size = block;
                const int s = p.obj("spreader~ 8");
                p.connect(vt::constant(p, "1", lone), 0, s, 0);
                p.connect(vt::constant(p, c.pan, lone), 0, s, 1);
                for (int m = 0; m < 8; ++m)
                    p.record(s, m, "out" + std::to_string(m), block);
                const vt::Result r = vt::run(p, vt::ticks_for(p, block));
                ASSERT_TRUE(r.ok()) << what << r.report();
                // Pans of 1, -0.5 and nan must also leave the console empty.
                EXPECT_EQ(r.lines(), lines{}) << what;
                const float q = std::string(c.pan) == "nan" ? NAN : std::stof(c.pan);
                // Input and pan are constant, so one model sample stands for the whole block.
                const floats expected = model(8, 1.0f, q);
                for (int m = 0; m < 8; ++m) {
                    // The object must match the model bit for bit, at every sample of the block.
                    ASSERT_EQ(r.array("out" + std::to_string(m)), floats(block, expected[m])) << what << ", out " << m;
                    float printed = 0.0f;
                    for (auto [o, v] : c.loud)
                        if (o == m)
                            printed = v;
                    // The hand-listed values tie the model itself down; the tolerance covers their
                    // rounding to six decimals.
                    EXPECT_NEAR(expected[m], printed, 5e-7f) << what << ", out " << m;
                }
            }
        }
    }
}

TEST(Spreader, FollowsThePanSampleBySample)
{
    // A changing input under pans that sweep -0.25 ... 1.25, hold still for
    // runs of samples (a held pan keeps its gains) and jump out of range
    // between equal pans.
    const int samples = 512;
    floats input(samples), pan(samples);
    for (int i = 0; i < samples; ++i) {
        // The input differs from one sample to the next (-2, 1, 1.5, -8, ...), so an output that
        // lags or repeats a sample shows up.
        input[i] = static_cast<float>(i + 1) * (i % 3 ? 0.5f : -2.0f);
        // From sample 256 on, the pan holds a multiple of 1/8 for 16 samples, broken by 1.5 at
        // each multiple of 5: samples 256 to 259 are 0.875, 260 is 1.5, 261 is 0.875 again.
        pan[i] = i < 256 ? -0.25f + 1.5f * i / 256 : (i % 5 == 0 ? 1.5f : static_cast<float>((i / 16) % 9) / 8);
    }
    for (int n : {2, 3, 8}) {
        vt::Patch p;
        const int s = p.obj("spreader~ " + std::to_string(n));
        p.connect(p.signal(input), 0, s, 0);
        p.connect(p.signal(pan), 0, s, 1);
        for (int m = 0; m < n; ++m)
            p.record(s, m, "out" + std::to_string(m), samples);
        const vt::Result r = vt::run(p, vt::ticks_for(p, samples));
        ASSERT_TRUE(r.ok()) << r.report();
        for (int i = 0; i < samples; ++i) {
            // The model keeps no state between samples, so gains the object carries over from an
            // earlier pan must equal freshly computed ones.
            const floats expected = model(n, input[i], pan[i]);
            for (int m = 0; m < n; ++m) {
                ASSERT_EQ(r.array("out" + std::to_string(m))[i], expected[m])
                    << "ring " << n << ", sample " << i << ", out " << m;
            }
        }
    }
}

TEST(Spreader, OutputCountsOutsideTheRangeGiveTheLargestRing)
{
    struct Case {
        const char *args;
        const char *shown;  // the count in the error line; null: no error, `outlets` outputs
        int outlets;
    };
    // A fractional count is truncated (3.9 gives 3 outputs), a missing one is reported as 0, and
    // 1e+30 is reported as the largest int.
    const Case cases[] = {
        {"", "0", 1024},       {"1", "1", 1024},     {"-5", "-5", 1024}, {"1025", "1025", 1024},
        {"1e+30", "2147483647", 1024}, {"2", nullptr, 2}, {"1024", nullptr, 1024}, {"3.9", nullptr, 3},
    };
    for (const Case &c : cases) {
        const std::string object = std::string("spreader~") + (*c.args ? " " : "") + c.args;
        vt::Patch p;
        const int s = p.obj(object);
        p.connect(vt::constant(p, "1", true), 0, s, 0);
        // Half way from the last output to the first.
        const float last = static_cast<float>((c.outlets - 0.5) / c.outlets);
        char text[32];
        // Nine significant digits are enough to bring a float back unchanged, so the pan written
        // as text can be compared exactly with the model's.
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(last));
        p.connect(vt::constant(p, text, true), 0, s, 1);
        // Loud last and first outputs pin the ring size: for 1024 outputs the pan is 1023.5 /
        // 1024, which on a ring of 1025 would leave output 1023 silent.
        p.record(s, c.outlets - 1, "last", 64);
        p.record(s, 0, "first", 64);
        // On a ring of 2, output 1 is already recorded as the last one.
        if (c.outlets > 2)
            p.record(s, 1, "second", 64);
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << object << r.report();
        if (c.shown) {
            // The whole console is compared, so the error must appear exactly once and alone.
            EXPECT_EQ(r.lines(), lines{std::string("error: spreader~: output count ") + c.shown +
                                       " exceeded range limits of 2 to 1024"})
                << object;
        } else {
            EXPECT_EQ(r.lines(), lines{}) << object;
        }
        const floats expected = model(c.outlets, 1.0f, last);
        EXPECT_EQ(r.array("last"), floats(64, expected[c.outlets - 1])) << object;
        EXPECT_EQ(r.array("first"), floats(64, expected[0])) << object;
        EXPECT_NEAR(expected[0], 0.707107f, 1e-6f) << object;
        if (c.outlets > 2) {
            EXPECT_EQ(r.array("second"), floats(64, 0.0f)) << object;
        }
    }
}
