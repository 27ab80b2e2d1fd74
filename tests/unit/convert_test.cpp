// Polar conversion: silent frames, the DC and Nyquist sign cases, the phase
// wrap at (float)pi, and frequencies read from stationary sines.
#include "convert.h"
#include "rdft.h"
#include "windows.h"

#include <gtest/gtest.h>

#include "float_bits.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <algorithm>
#include <vector>

namespace {

using vantorel::convert;

const float pi_f = from_bits(0x40490fdbu);  // (float)pi, 3.14159274

TEST(Convert, SilentFrameKeepsLastphase)
{
    const int n2 = 4;
    std::vector<float> spectrum(2 * n2, 0.0f);
    std::vector<float> frame(2 * (n2 + 1), -1.0f);
    std::vector<float> lastphase = {0.5f, -1.25f, 2.0f, 0.125f, -3.0f};
    const std::vector<float> before = lastphase;
    const float fundamental = 10.75f;
    convert(spectrum.data(), frame.data(), n2, lastphase.data(), fundamental, 3.0f);
    for (int i = 0; i <= n2; ++i) {
        EXPECT_EQ(frame[2 * i], 0.0f) << i;
        EXPECT_EQ(frame[2 * i + 1], i * fundamental) << i;
    }
    EXPECT_EQ(lastphase, before);

    // The next sounding frame measures against the phases from before the
    // silence: bin 2 at phase 0 (re > 0, im = 0) moved by 0 - 2.0 rad.
    spectrum[4] = 1.0f;
    convert(spectrum.data(), frame.data(), n2, lastphase.data(), fundamental, 3.0f);
    EXPECT_EQ(frame[4], 1.0f);
    EXPECT_FLOAT_EQ(frame[5], 2 * fundamental + (-2.0f) * 3.0f);
    EXPECT_EQ(lastphase[2], 0.0f);
    EXPECT_EQ(lastphase[1], -1.25f);
}

TEST(Convert, DcAndNyquistSigns)
{
    // Slot 0 is the DC bin and slot 1 the Nyquist bin, both real: a positive
    // value has phase 0, a negative one -(float)pi, whose change from 0 wraps up
    // to 0x40490fda. factor 1 and fundamental 100 make the frequency readable.
    struct Case {
        float dc, nyquist;
        uint32_t dc_phase, nyq_phase;  // lastphase bits afterwards
        float dc_freq, nyq_freq;
    };
    const float wrapped_up = from_bits(0x40490fdau);
    const Case cases[] = {
        {2.0f, 3.0f, 0x80000000u, 0x80000000u, 0.0f, 400.0f},
        {-2.0f, 3.0f, 0xc0490fdbu, 0x80000000u, wrapped_up, 400.0f},
        {2.0f, -3.0f, 0x80000000u, 0xc0490fdbu, 0.0f, 400.0f + wrapped_up},
        {-2.0f, -3.0f, 0xc0490fdbu, 0xc0490fdbu, wrapped_up, 400.0f + wrapped_up},
    };
    const int n2 = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dc);
        SCOPED_TRACE(c.nyquist);
        std::vector<float> spectrum(2 * n2, 0.0f);
        spectrum[0] = c.dc;
        spectrum[1] = c.nyquist;
        std::vector<float> frame(2 * (n2 + 1));
        std::vector<float> lastphase(n2 + 1, 0.0f);
        convert(spectrum.data(), frame.data(), n2, lastphase.data(), 100.0f, 1.0f);
        EXPECT_EQ(frame[0], std::fabs(c.dc));
        EXPECT_EQ(frame[1], c.dc_freq);
        EXPECT_EQ(bits(lastphase[0]), c.dc_phase);
        EXPECT_EQ(frame[2 * n2], std::fabs(c.nyquist));
        EXPECT_EQ(frame[2 * n2 + 1], c.nyq_freq);
        EXPECT_EQ(bits(lastphase[n2]), c.nyq_phase);
        // The bins between are silent.
        for (int i = 1; i < n2; ++i)
            EXPECT_EQ(frame[2 * i + 1], i * 100.0f);
    }
}

TEST(Convert, WrapBoundaryAtFloatPi)
{
    // Bin 1 with re = -1 and im = -0 or +0 has phase +(float)pi or -(float)pi.
    // With fundamental 0 and factor 1 the frequency slot is the wrapped change.
    struct Case {
        float im;
        float previous;
        uint32_t change;  // bits of the wrapped phase change
    };
    const float step = from_bits(0x40490fdbu) - from_bits(0x40490fdau);  // 2^-22
    const Case cases[] = {
        {-0.0f, 0.0f, 0xc0490fdau},   // +pi_f: above the limit, wrapped down
        {-0.0f, step, 0x40490fdau},   // the float below: not wrapped
        {+0.0f, 0.0f, 0x40490fdau},   // -pi_f: below -limit, wrapped up
        {+0.0f, -step, 0xc0490fdau},  // the float above -pi_f: not wrapped
        // A change of 2 (float)pi, wrapped by the turn 6.2831853072 as written
        // (2 pi in double would give 0x343bbd2e).
        {-0.0f, -pi_f, 0x343bb792u},
        {+0.0f, pi_f, 0xb43bb792u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        std::vector<float> spectrum = {0.0f, 0.0f, -1.0f, c.im, 0.0f, 0.0f, 0.0f, 0.0f};
        std::vector<float> frame(10);
        std::vector<float> lastphase(5, 0.0f);
        lastphase[1] = c.previous;
        convert(spectrum.data(), frame.data(), 4, lastphase.data(), 0.0f, 1.0f);
        EXPECT_EQ(frame[2], 1.0f);
        EXPECT_EQ(bits(frame[3]), c.change);
        EXPECT_EQ(bits(lastphase[1]), c.im == 0.0f && std::signbit(c.im) ? bits(pi_f) : bits(-pi_f));
    }
}

TEST(Convert, CorruptLastphaseStaysBounded)
{
    // A state never zeroed (huge or not a number) must not make the wrap spin:
    // the change still comes out within one half turn, or NaN for NaN.
    std::vector<float> spectrum = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (float previous : {1e30f, -1e30f, 3e38f, 100.0f, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(previous);
        std::vector<float> frame(10);
        std::vector<float> lastphase(5, 0.0f);
        lastphase[1] = previous;
        convert(spectrum.data(), frame.data(), 4, lastphase.data(), 0.0f, 1.0f);
        if (std::isfinite(previous)) {
            EXPECT_LE(std::fabs(frame[3]), 3.14159265358979);
        } else {
            EXPECT_TRUE(std::isnan(frame[3]));
        }
        EXPECT_EQ(lastphase[1], -from_bits(0x3f490fdbu));  // -(float)(pi/4)
    }
}

TEST(Convert, NegativeHalfSizeDoesNothing)
{
    std::vector<float> spectrum(8, 1.0f);
    std::vector<float> frame(10, 7.0f);
    std::vector<float> lastphase(5, 0.5f);
    convert(spectrum.data(), frame.data(), -1, lastphase.data(), 1.0f, 1.0f);
    for (float v : frame)
        EXPECT_EQ(v, 7.0f);
    for (float v : lastphase)
        EXPECT_EQ(v, 0.5f);
}

// A phase-vocoder analysis of a sine of `bins` bin spacings, framed as the
// callers do: Hann analysis window, rotating fold, forward rdft, convert.
// Returns the frames' (amplitude, frequency) of bin `bin`.
std::vector<std::pair<float, float>> analyse_sine(double bins, int bin, int frames)
{
    const int N = 1024;
    const int D = 256;
    const int R = 44100;
    const int n2 = N / 2;
    std::vector<float> H(N), A(N), S(N);
    vantorel::makehanning(H.data(), A.data(), S.data(), N, N, D, 0);
    std::vector<int> ip(2 * N);
    std::vector<float> w(2 * N);
    vantorel::init_rdft(N, ip.data(), w.data());
    std::vector<float> input(N), buffer(N), frame(N + 2), lastphase(n2 + 1, 0.0f);
    const float fundamental = static_cast<float>(R) / static_cast<float>(N);
    const float factor = static_cast<float>(R * 0.15915494309137826 / D);
    const double pi = 3.141592653589793;
    std::vector<std::pair<float, float>> out;
    for (int m = 0; m < frames; ++m) {
        // The input buffer holds samples m*D ... m*D + N - 1; the rotation is
        // the running count of input samples.
        for (int j = 0; j < N; ++j)
            input[j] = static_cast<float>(std::sin(2 * pi * bins * (m * D + j) / N));
        vantorel::fold(input.data(), A.data(), N, buffer.data(), N, m * D - N);
        vantorel::rdft(N, 1, buffer.data(), ip.data(), w.data());
        convert(buffer.data(), frame.data(), n2, lastphase.data(), fundamental, factor);
        out.emplace_back(frame[2 * bin], frame[2 * bin + 1]);
    }
    return out;
}

TEST(Convert, StationarySineAtBinCentre)
{
    // A unit sine at the centre of bin 10 reads amplitude 1 (the analysis window
    // sums to 2) and exactly its bin frequency from the second frame on.
    const int bin = 10;
    const float expected = bin * (44100.0f / 1024.0f);
    const auto frames = analyse_sine(bin, bin, 8);
    for (size_t m = 1; m < frames.size(); ++m) {
        SCOPED_TRACE(m);
        EXPECT_NEAR(frames[m].first, 1.0f, 1e-3);
        EXPECT_NEAR(frames[m].second, expected, 1e-3);
    }
}

TEST(Convert, StationarySineOffCentre)
{
    // A quarter bin above the centre of bin 40: the phase moves by pi/8 per
    // hop, which convert turns into the sine's own frequency.
    const double bins = 40.25;
    const float expected = static_cast<float>(bins * 44100.0 / 1024.0);
    const auto frames = analyse_sine(bins, 40, 8);
    for (size_t m = 1; m < frames.size(); ++m) {
        SCOPED_TRACE(m);
        EXPECT_NEAR(frames[m].second, expected, 1e-3);
    }
}


// The conversion one bin at a time with the C library's double hypot and
// atan2 and the wrap one turn at a time: the plain model every output bit of
// convert must match.
namespace reference {

float wrap(float d)
{
    if (!(std::fabs(d) <= 4 * 6.2831853072))
        d = static_cast<float>(std::remainder(static_cast<double>(d), 6.2831853072));
    while (d > 3.14159265358979)
        d = static_cast<float>(d - 6.2831853072);
    while (d < -3.14159265358979)
        d = static_cast<float>(d + 6.2831853072);
    return d;
}

void convert(const float* S, float* C, int N2, float* lastphase, float fundamental, float factor)
{
    for (int i = 0; i <= N2; ++i) {
        const float re = i == 0 ? S[0] : i == N2 ? S[1] : S[2 * i];
        const float im = i == 0 || i == N2 ? 0.0f : S[2 * i + 1];
        const float amp = static_cast<float>(std::hypot(static_cast<double>(re), static_cast<double>(im)));
        C[2 * i] = amp;
        if (amp == 0.0f) {
            C[2 * i + 1] = i * fundamental;
            continue;
        }
        const float phase = -static_cast<float>(std::atan2(static_cast<double>(im), static_cast<double>(re)));
        const float d = wrap(phase - lastphase[i]);
        lastphase[i] = phase;
        C[2 * i + 1] = i * fundamental + d * factor;
    }
}

}  // namespace reference

// Spectra drawn from one family of inputs, two floats per bin.
struct Family {
    const char* name;
    float (*draw)(std::mt19937& rng, int slot);
};

float uniform(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

float any_bits(std::mt19937& rng) { return from_bits(static_cast<uint32_t>(rng())); }

// A float with a random sign, a mantissa of `keep` bits and an exponent in
// [lo, hi] (biased, 1 ... 254 for normal floats).
float shaped(std::mt19937& rng, int keep, int lo, int hi)
{
    const uint32_t mantissa = static_cast<uint32_t>(rng()) & (0x7fffffu & ~((1u << (23 - keep)) - 1));
    const uint32_t exponent = static_cast<uint32_t>(std::uniform_int_distribution<int>(lo, hi)(rng));
    return from_bits((rng() & 0x80000000u) | exponent << 23 | mantissa);
}

float signed_(std::mt19937& rng, float v) { return rng() & 1 ? -v : v; }

const Family families[] = {
    {"noise", [](std::mt19937& rng, int) { return uniform(rng, -40.0f, 40.0f); }},
    {"arbitrary bit patterns", [](std::mt19937& rng, int) { return any_bits(rng); }},
    {"Pythagorean integers",
     [](std::mt19937& rng, int slot) {
         // Bin pairs (m^2 - n^2, 2mn) with hypotenuse m^2 + n^2, exact in float.
         static thread_local int m = 2, n = 1;
         if (slot % 2 == 0) {
             m = std::uniform_int_distribution<int>(2, 2000)(rng);
             n = std::uniform_int_distribution<int>(1, m - 1)(rng);
             return signed_(rng, static_cast<float>(m * m - n * n));
         }
         return signed_(rng, static_cast<float>(2 * m * n));
     }},
    {"wide exponents", [](std::mt19937& rng, int) { return shaped(rng, 23, 1, 254); }},
    {"few-bit mantissas",
     [](std::mt19937& rng, int) { return shaped(rng, std::uniform_int_distribution<int>(0, 3)(rng), 100, 160); }},
    {"zero in either part",
     [](std::mt19937& rng, int) {
         const uint32_t r = rng() % 4;
         return r == 0 ? 0.0f : r == 1 ? -0.0f : uniform(rng, -1.0f, 1.0f);
     }},
    {"tiny ratios",
     [](std::mt19937& rng, int slot) {
         static thread_local float re = 1.0f;
         if (slot % 2 == 0)
             return re = shaped(rng, 23, 60, 190);
         return signed_(rng, std::ldexp(re, -std::uniform_int_distribution<int>(20, 120)(rng)));
     }},
    {"equal magnitudes",
     [](std::mt19937& rng, int slot) {
         static thread_local float re = 1.0f;
         if (slot % 2 == 0)
             return re = shaped(rng, 23, 1, 254);
         return signed_(rng, re);
     }},
    {"not a number and infinities",
     [](std::mt19937& rng, int) {
         const float special[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN(), from_bits(0xffc00001u),
                                  std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min()};
         return rng() % 3 ? uniform(rng, -1.0f, 1.0f) : special[rng() % 6];
     }},
};

// Frames of 513 bins (and a few other sizes for the edges of the four-bin
// steps), the previous phases carried from frame to frame, every amplitude,
// frequency and phase compared bit for bit: 5.9 million bins.
void expect_library_bits(vantorel::simd kernel)
{
    const int sizes[] = {512, 0, 1, 2, 3, 4, 5, 7, 8, 9};
    std::mt19937 rng(20240611);
    long long bins = 0;
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        for (int N2 : sizes) {
            const int frames = N2 == 512 ? 1200 : 400;
            std::vector<float> spectrum(std::max(2, 2 * N2)), frame(2 * (N2 + 1)), expected(2 * (N2 + 1));
            std::vector<float> phases(N2 + 1, 0.0f), expected_phases(N2 + 1, 0.0f);
            for (int m = 0; m < frames; ++m) {
                for (size_t s = 0; s < spectrum.size(); ++s)
                    spectrum[s] = family.draw(rng, static_cast<int>(s));
                if (m == frames / 2) {
                    // A state never zeroed: the general wrap of large changes.
                    for (int i = 0; i <= N2; ++i)
                        phases[i] = expected_phases[i] = shaped(rng, 23, 100, 160);
                }
                vantorel::convert_with(spectrum.data(), frame.data(), N2, phases.data(), 44100.0f / 1024.0f, 87.7f,
                                       kernel);
                reference::convert(spectrum.data(), expected.data(), N2, expected_phases.data(), 44100.0f / 1024.0f,
                                   87.7f);
                for (int i = 0; i <= N2; ++i) {
                    ASSERT_EQ(bits(frame[2 * i]), bits(expected[2 * i])) << "amplitude, bin " << i << " frame " << m;
                    ASSERT_EQ(bits(frame[2 * i + 1]), bits(expected[2 * i + 1]))
                        << "frequency, bin " << i << " frame " << m << " re " << spectrum[2 * i] << " im "
                        << spectrum[2 * i + 1];
                    ASSERT_EQ(bits(phases[i]), bits(expected_phases[i])) << "phase, bin " << i << " frame " << m;
                }
                bins += N2 + 1;
            }
        }
    }
    EXPECT_GT(bins, 5000000);
}

TEST(Convert, PlainBuildGivesTheLibraryBits) { expect_library_bits(vantorel::simd::plain); }

TEST(Convert, WideBuildGivesTheLibraryBits)
{
    if (!vantorel::simd_wide_available())
        GTEST_SKIP() << "no AVX2 on this CPU: only the plain build runs";
    expect_library_bits(vantorel::simd::wide);
}

}  // namespace
