// Short-time analysis of a sample range for onset detection, one frame at a
// time: a Hamming-windowed, unrotated frame of M samples at a hop of h = M/2,
// its real FFT and its amplitude/frequency frame (convert), the five strongest
// bins below a limit, the weighted change of their frequencies between frames,
// and a per-band measure of spectral change. Also the sum of squares and the
// root behind the window RMS of the event analyses.
//
// The analyser keeps only the current and the previous frame, so its memory
// is fixed by M alone. Nothing here allocates: the caller hands in one float
// block of frame_analysis_floats(M) and one int block of frame_analysis_ints(M),
// for M a power of two of at least 4 (the real FFT's rule).
#pragma once

#include "samples.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace vantorel {

constexpr int strongest_bins = 5;  // frequencies compared between frames

struct t_frame_analysis {
    int size;           // M, the frame and FFT size (samples)
    int hop;            // h = M / 2 (samples)
    float fundamental;  // bin spacing R / M (Hz)
    float factor;       // phase change per hop to Hz: R / (2 pi h)
    float *synthesis;   // window set (M floats each); only `analysis` is used
    float *shape;
    float *analysis;
    float *input;       // the last M samples (M floats)
    float *fft;         // the FFT buffer (M floats)
    int *ip;            // real FFT tables: 2M ints and 2M floats
    float *w;
    float *lastphase;   // each bin's previous phase (h + 1 floats)
    float *frame;       // amplitude/frequency pairs of the newest frame (h + 1 pairs)
    float *previous;    // the frame before it (h + 1 pairs)
    float *amps;        // selection list: amplitudes and frequencies (h entries each)
    float *freqs;
};

// The memory of an analyser for FFT size M.
size_t frame_analysis_floats(int M);
size_t frame_analysis_ints(int M);

// Lays the analyser out over the two blocks, clears them and builds the
// window set and the FFT tables for size M at the whole-number rate R (Hz).
void frame_analysis_init(t_frame_analysis &a, float *floats, int *ints, int M, int R);

// Windows, transforms and converts the input frame into `frame`, the frame
// before moving to `previous`.
void frame_analysis_transform(t_frame_analysis &a);

// Shifts the input frame left by h and appends the h samples at x, then
// analyses it (the first frame thus holds h zeros and the first h samples).
template <class Word>
void frame_analysis_push(t_frame_analysis &a, const Word *x)
{
    const int h = a.hop;
    std::memmove(a.input, a.input + h, sizeof(float) * static_cast<size_t>(a.size - h));
    float *tail = a.input + (a.size - h);
    for (int j = 0; j < h; ++j)
        tail[j] = slot(x[j]);
    frame_analysis_transform(a);
}

// The frequencies of the strongest of bins 1 ... top - 1 of `frame` (an
// amplitude/frequency frame), strongest first, into out[0 .. 4]; with fewer
// than five bins the rest read 0. The order is the exchange sort's: for each
// position p, every later entry of strictly larger |amplitude| is exchanged
// with entry p at once, so among equal amplitudes the earlier bin stays ahead.
// Only the first five passes are run: they fix positions 0 ... 4 exactly as
// the full sort does. amps and freqs hold at least max(top - 1, 5) entries and
// are rewritten (entries from top - 1 on must be 0).
void strongest_frequencies(const float *frame, int top, float *amps, float *freqs, float out[strongest_bins]);

// The weighted relative change between two sets of strongest frequencies:
// sum of weight[i] * |prev[i] - cur[i]| / mean[i], weights 1, 1/2 ... 1/16,
// terms with a mean <= 0 counting 0; each quotient in single precision, the
// weighting and the sum in double, rounded to a float.
float frequency_change(const float prev[strongest_bins], const float cur[strongest_bins]);

// Sum over bins lo ... hi - 1 of (|f1 - f0| / f0) * a1^2, with f0 the
// frequency in `previous` and f1, a1 those in `frame` (single precision;
// 0 for an empty band).
float band_change(const float *previous, const float *frame, int lo, int hi);

// x[0]^2 + ... + x[n-1]^2, summed in single precision.
template <class Word>
float sum_of_squares(const Word *x, long n)
{
    float sum = 0.0f;
    for (long j = 0; j < n; ++j) {
        const float v = slot(x[j]);
        sum += v * v;
    }
    return sum;
}

// The square root of a single-precision value, taken in double and rounded.
inline float root_of(float v) { return static_cast<float>(std::sqrt(static_cast<double>(v))); }

}  // namespace vantorel
