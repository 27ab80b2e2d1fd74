/*
 * Turns overlapping frames of samples into amplitude/frequency pairs and measures how far two
 * frames differ. Initialisation carves one caller-owned float block into buffers and builds the
 * tables, so it must precede any transform. Each transform leaves the two newest frames in the
 * shared state; the selection and change functions work only on the arrays passed to them.
 */
#include "frameanalysis.h"

#include "convert.h"
#include "rdft.h"
#include "windows.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantorel {

namespace {

constexpr double inverse_two_pi = 0.15915494309137826;

size_t pairs_of(int M) { return static_cast<size_t>(M / 2 + 1) * 2u; }

}  // namespace

size_t frame_analysis_floats(int M)
{
    const size_t m = static_cast<size_t>(M);
    // This sum must match the sizes handed out by `take` during initialisation: M = 4 gives 12 + 4
    // + 4 + 8 + 3 + 12 + 10 = 53 floats.
    const size_t h = m / 2;
    // three windows, input, FFT buffer, FFT table, phases, two frames, two lists
    return 3 * m + m + m + 2 * m + (h + 1) + 2 * pairs_of(M) + 2 * std::max<size_t>(h, strongest_bins);
}

size_t frame_analysis_ints(int M) { return 2 * static_cast<size_t>(M); }

void frame_analysis_init(t_frame_analysis &a, float *floats, int *ints, int M, int R)
{
    const int h = M / 2;
    const size_t list = std::max<size_t>(static_cast<size_t>(h), strongest_bins);
    // Clearing comes before the window and table setup, which it would otherwise erase.
    std::fill(floats, floats + frame_analysis_floats(M), 0.0f);
    std::fill(ints, ints + frame_analysis_ints(M), 0);
    a.size = M;
    a.hop = h;
    a.fundamental = static_cast<float>(R) / static_cast<float>(M);
    a.factor = static_cast<float>((R * inverse_two_pi) / h);
    float *p = floats;
    auto take = [&p](size_t n) {
        float *q = p;
        p += n;
        return q;
    };
    a.shape = take(M);
    a.analysis = take(M);
    a.synthesis = take(M);
    a.input = take(M);
    a.fft = take(M);
    a.w = take(2 * static_cast<size_t>(M));
    a.lastphase = take(h + 1);
    a.frame = take(pairs_of(M));
    a.previous = take(pairs_of(M));
    a.amps = take(list);
    a.freqs = take(list);
    a.ip = ints;
    makewindows(a.shape, a.analysis, a.synthesis, M, M, h);
    init_rdft(M, a.ip, a.w);
}

void frame_analysis_transform(t_frame_analysis &a)
{
    // Only the pointers trade places, so the conversion below overwrites the older frame; pointers
    // saved by a caller change roles after each call.
    std::swap(a.frame, a.previous);
    fold(a.input, a.analysis, a.size, a.fft, a.size, -a.size);
    rdft(a.size, 1, a.fft, a.ip, a.w);
    convert(a.fft, a.frame, a.hop, a.lastphase, a.fundamental, a.factor);
}

void strongest_frequencies(const float *frame, int top, float *amps, float *freqs, float out[strongest_bins])
{
    const int n = top - 1;
    for (int k = 1; k <= n; ++k) {
        amps[k - 1] = std::fabs(frame[2 * k]);
        freqs[k - 1] = frame[2 * k + 1];
    }
    // The last entry needs no pass of its own. Amplitudes 0.2, 0.9, 0.5 become 0.9, 0.2, 0.5 and
    // then 0.9, 0.5, 0.2, each frequency moving with its amplitude.
    const int passes = std::min(strongest_bins, n - 1);
    for (int p = 0; p < passes; ++p)
        for (int q = p + 1; q < n; ++q)
            if (amps[q] > amps[p]) {
                std::swap(amps[q], amps[p]);
                std::swap(freqs[q], freqs[p]);
            }
    // Five entries are read even when n is smaller; those from n on were not written by this call.
    for (int i = 0; i < strongest_bins; ++i)
        out[i] = freqs[i];
}

float frequency_change(const float prev[strongest_bins], const float cur[strongest_bins])
{
    static constexpr double weight[strongest_bins] = {1.0, 0.5, 0.25, 0.125, 0.0625};
    double term[strongest_bins];
    for (int i = 0; i < strongest_bins; ++i) {
        const float mean = (prev[i] + cur[i]) * 0.5f;
        // For 400 and 500 Hz the mean is 450, so the first term is 100 / 450, about 0.222. The
        // test also avoids dividing by zero.
        term[i] = mean > 0.0f ? weight[i] * static_cast<double>(std::fabs(prev[i] - cur[i]) / mean) : 0.0;
    }
    return static_cast<float>(((term[0] + term[1]) + (term[2] + term[3])) + term[4]);
}

float band_change(const float *previous, const float *frame, int lo, int hi)
{
    float sum = 0.0f;
    for (int k = lo; k < hi; ++k) {
        const float f0 = previous[2 * k + 1];
        const float f1 = frame[2 * k + 1];
        const float a1 = frame[2 * k];
        // A move from 100 to 110 Hz at amplitude 0.5 adds 0.1 * 0.25 = 0.025.
        sum += (std::fabs(f1 - f0) / f0) * (a1 * a1);
    }
    return sum;
}

}  // namespace vantorel
