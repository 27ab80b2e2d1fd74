// Biquad sections: the transposed direct form against the difference
// equation, and the Butterworth designs' responses.
#include "biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using vantorel::biquad;
using vantorel::biquad_gain;

// The frequency in (lo, hi) where the gain crosses 1/sqrt(2), by bisection;
// `rising` when the gain grows with the frequency there.
double half_power(const biquad &c, double lo, double hi, double sr, bool rising)
{
    // The count is fixed, so no tolerance is needed: 200 halvings shrink any bracket used here
    // below the spacing of doubles, after which further passes change nothing. The bracket must
    // hold exactly one crossing.
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        const bool below = biquad_gain(c, mid, sr) < std::sqrt(0.5);
        // The crossing lies above mid when the gain is too low on a rising slope, or still high
        // enough on a falling one; both cases raise lo.
        if (below == rising)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

}  // namespace

TEST(Biquad, StepIsTheDifferenceEquation)
{
    const biquad c = vantorel::butterworth_bandpass(700.0, 90.0, 8000.0);
    vantorel::biquad_state s{};
    std::vector<double> x(300), y(300);
    // The sine keeps the section driven throughout, and the extra 3.0 at sample 5 adds a sudden
    // jump.
    for (int n = 0; n < 300; ++n)
        x[n] = std::sin(0.37 * n) + (n == 5 ? 3.0 : 0.0);
    for (int n = 0; n < 300; ++n) {
        // Samples before the first count as zero, which matches the zeroed state s.
        const double x1 = n > 0 ? x[n - 1] : 0.0, x2 = n > 1 ? x[n - 2] : 0.0;
        const double y1 = n > 0 ? y[n - 1] : 0.0, y2 = n > 1 ? y[n - 2] : 0.0;
        y[n] = c.b0 * x[n] + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        // biquad_step carries its history in s, so it must run once per sample, in order.
        ASSERT_NEAR(vantorel::biquad_step(c, s, x[n]), y[n], 1e-12) << n;
    }
}

TEST(Biquad, ButterworthLowAndHighPass)
{
    for (double sr : {8000.0, 44100.0, 96000.0})
        for (double f : {50.0, 1000.0, 3000.0}) {
            const biquad low = vantorel::butterworth_lowpass(f, sr);
            const biquad high = vantorel::butterworth_highpass(f, sr);
            EXPECT_NEAR(biquad_gain(low, 0.0, sr), 1.0, 1e-9);
            EXPECT_NEAR(biquad_gain(low, sr / 2, sr), 0.0, 1e-9);
            EXPECT_NEAR(biquad_gain(low, f, sr), std::sqrt(0.5), 1e-9) << f << " at " << sr;
            EXPECT_NEAR(biquad_gain(high, 0.0, sr), 0.0, 1e-9);
            EXPECT_NEAR(biquad_gain(high, sr / 2, sr), 1.0, 1e-9);
            EXPECT_NEAR(biquad_gain(high, f, sr), std::sqrt(0.5), 1e-9) << f << " at " << sr;
            // Maximally flat: no gain above 1 anywhere.
            for (int i = 0; i <= 100; ++i) {
                // The sweep runs from 0 to sr / 2 in 101 points, 40 Hz apart at 8000. The slack
                // absorbs rounding where the gain is 1 itself.
                EXPECT_LE(biquad_gain(low, i * sr / 200, sr), 1.0 + 1e-9);
                EXPECT_LE(biquad_gain(high, i * sr / 200, sr), 1.0 + 1e-9);
            }
        }
}

TEST(Biquad, ButterworthBandPassPeaksAtItsCentreWithItsBandwidth)
{
    struct Case {
        double f, bandwidth, sr;
    };
    for (const Case c : {Case{1000, 100, 44100}, Case{300, 200, 44100}, Case{5000, 2000, 44100},
                         Case{10000, 8000, 44100}, Case{700, 35, 8000}}) {
        const biquad q = vantorel::butterworth_bandpass(c.f, c.bandwidth, c.sr);
        EXPECT_NEAR(biquad_gain(q, c.f, c.sr), 1.0, 1e-9);
        EXPECT_NEAR(biquad_gain(q, 0.0, c.sr), 0.0, 1e-9);
        EXPECT_NEAR(biquad_gain(q, c.sr / 2, c.sr), 0.0, 1e-9);
        // The gain climbs from 0 at DC to 1 at the centre, then falls to 0 at sr / 2, so the
        // centre splits the range into one bracket per edge.
        const double low = half_power(q, 1e-9, c.f, c.sr, true);
        const double high = half_power(q, c.f, c.sr / 2, c.sr, false);
        // Only the distance between the edges is checked, not their placement around the centre.
        EXPECT_NEAR(high - low, c.bandwidth, 1e-6) << c.f;
    }
}

TEST(Biquad, FrequenciesAreClampedInsideTheBand)
{
    const double sr = 1000.0;
    EXPECT_EQ(vantorel::biquad_clamp_frequency(3000.0, sr), 499.0);
    EXPECT_EQ(vantorel::biquad_clamp_frequency(-5.0, sr), 1e-3);
    // NaN has to land on the lower limit, just as a negative frequency does.
    EXPECT_EQ(vantorel::biquad_clamp_frequency(std::nan(""), sr), 1e-3);
    EXPECT_EQ(vantorel::biquad_clamp_frequency(250.0, sr), 250.0);
    // A design above the band is still a stable section (poles inside the unit circle).
    for (const biquad &c : {vantorel::butterworth_lowpass(3000.0, sr), vantorel::butterworth_highpass(3000.0, sr),
                            vantorel::butterworth_bandpass(3000.0, 9000.0, sr)}) {
        // With a1 and a2 subtracted in the recursion, the poles are the roots of z^2 + a1 z + a2.
        // Both lie inside the unit circle exactly when these two conditions hold: a1 = 0, a2 = 0.5
        // gives radius 0.707 and passes.
        EXPECT_LT(std::fabs(c.a2), 1.0);
        EXPECT_LT(std::fabs(c.a1), 1.0 + c.a2);
    }
}
