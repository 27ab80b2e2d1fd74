// Overlap-add FFT convolution: sizes and their limits, accuracy against a
// double-precision direct convolution, strided host-style arrays, short and
// shared destinations; the spike count and noise curve of the synthetic impulses.
#include "convolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace vantorel;

// A host-style array: each float followed by a sentinel word that nothing may touch.
struct Words {
    static constexpr float sentinel = -777.0f;
    std::vector<float> data;
    // Three values become six words, v0, -777, v1, -777, v2, -777: frames sit at even indices and
    // sentinels at odd ones. An empty vector gives an empty array.
    explicit Words(const std::vector<float> &values) : data(2 * values.size(), sentinel)
    {
        for (size_t i = 0; i < values.size(); ++i)
            data[2 * i] = values[i];
    }
    // The view points into `data` with a stride of 2 words, so it holds only while this object
    // lives and `data` is not resized.
    t_strided view() { return {data.data(), 2}; }
    std::vector<float> values() const
    {
        std::vector<float> v(data.size() / 2);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = data[2 * i];
        return v;
    }
    // Exact comparison is right here: the sentinel is stored and never computed with, so any
    // difference means that a write hit an odd word.
    bool sentinels_kept() const
    {
        for (size_t i = 1; i < data.size(); i += 2)
            if (data[i] != sentinel)
                return false;
        return true;
    }
};

// A fixed seed repeats the same values on every run with the same standard library, so a failing
// case can be reproduced.
std::vector<float> random_values(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float &x : v)
        x = dist(rng);
    return v;
}

// Prepares and runs one convolution into `destination` (its length as given).
// Returns the frames written, or -1 when the impulse spectrum is all zero.
int convolve(const std::vector<float> &source, const std::vector<float> &impulse, Words &destination,
             Words *shared_source = nullptr)
{
    // The segment chosen here must go unchanged to allocate, prepare and run, since the buffers
    // are sized for it.
    const t_convolution_sizes sizes =
        convolution_sizes(static_cast<long long>(source.size()), static_cast<long long>(impulse.size()));
    EXPECT_TRUE(sizes.fits);
    t_convolution_memory memory{};
    EXPECT_EQ(convolution_allocate(memory, sizes.segment), 0);
    Words imp(impulse);
    Words src(source);
    // Stays -1 when prepare refuses the impulse. The run is then skipped and the destination keeps
    // its contents.
    int written = -1;
    if (convolution_prepare(memory, sizes.segment, imp.view(), static_cast<int>(impulse.size()))) {
        // A shared source replaces only the storage. The frame count below still comes from
        // `source`, so the shared array may be longer, such as 256 frames of which 100 are input.
        Words &from = shared_source ? *shared_source : src;
        written = convolution_run(memory, sizes.segment, from.view(), static_cast<int>(source.size()),
                                  destination.view(), static_cast<int>(destination.data.size() / 2));
    }
    // Reached whether or not prepare succeeded, so the memory is given back on both paths.
    convolution_release(memory);
    EXPECT_TRUE(imp.sentinels_kept());
    EXPECT_TRUE(destination.sentinels_kept());
    return written;
}

// Schoolbook convolution of full length S + K - 1. Neither input may be empty: for two empty ones
// the unsigned length would wrap. A product of two floats is exact in double (24 + 24 bits fit in
// 53), so only the sums round.
std::vector<double> direct(const std::vector<float> &x, const std::vector<float> &h)
{
    std::vector<double> y(x.size() + h.size() - 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = 0; j < h.size(); ++j)
            y[i + j] += static_cast<double>(x[i]) * static_cast<double>(h[j]);
    return y;
}

// Gives 0 for an empty or all-zero vector, so a caller that divides by the peak needs at least one
// nonzero value.
template <class T>
double peak_of(const std::vector<T> &v)
{
    double p = 0.0;
    for (T x : v)
        p = std::max(p, std::fabs(static_cast<double>(x)));
    return p;
}

}  // namespace

TEST(ConvolutionSizes, PowersOfTwoAndLimits)
{
    struct Case {
        long long S, K;
        int segment, length;
        bool fits;
    };
    const long long max_h = convolution_max_segment;
    const long long max_l = convolution_max_length;
    // The segment is K rounded up to a power of two, at least 2; the length is S + K rounded up
    // the same way. For 1000 and 300 that is 512, and 1300 becomes 2048. Negative counts give the
    // same sizes as zero. A pair that does not fit has length 0 but still reports a segment.
    const Case cases[] = {
        {4, 2, 2, 8, true},
        {3, 5, 8, 8, true},
        {0, 0, 2, 2, true},
        {1, 1, 2, 2, true},
        {1000, 300, 512, 2048, true},
        {-5, -1, 2, 2, true},
        {441000, 4410, 8192, 524288, true},
        {441000, 44100, 65536, 524288, true},
        // The longest impulse, and the longest destination.
        {1, max_h, static_cast<int>(max_h), static_cast<int>(max_h * 2), true},
        {max_l - max_h, max_h, static_cast<int>(max_h), static_cast<int>(max_l), true},
        // An impulse longer than the longest segment cannot be convolved.
        {1, max_h + 1, static_cast<int>(max_h), 0, false},
        // S + K beyond the largest power of two in an int.
        {max_l - max_h + 1, max_h, static_cast<int>(max_h), 0, false},
        {INT_MAX, 2, 2, 0, false},
        {INT_MAX, INT_MAX, static_cast<int>(max_h), 0, false},
    };
    for (const Case &c : cases) {
        const t_convolution_sizes s = convolution_sizes(c.S, c.K);
        EXPECT_EQ(s.segment, c.segment) << c.S << " " << c.K;
        EXPECT_EQ(s.points, 2 * c.segment) << c.S << " " << c.K;
        EXPECT_EQ(s.length, c.length) << c.S << " " << c.K;
        EXPECT_EQ(s.fits, c.fits) << c.S << " " << c.K;
        // The segment depends on K alone, so it must agree even in the rows that do not fit.
        EXPECT_EQ(convolution_segment(c.K), c.segment);
    }
}

TEST(ConvolutionSizes, MemoryIs28BytesPerSegmentFramePlus16)
{
    for (int h : {2, 4, 1024, 8192, 1 << 26}) {
        EXPECT_EQ(convolution_bytes(h), 28LL * h + 16) << h;
    }
    t_convolution_memory memory{};
    ASSERT_EQ(convolution_allocate(memory, 4), 0);
    // Indices 0 to 9 are 2h + 2 floats for h = 4, read here before anything has been prepared.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(memory.work[i] + memory.impulse_spectrum[i], 0.0f);
    convolution_release(memory);
    EXPECT_EQ(memory.work, nullptr);
    EXPECT_EQ(memory.ip, nullptr);
    convolution_release(memory);  // twice is harmless
}

// Both results normalised to a peak of 1. The working memory is exactly
// what convolution_allocate gives (tables of N/2 entries): ASan reports any
// access beyond it, at every transform size from 4 to 8192.
TEST(Convolution, MatchesADirectConvolution)
{
    struct Case {
        int S, K;
    };
    // K sets the segment: 1 and 2 give 2, 3 gives 4, 9 gives 16. In {5, 64} and {3000, 4096} the
    // source is shorter than one segment; in {20000, 17} it fills exactly 625 segments of 32.
    for (const Case c : {Case{1000, 300}, Case{1, 1}, Case{2, 2}, Case{7, 3}, Case{100, 9}, Case{5, 64},
                         Case{3000, 4096}, Case{20000, 17}}) {
        const std::vector<float> x = random_values(c.S, 1u + c.S);
        const std::vector<float> h = random_values(c.K, 2u + c.K);
        const t_convolution_sizes sizes = convolution_sizes(c.S, c.K);
        Words out(std::vector<float>(sizes.length, 0.0f));
        const int written = convolve(x, h, out);
        const std::vector<double> want = direct(x, h);
        ASSERT_GE(written, static_cast<int>(want.size())) << c.S << " " << c.K;
        const std::vector<float> got = out.values();
        // The run applies a gain that depends on the impulse and that `direct` lacks, so each
        // result is divided by its own peak before they are compared.
        const double scale_got = peak_of(got), scale_want = peak_of(want);
        double error = 0.0;
        for (size_t i = 0; i < got.size(); ++i) {
            // Frames past S + K - 1 must be silent. For 1000 and 300 these are frames 1299 to
            // 2047.
            const double w = i < want.size() ? want[i] / scale_want : 0.0;
            error = std::max(error, std::fabs(got[i] / scale_got - w));
        }
        EXPECT_LE(error, 1e-4) << c.S << " " << c.K;
    }
}

TEST(Convolution, UnitImpulseGivesTheScaledImpulseAndWritesThePasses)
{
    // The fill of 5 tells frames that were written as 0 from frames that were never touched.
    Words out(std::vector<float>(8, 5.0f));
    // Four source frames make two segments of 2, and one more pass brings out the last overlap: 3
    // * 2 = 6 frames.
    EXPECT_EQ(convolve({1, 0, 0, 0}, {0.5f, 0.25f}, out), 6);  // three passes of H = 2
    // N/2 = 2 times the impulse, divided by its largest bin magnitude 0.75; frames 6 and 7 keep theirs.
    const std::vector<float> got = out.values();
    EXPECT_NEAR(got[0], 2 * 0.5 / 0.75, 1e-6);
    EXPECT_NEAR(got[1], 2 * 0.25 / 0.75, 1e-6);
    // Exact zeros can be demanded because rounding residue below 1e-6 is flushed.
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(got[i], 0.0f) << i;
    EXPECT_EQ(got[6], 5.0f);
    EXPECT_EQ(got[7], 5.0f);
}

TEST(Convolution, AShortDestinationGetsTheFirstFrames)
{
    const std::vector<float> x = random_values(50, 7), h = random_values(10, 8);
    Words full(std::vector<float>(64, 0.0f));
    convolve(x, h, full);
    // K = 10 gives segments of 16, so 15, 16, 17 and 33 fall on and around pass edges; 59 is the
    // full S + K - 1 and 0 an empty destination.
    for (int d : {0, 1, 15, 16, 17, 33, 59}) {
        Words part(std::vector<float>(d, 0.0f));
        EXPECT_EQ(convolve(x, h, part), d);
        const std::vector<float> got = part.values(), all = full.values();
        // Equality is exact: cutting the destination short must not change the scale or the
        // rounding of the frames that remain.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << d;
    }
}

TEST(Convolution, TheSourceMayBeTheDestination)
{
    const std::vector<float> x = random_values(100, 9), h = random_values(30, 10);
    Words apart(std::vector<float>(256, 0.0f));
    convolve(x, h, apart);
    std::vector<float> grown = x;
    grown.resize(256, 0.0f);
    Words same(grown);
    // Each part of the source must be read before the output overwrites it. Here `x` supplies only
    // the count of 100 frames; the samples come from `same`.
    convolve(x, h, same, &same);
    EXPECT_EQ(same.values(), apart.values());
}

TEST(Convolution, AllZeroImpulseAndTinyResults)
{
    Words out(std::vector<float>(8, 3.0f));
    // An all-zero spectrum has no largest bin to divide by, hence -1 and an untouched destination.
    EXPECT_EQ(convolve({1, 2, 3}, {0, 0, 0}, out), -1);
    EXPECT_EQ(out.values(), std::vector<float>(8, 3.0f));
    // Every value of magnitude below 1e-6 is flushed to exactly 0.
    Words tiny(std::vector<float>(8, 3.0f));
    // The largest output would be 2 * 0.5e-9 / 0.75, about 1.3e-9, so all six written frames flush
    // to 0 while frames 6 and 7 keep their 3.
    convolve({1e-9f, 0, 0, 0}, {0.5f, 0.25f}, tiny);
    EXPECT_EQ(tiny.values(), (std::vector<float>{0, 0, 0, 0, 0, 0, 3, 3}));
}

TEST(SyntheticImpulses, SpikeCountIsCappedAtSixteenPerFrame)
{
    struct Case {
        double per_second;
        float seconds;
        int frames;
        long long want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The count is rate times seconds, cut to a whole number and held between 0 and 16 * frames: 3
    // * 0.5 = 1.5 gives 1, and 44100 frames cap at 705600. NaN gives 0, infinity the cap.
    for (const Case c : {Case{100, 1.0f, 1000, 100}, Case{99.9, 1.0f, 1000, 99}, Case{0, 1.0f, 1000, 0},
                         Case{-5, 1.0f, 1000, 0}, Case{nan, 1.0f, 1000, 0}, Case{-inf, 1.0f, 1000, 0},
                         Case{16000, 1.0f, 1000, 16000}, Case{16001, 1.0f, 1000, 16000},
                         Case{1e9, 1.0f, 1000, 16000}, Case{1e12, 1.0f, 1000, 16000}, Case{inf, 1.0f, 1000, 16000},
                         Case{1e12, 0.5f, 44100, 705600}, Case{3, 0.5f, 44100, 1}, Case{5, 0.0f, 0, 0}}) {
        EXPECT_EQ(spike_count(c.per_second, c.seconds, c.frames), c.want) << c.per_second << " " << c.frames;
    }
}

TEST(SyntheticImpulses, NoiseCurveStaysWhereTheEnvelopeIsNormal)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float k, want;
    };
    // Magnitudes below 0.001 and NaN become +0.001, even from -0.0009, because a curve of 0 would
    // make the divisor 1 - exp(k) below zero. Large negative curves pass unchanged, since exp(k)
    // then just vanishes.
    for (const Case c : {Case{0.0f, 0.001f}, Case{0.0009f, 0.001f}, Case{-0.0009f, 0.001f}, Case{nan, 0.001f},
                         Case{0.001f, 0.001f}, Case{-0.001f, -0.001f}, Case{5.0f, 5.0f}, Case{-2000.0f, -2000.0f},
                         Case{87.0f, 87.0f}, Case{noise_max_curve, noise_max_curve}, Case{88.0f, noise_max_curve},
                         Case{2000.0f, noise_max_curve}, Case{inf, noise_max_curve}}) {
        EXPECT_EQ(noise_curve(c.k), c.want) << c.k;
    }
    // At the cap the envelope's offset is the smallest normal float or above; one step further it is not.
    auto offset = [](float k) {
        return static_cast<float>(static_cast<double>(-0.999f) / (1.0 - std::exp(static_cast<double>(k))));
    };
    EXPECT_GE(std::fabs(offset(noise_max_curve)), FLT_MIN);
    EXPECT_LT(std::fabs(offset(std::nextafter(noise_max_curve, 100.0f))), FLT_MIN);
    // And the growth factor stays finite on the shortest impulse (20 frames).
    EXPECT_TRUE(std::isfinite(static_cast<float>(std::exp(static_cast<double>(noise_max_curve / 19.0f)))));
}
