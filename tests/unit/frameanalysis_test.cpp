// The onset analysis kernels: the partial selection of the five strongest
// bins against the full exchange sort, the weighted frequency change, the
// band change, the streaming frame analysis against the same frames made
// directly, and the sum of squares.
#include "frameanalysis.h"

#include "convert.h"
#include "rdft.h"
#include "windows.h"

#include <gtest/gtest.h>

#include "fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using floats = std::vector<float>;
using namespace vantorel;
using vt::bits;

// The full exchange sort of bins 1 ... top - 1 (largest amplitude first, the
// earlier of equal amplitudes ahead); the first five frequencies, 0 beyond.
floats full_sort(const floats &frame, int top)
{
    // `top` is exclusive and bin 0 never takes part, so top 6 gives n = 5. Top 0 gives n = -1,
    // which is why the vector sizes are clamped.
    const int n = top - 1;
    floats amp(std::max(n, 0)), freq(std::max(n, 0));
    for (int k = 1; k <= n; ++k) {
        amp[k - 1] = std::fabs(frame[2 * k]);
        freq[k - 1] = frame[2 * k + 1];
    }
    // Only a strictly larger amplitude is exchanged, so a run of nothing but ties keeps its bin
    // order. Ties can still move when a larger value passes them: 1, 1, 2 becomes 2, second 1,
    // first 1. A library sort would not give the same order.
    for (int p = 0; p + 1 < n; ++p)
        for (int q = p + 1; q < n; ++q)
            if (amp[q] > amp[p]) {
                std::swap(amp[p], amp[q]);
                std::swap(freq[p], freq[q]);
            }
    // With fewer than five bins the tail stays 0: top 3 gives two frequencies and three zeros.
    floats out(strongest_bins, 0.0f);
    for (int i = 0; i < std::min(n, strongest_bins); ++i)
        out[i] = freq[i];
    return out;
}

floats partial(const floats &frame, int top, int h)
{
    // The scratch arrays hold at least five entries even when `h` is smaller.
    floats amps(std::max(h, strongest_bins), 0.0f), freqs(std::max(h, strongest_bins), 0.0f);
    floats out(strongest_bins);
    strongest_frequencies(frame.data(), top, amps.data(), freqs.data(), out.data());
    return out;
}

TEST(FrameAnalysis, PartialSelectionMatchesTheFullExchangeSort)
{
    // 64 pairs: amplitudes from a small set (many ties, negative amplitudes
    // compared by magnitude), each frequency unique so that order shows.
    const int h = 63;
    floats frame(2 * (h + 1));
    // The fixed seed makes every run see the same frame; unsigned arithmetic wraps, so the
    // overflow is well defined.
    uint32_t seed = 12345;
    for (int k = 0; k <= h; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const float levels[] = {0.0f, 0.5f, -0.5f, 1.0f, 2.0f, -2.0f, 0.25f};
        // Taken from bits 16 and up, because the low bits of such a generator repeat after short
        // periods.
        frame[2 * k] = levels[(seed >> 16) % 7];
        frame[2 * k + 1] = 100.0f + static_cast<float>(k);
    }
    // 0 and 1 leave no bin, 2 to 5 leave fewer than five, 6 exactly five, and 64 reaches the last
    // pair of the frame.
    for (int top : {0, 1, 2, 3, 4, 5, 6, 7, 20, 64}) {
        const floats want = full_sort(frame, top);
        const floats got = partial(frame, top, h);
        for (int i = 0; i < strongest_bins; ++i)
            EXPECT_EQ(bits(got[i]), bits(want[i])) << "top " << top << " position " << i;
    }
    // Equal amplitudes: the earlier bin stays ahead.
    floats ties(2 * 9, 1.0f);
    for (int k = 0; k < 9; ++k)
        ties[2 * k + 1] = static_cast<float>(k);
    EXPECT_EQ(partial(ties, 9, 8), (floats{1, 2, 3, 4, 5}));
}

TEST(FrameAnalysis, FrequencyChange)
{
    struct Case {
        floats prev, cur;
        float want;
    };
    // Each position adds |change| / mean of the two frequencies, weighted 1, 1/2, 1/4, 1/8, 1/16.
    // In the fourth case only the last position counts: 200 / 200 / 16 = 0.0625.
    const Case cases[] = {
        {{100, 200, 300, 400, 500}, {100, 200, 300, 400, 500}, 0.0f},
        {{100, 0, 0, 0, 0}, {300, 0, 0, 0, 0}, 1.0f},                   // |200| / 200
        {{100, 100, 100, 100, 100}, {300, 300, 300, 300, 300}, 1.9375f},  // 1 + 1/2 + ... + 1/16
        {{0, 0, 0, 0, 100}, {0, 0, 0, 0, 300}, 0.0625f},
        {{-100, 10, 0, 0, 0}, {50, 30, 0, 0, 0}, 0.5f * (20.0f / 20.0f)},  // mean -25: no term
        {{10, 0, 0, 0, 0}, {-10, 0, 0, 0, 0}, 0.0f},                     // mean 0: no term
    };
    for (const Case &c : cases)
        EXPECT_EQ(frequency_change(c.prev.data(), c.cur.data()), c.want) << c.prev[0] << " " << c.cur[0];
    // Quotients in single precision, then weighted in double: 1/3 as a float.
    const floats p = {100, 0, 0, 0, 0}, q = {200, 0, 0, 0, 0};
    // A change of 100 over a mean of 150, at weight 1.
    EXPECT_EQ(frequency_change(p.data(), q.data()), static_cast<float>(static_cast<double>(100.0f / 150.0f)));
}

TEST(FrameAnalysis, BandChange)
{
    // Pairs (amplitude, frequency) for bins 0 ... 3.
    const floats previous = {9, 1, 9, 100, 9, 200, 9, 400};
    // The factors 4 and 9 below are the squares of this frame's amplitudes 2 and 3; the previous
    // frame supplies only the frequency divided by.
    const floats frame = {9, 1, 2, 150, 3, 100, 9, 400};
    // bin 1: 50/100 * 4 = 2; bin 2: 100/200 * 9 = 4.5; bin 3: 0.
    EXPECT_EQ(band_change(previous.data(), frame.data(), 1, 4), 6.5f);
    // The upper bound is exclusive, so this covers bin 2 alone; an empty or reversed range gives
    // 0.
    EXPECT_EQ(band_change(previous.data(), frame.data(), 2, 3), 4.5f);
    EXPECT_EQ(band_change(previous.data(), frame.data(), 3, 3), 0.0f);
    EXPECT_EQ(band_change(previous.data(), frame.data(), 3, 1), 0.0f);
}

TEST(FrameAnalysis, StreamingFramesMatchTheDirectAnalysis)
{
    // Frames of 64 samples advance by half a frame, so bins lie 8000 / 64 = 125 Hz apart.
    const int M = 64, h = 32, R = 8000;
    floats x(10 * h);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) + 0.25 * std::cos(1.9 * i));
    t_frame_analysis a;
    floats block(frame_analysis_floats(M));
    std::vector<int> ints(frame_analysis_ints(M));
    frame_analysis_init(a, block.data(), ints.data(), M, R);
    EXPECT_EQ(a.fundamental, 125.0f);
    EXPECT_EQ(a.factor, static_cast<float>(R * 0.15915494309137826 / h));

    // The reference starts from silence and zero phases. A frame is M + 2 = 66 floats: 33 pairs
    // for bins 0 to 32.
    floats H(M), A(M), S(M), w(2 * M), input(M, 0.0f), fft(M), lastphase(h + 1, 0.0f), frame(M + 2), previous;
    std::vector<int> ip(2 * M);
    makewindows(H.data(), A.data(), S.data(), M, M, h);
    init_rdft(M, ip.data(), w.data());
    // Each pass drops the oldest 32 samples and appends 32 new ones, so the first frame is half
    // zeros. `lastphase` carries over from pass to pass, so the frames must be made in order.
    for (int f = 0; f < 10; ++f) {
        std::copy(input.begin() + h, input.end(), input.begin());
        std::copy(x.begin() + f * h, x.begin() + (f + 1) * h, input.begin() + h);
        fold(input.data(), A.data(), M, fft.data(), M, -M);
        rdft(M, 1, fft.data(), ip.data(), w.data());
        // Saved before `convert` overwrites `frame`.
        previous = frame;
        convert(fft.data(), frame.data(), h, lastphase.data(), 125.0f, a.factor);
        frame_analysis_push(a, x.data() + f * h);
        for (int i = 0; i < M + 2; ++i) {
            ASSERT_EQ(bits(a.frame[i]), bits(frame[i])) << "frame " << f << " slot " << i;
            // The comparison with the preceding frame starts at the second push, once a real one
            // exists.
            if (f > 0) {
                ASSERT_EQ(bits(a.previous[i]), bits(previous[i])) << "frame " << f << " slot " << i;
            }
        }
    }
}

TEST(FrameAnalysis, ASteadyToneLeadsTheStrongestBins)
{
    // 1000 Hz at 16000 Hz in 256-point frames: bin 16 exactly.
    const int M = 256, h = 128, R = 16000;
    // A hop of 128 samples holds exactly 8 periods of the tone, so successive full frames see it
    // at the same phase.
    floats x(8 * h);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / R));
    t_frame_analysis a;
    floats block(frame_analysis_floats(M));
    std::vector<int> ints(frame_analysis_ints(M));
    frame_analysis_init(a, block.data(), ints.data(), M, R);
    float prev[strongest_bins], cur[strongest_bins];
    for (int f = 0; f < 8; ++f) {
        frame_analysis_push(a, x.data() + f * h);
        std::copy(cur, cur + strongest_bins, prev);
        // The bound h + 1 takes in bins 1 to 128.
        strongest_frequencies(a.frame, h + 1, a.amps, a.freqs, cur);
    }
    EXPECT_NEAR(cur[0], 1000.0f, 1.0f);
    // No term can be negative, so an exact 0 means that no position contributed between the last
    // two frames.
    EXPECT_EQ(frequency_change(prev, cur), 0.0f);
}

TEST(FrameAnalysis, SumOfSquaresAndRoot)
{
    const floats x = {1, -2, 3, 0.5f};
    // 1 + 4 + 9 + 0.25, all exact in single precision, so equality is a fair test.
    EXPECT_EQ(sum_of_squares(x.data(), 4), 14.25f);
    EXPECT_EQ(sum_of_squares(x.data(), 0), 0.0f);
    EXPECT_EQ(root_of(14.25f * 0.25f), static_cast<float>(std::sqrt(3.5625)));
    // Elements with a `w_float` member are summed as plain floats are: 9 + 16 = 25, root 5.
    struct Word {
        float w_float;
    };
    const Word words[] = {{3}, {4}};
    EXPECT_EQ(root_of(sum_of_squares(words, 2)), 5.0f);
}

}  // namespace
