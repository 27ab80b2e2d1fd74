// Offline FFT convolution by overlap-add, and the counts and curves of the
// synthetic impulses of convolver~. Knows nothing of the host: arrays come as
// strided float views (a host array holds one float per 8-byte word).
//
// One convolution of S source frames with K impulse frames:
//   sizes = convolution_sizes(S, K)         H (segment), N = 2H, L (destination)
//   convolution_allocate(memory, H)         or caller-owned arrays of those sizes
//   convolution_prepare(memory, H, ...)     tables and the impulse spectrum
//   (the caller grows the destination to L frames where it can)
//   convolution_run(memory, H, ...)         the segments, overlap-added into it
// The destination receives N/2 x (source * impulse) x 1/sqrt(P), P the largest
// squared bin magnitude of the impulse spectrum; callers normalise afterwards.
#pragma once

#include <cstddef>

namespace vantorel {

// Largest segment length H (frames): the impulse must fit one segment.
inline constexpr long long convolution_max_segment = 1LL << 26;
// Largest destination length L (frames): the largest power of two in an int.
inline constexpr long long convolution_max_length = 1LL << 30;

struct t_convolution_sizes {
    int segment;  // H: smallest power of two >= K, at least 2, at most convolution_max_segment
    int points;   // N = 2H: FFT size
    int length;   // L: smallest power of two >= S + K, at least 2; 0 when it does not fit
    bool fits;    // false when K > H (impulse too long) or L > convolution_max_length
};

// H alone for K impulse frames (negative K counts as 0).
int convolution_segment(long long impulse_frames);

// H, N and L for S source and K impulse frames, all computed in 64 bits.
t_convolution_sizes convolution_sizes(long long source_frames, long long impulse_frames);

// The working memory of one convolution with segment length H.
struct t_convolution_memory {
    float *work;              // N + 2: one segment, transformed in place
    float *impulse_spectrum;  // N + 2: packed spectrum of the impulse, scaled
    float *overlap;           // H: the second half of the previous segment's result
    float *w;                 // N/2: rdft cosine tables
    int *ip;                  // N/2: rdft work table
};

// Bytes of the five arrays for segment length H: 28 H + 16.
long long convolution_bytes(int segment);

// Allocates the five arrays zero-filled (C runtime) for segment length H.
// Returns how many allocations failed; on any failure every array is freed
// and every pointer is null.
int convolution_allocate(t_convolution_memory &memory, int segment);

// Frees what convolution_allocate made and nulls the pointers (null ones are skipped).
void convolution_release(t_convolution_memory &memory);

// Zeroes work, impulse_spectrum (N + 2 each) and overlap (H) for segment
// length H; the tables need no clearing.
void convolution_clear(const t_convolution_memory &memory, int segment);

// A float every `stride` floats: element k is at[k * stride].
struct t_strided {
    float *at;
    std::ptrdiff_t stride;
    float &operator[](std::ptrdiff_t k) const { return at[k * stride]; }
};

// Builds the rdft tables for N = 2H and the impulse spectrum: K <= H impulse
// samples zero-padded to N, transformed, every value multiplied by 1/sqrt(P).
// Expects cleared memory. Returns false (nothing further to do) when P is 0.
bool convolution_prepare(const t_convolution_memory &memory, int segment, t_strided impulse, int impulse_frames);

// Runs the segments of S source frames through the prepared impulse spectrum
// and writes the overlap-added result into destination frames 0, 1, ... up
// to the last segment's tail or the destination's end (D frames), whichever
// comes first; frames beyond keep their contents. Values below 1e-6 in
// magnitude in a segment's result count as 0. The source may be the
// destination: every source frame is read before its frame is written.
// Returns the number of frames written.
int convolution_run(const t_convolution_memory &memory, int segment, t_strided source, int source_frames,
                    t_strided destination, int destination_frames);

// Spikes drawn for f spikes per second over d seconds: f x d truncated, in
// double; NaN and negative counts give 0, and counts above 16 F (F the
// impulse frames: by then nearly every frame holds a spike, further ones only
// replace earlier ones) give 16 F.
long long spike_count(double per_second, float seconds, int frames);

// The largest envelope curve of the noise impulse: above it the envelope's
// starting offset E = -0.999 / (1 - exp(k)) is no longer a normal float (the
// host flushes it to 0, losing the decay), and a little further exp(k / (F - 1))
// and the envelope overflow.
inline constexpr float noise_max_curve = 0x1.5d5798p+6f;  // 87.3355408

// The curve the noise impulse uses for k: |k| < 0.001 (and NaN) gives 0.001,
// values above noise_max_curve give noise_max_curve, others stay as they are.
float noise_curve(float k);

}  // namespace vantorel
