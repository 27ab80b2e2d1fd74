/*
 * Convolution runs by overlap-add: the impulse is transformed once, then each source segment is
 * transformed at twice its length, multiplied by that spectrum and transformed back. The first
 * half of each result goes out added to the saved half of the one before, and its second half is
 * saved in turn. Sizing comes first, then allocation, preparation and the run. The run leaves old
 * samples in the work and overlap arrays, so reused memory must be cleared before the next
 * preparation.
 */
#include "convolution.h"

#include "rdft.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vantorel {

namespace {

// The smallest float whose value is at least 1e-6: for a float v,
// |v| < 1e-6 compared in double is |v| < this compared in float.
float tiny_threshold()
{
    float t = static_cast<float>(1e-6);
    // The nearest float to 1e-6 is about 9.99999997e-7, just below it, so the step up is taken.
    if (static_cast<double>(t) < 1e-6)
        t = std::nextafter(t, 1.0f);
    return t;
}

// NaN fails the comparison and passes through unchanged.
inline float flushed(float v, float threshold) { return std::fabs(v) < threshold ? 0.0f : v; }

// Copies `count` source frames from `first` into work[0 ... count-1] and
// zeroes work[count ... n+1].
void load_segment(float *work, t_strided source, long long first, int count, int n)
{
    for (int i = 0; i < count; ++i)
        work[i] = source[first + i];
    // The padding gives the result room: H samples convolved with up to H impulse samples span at
    // most 2H - 1, so nothing wraps around. It also erases the previous inverse transform.
    std::memset(work + count, 0, sizeof(float) * static_cast<size_t>(n + 2 - count));
}

}  // namespace

int convolution_segment(long long impulse_frames)
{
    long long h = 2;
    // K = 5 gives 8. Beyond the cap the result is smaller than K, which is how convolution_sizes
    // recognises an impulse that is too long.
    while (h < impulse_frames && h < convolution_max_segment)
        h *= 2;
    return static_cast<int>(h);
}

t_convolution_sizes convolution_sizes(long long source_frames, long long impulse_frames)
{
    const long long S = source_frames > 0 ? source_frames : 0;
    const long long K = impulse_frames > 0 ? impulse_frames : 0;
    t_convolution_sizes sizes;
    sizes.segment = convolution_segment(K);
    sizes.points = 2 * sizes.segment;
    long long l = 2;
    // The loop may step once past the limit, to 2^31, which marks a length that does not fit;
    // hence the 64-bit type. S + K = 9 gives 16.
    while (l < S + K && l <= convolution_max_length)
        l *= 2;
    sizes.fits = K <= sizes.segment && l <= convolution_max_length;
    sizes.length = sizes.fits ? static_cast<int>(l) : 0;
    return sizes;
}

long long convolution_bytes(int segment)
{
    const long long h = segment;
    const long long n = 2 * h;
    return 2 * (n + 2) * static_cast<long long>(sizeof(float)) + h * static_cast<long long>(sizeof(float)) +
           (n / 2) * static_cast<long long>(sizeof(float) + sizeof(int));
}

int convolution_allocate(t_convolution_memory &memory, int segment)
{
    const size_t h = static_cast<size_t>(segment);
    const size_t n = 2 * h;
    memory.work = static_cast<float *>(std::calloc(n + 2, sizeof(float)));
    memory.impulse_spectrum = static_cast<float *>(std::calloc(n + 2, sizeof(float)));
    memory.overlap = static_cast<float *>(std::calloc(h, sizeof(float)));
    memory.w = static_cast<float *>(std::calloc(n / 2, sizeof(float)));
    memory.ip = static_cast<int *>(std::calloc(n / 2, sizeof(int)));
    // Each null pointer counts as 1. All five calls are made before the test, so the release sees
    // only valid or null pointers.
    const int failed = !memory.work + !memory.impulse_spectrum + !memory.overlap + !memory.w + !memory.ip;
    if (failed)
        convolution_release(memory);
    return failed;
}

void convolution_release(t_convolution_memory &memory)
{
    std::free(memory.work);
    std::free(memory.impulse_spectrum);
    std::free(memory.overlap);
    std::free(memory.w);
    std::free(memory.ip);
    memory = t_convolution_memory{};
}

void convolution_clear(const t_convolution_memory &memory, int segment)
{
    const size_t h = static_cast<size_t>(segment);
    std::memset(memory.work, 0, sizeof(float) * (2 * h + 2));
    std::memset(memory.impulse_spectrum, 0, sizeof(float) * (2 * h + 2));
    std::memset(memory.overlap, 0, sizeof(float) * h);
}

bool convolution_prepare(const t_convolution_memory &memory, int segment, t_strided impulse, int impulse_frames)
{
    const int n = 2 * segment;
    init_rdft(n, memory.ip, memory.w);
    float *spectrum = memory.impulse_spectrum;
    const int count = impulse_frames < segment ? impulse_frames : segment;
    // Only `count` values are stored; the zero padding behind them is whatever the cleared memory
    // already holds.
    for (int i = 0; i < count; ++i)
        spectrum[i] = impulse[i];
    rdft(n, 1, spectrum, memory.ip, memory.w);

    // The largest squared bin magnitude; DC and Nyquist are real.
    float peak = spectrum[0] * spectrum[0];
    const float nyquist = spectrum[1] * spectrum[1];
    if (nyquist > peak)
        peak = nyquist;
    for (int k = 2; k < n; k += 2) {
        const float power = spectrum[k] * spectrum[k] + spectrum[k + 1] * spectrum[k + 1];
        if (power > peak)
            peak = power;
    }
    // A silent impulse stops here, before the division by the root of the peak.
    if (peak == 0.0f)
        return false;
    // A single impulse sample of 0.5 has magnitude 0.5 in every bin, so the peak is 0.25 and the
    // factor 2.
    const float factor = static_cast<float>(1.0 / std::sqrt(static_cast<double>(peak)));
    for (int i = 0; i < n + 2; ++i)
        spectrum[i] *= factor;
    return true;
}

int convolution_run(const t_convolution_memory &memory, int segment, t_strided source, int source_frames,
                    t_strided destination, int destination_frames)
{
    const int h = segment;
    const int n = 2 * h;
    float *const work = memory.work;
    float *const overlap = memory.overlap;
    const float *const spectrum = memory.impulse_spectrum;
    const float threshold = tiny_threshold();
    const long long S = source_frames > 0 ? source_frames : 0;
    const long long D = destination_frames > 0 ? destination_frames : 0;

    long long consumed = S < h ? S : h;
    load_segment(work, source, 0, static_cast<int>(consumed), n);
    long long pos = 0;  // the next destination frame
    for (;;) {
        const long long room = D - pos;
        if (room <= 0)
            return static_cast<int>(pos);  // a pass with nothing to write
        rdft(n, 1, work, memory.ip, memory.w);
        // The first two slots hold two separate real bins, so they are multiplied singly; the
        // complex product below would mix them.
        work[0] *= spectrum[0];
        work[1] *= spectrum[1];
        for (int k = 2; k < n; k += 2) {
            const float re = work[k], im = work[k + 1];
            const float sre = spectrum[k], sim = spectrum[k + 1];
            work[k] = re * sre - im * sim;
            work[k + 1] = re * sim + im * sre;
        }
        rdft(n, -1, work, memory.ip, memory.w);

        if (room < h) {
            // The destination ends within this segment: the last pass.
            for (long long i = 0; i < room; ++i)
                destination[pos + i] = overlap[i] + flushed(work[i], threshold);
            return static_cast<int>(pos + room);
        }
        // The old overlap value must be used before this segment's second half replaces it.
        for (int i = 0; i < h; ++i) {
            destination[pos + i] = overlap[i] + flushed(work[i], threshold);
            overlap[i] = flushed(work[h + i], threshold);
        }
        pos += h;
        const long long left = S - consumed;
        const int count = static_cast<int>(left < h ? left : h);
        // Loading after the write is what allows in-place use: the frames written so far end at or
        // before `consumed`. With the source used up, count is 0 and a silent segment lets the
        // remaining overlap out.
        load_segment(work, source, consumed, count, n);
        consumed += count;
        // With S = 5, H = 4 and ample room, pos goes 4, 8, 12 while consumed reaches 5; 12 >= 9
        // ends the run.
        if (pos >= consumed + h)
            return static_cast<int>(pos);
    }
}

long long spike_count(double per_second, float seconds, int frames)
{
    const double n = per_second * static_cast<double>(seconds);
    if (!(n > 0.0))
        return 0;
    // Capping in double keeps the conversion in range, even for an infinite product. 7.5 per
    // second over 0.5 seconds is 3.75, giving 3.
    const double most = 16.0 * (frames > 0 ? frames : 0);
    return n >= most ? static_cast<long long>(most) : static_cast<long long>(n);
}

float noise_curve(float k)
{
    // Small negative curves also become +0.001, while larger negative ones keep their sign and
    // value.
    if (std::isnan(k) || std::fabs(static_cast<double>(k)) < 0.001)
        return 0.001f;
    return k > noise_max_curve ? noise_max_curve : k;
}

}  // namespace vantorel
