// The overlap-add convolution of convolver~ on a 10-second source (441,000
// frames at 44.1 kHz) with impulses of 0.1 s and 1 s (4410 and 44,100 frames:
// H = 8192 and 65536), beside the same overlap-add on FFTW's single-precision
// real transform (r2c + c2r, planned with FFTW_MEASURE), and a direct-form
// convolution with the 0.1-s impulse to show where the FFT pays. Both
// overlap-adds read and write host-style arrays (one float per 8-byte word),
// take the impulse's spectrum, scale it and run every segment, each
// iteration; working memory and plans are made once. After the runs it
// prints ours over FFTW's time per impulse length (target: 3 or less at both)
// and the direct form over ours.
#include "convolution.h"

#include <benchmark/benchmark.h>

#ifdef VANTOREL_HAVE_FFTW
#include <fftw3.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int source_frames = 441000;
const int impulse_lengths[] = {4410, 44100};

std::vector<float> random_signal(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(rng);
    return x;
}

// A host-style array: the value of frame k in float 2k.
std::vector<float> as_words(const std::vector<float>& values)
{
    std::vector<float> words(2 * values.size(), 0.0f);
    for (size_t i = 0; i < values.size(); ++i)
        words[2 * i] = values[i];
    return words;
}

struct Inputs {
    std::vector<float> source, impulse;  // host-style words
    vantorel::t_convolution_sizes sizes;
    std::vector<float> destination;      // host-style words, L frames
    explicit Inputs(int K)
        : source(as_words(random_signal(source_frames, 1))), impulse(as_words(random_signal(K, 2))),
          sizes(vantorel::convolution_sizes(source_frames, K)), destination(2 * static_cast<size_t>(sizes.length))
    {
    }
};

void BM_ours(benchmark::State& state)
{
    const int K = static_cast<int>(state.range(0));
    Inputs in(K);
    const int H = in.sizes.segment;
    vantorel::t_convolution_memory memory{};
    if (vantorel::convolution_allocate(memory, H)) {
        state.SkipWithError("no memory");
        return;
    }
    for (auto _ : state) {
        vantorel::convolution_clear(memory, H);
        vantorel::convolution_prepare(memory, H, {in.impulse.data(), 2}, K);
        vantorel::convolution_run(memory, H, {in.source.data(), 2}, source_frames, {in.destination.data(), 2},
                                  in.sizes.length);
        benchmark::DoNotOptimize(in.destination.data());
        benchmark::ClobberMemory();
    }
    vantorel::convolution_release(memory);
    state.SetItemsProcessed(state.iterations() * source_frames);
}

#ifdef VANTOREL_HAVE_FFTW
// The same segments, products, flush of tiny values and overlap-add, on FFTW.
void BM_fftw(benchmark::State& state)
{
    const int K = static_cast<int>(state.range(0));
    Inputs in(K);
    const int H = in.sizes.segment;
    const int N = 2 * H;
    float* segment = fftwf_alloc_real(N);
    float* result = fftwf_alloc_real(N);
    fftwf_complex* spectrum = fftwf_alloc_complex(H + 1);
    fftwf_complex* response = fftwf_alloc_complex(H + 1);
    std::vector<float> overlap(H);
    const fftwf_plan forward = fftwf_plan_dft_r2c_1d(N, segment, spectrum, FFTW_MEASURE);
    const fftwf_plan inverse = fftwf_plan_dft_c2r_1d(N, spectrum, result, FFTW_MEASURE);
    const float threshold = 1e-6f;
    for (auto _ : state) {
        std::memset(segment, 0, sizeof(float) * N);
        for (int i = 0; i < K; ++i)
            segment[i] = in.impulse[2 * i];
        fftwf_execute_dft_r2c(forward, segment, response);
        float peak = 0.0f;
        for (int k = 0; k <= H; ++k)
            peak = std::max(peak, response[k][0] * response[k][0] + response[k][1] * response[k][1]);
        const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(peak)));
        for (int k = 0; k <= H; ++k) {
            response[k][0] *= scale;
            response[k][1] *= scale;
        }
        std::fill(overlap.begin(), overlap.end(), 0.0f);
        long long consumed = 0, pos = 0;
        const long long D = in.sizes.length;
        do {
            const int count = static_cast<int>(std::min<long long>(source_frames - consumed, H));
            for (int i = 0; i < count; ++i)
                segment[i] = in.source[2 * (consumed + i)];
            std::memset(segment + count, 0, sizeof(float) * (N - count));
            consumed += count;
            fftwf_execute(forward);
            for (int k = 0; k <= H; ++k) {
                const float re = spectrum[k][0], im = spectrum[k][1];
                spectrum[k][0] = re * response[k][0] - im * response[k][1];
                spectrum[k][1] = re * response[k][1] + im * response[k][0];
            }
            fftwf_execute(inverse);
            const long long room = std::min<long long>(D - pos, H);
            for (long long i = 0; i < room; ++i) {
                const float v = std::fabs(result[i]) < threshold ? 0.0f : result[i];
                in.destination[2 * (pos + i)] = overlap[i] + v;
            }
            for (int i = 0; i < H; ++i)
                overlap[i] = std::fabs(result[H + i]) < threshold ? 0.0f : result[H + i];
            pos += room;
        } while (pos < D && pos < consumed + H);
        benchmark::DoNotOptimize(in.destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * source_frames);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(response);
    fftwf_free(spectrum);
    fftwf_free(result);
    fftwf_free(segment);
}
#endif

// y[n] = sum h[j] x[n - j] over contiguous floats, the whole S + K - 1 frames.
void BM_direct(benchmark::State& state)
{
    const int K = static_cast<int>(state.range(0));
    const std::vector<float> x = random_signal(source_frames, 1);
    const std::vector<float> h = random_signal(K, 2);
    std::vector<float> y(source_frames + K - 1);
    for (auto _ : state) {
        std::fill(y.begin(), y.end(), 0.0f);
        for (int j = 0; j < K; ++j) {
            const float c = h[j];
            float* out = y.data() + j;
            for (int i = 0; i < source_frames; ++i)
                out[i] += c * x[i];
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * source_frames);
}

// Console output as usual, and each benchmark's median and minimum real time
// per iteration kept by name ("BM_ours/4410").
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            if (run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
            else if (run.aggregate_name == "min")
                minimums[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
    std::map<std::string, double> minimums;
};

double minimum(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

double ratio_of(const std::map<std::string, double>& times, const std::string& a, const std::string& b, int K)
{
    const auto top = times.find(a + "/" + std::to_string(K));
    const auto bottom = times.find(b + "/" + std::to_string(K));
    if (top == times.end() || bottom == times.end() || bottom->second <= 0)
        return 0.0;
    return top->second / bottom->second;
}

// Repetitions shown as aggregates, with the minimum among them (machine load only ever adds time).
void add(const char* name, void (*fn)(benchmark::State&), int K, int repetitions)
{
    benchmark::RegisterBenchmark(name, fn)
        ->Arg(K)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(repetitions)
        ->DisplayAggregatesOnly(true)
        ->ComputeStatistics("min", minimum);
}

}  // namespace

int main(int argc, char** argv)
{
    // Repetitions are interleaved at random, so a change in machine load shows
    // in both sides of a ratio; flags given on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char min_time[] = "--benchmark_min_time=0.05";
    args.insert(args.begin() + 1, {interleave, min_time});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    for (int K : impulse_lengths) {
        add("BM_ours", BM_ours, K, 9);
#ifdef VANTOREL_HAVE_FFTW
        add("BM_fftw", BM_fftw, K, 9);
#endif
    }
    add("BM_direct", BM_direct, impulse_lengths[0], 3);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
#ifdef VANTOREL_HAVE_FFTW
    std::printf("\nconvolution of %d frames, ours over FFTW's overlap-add, real time per convolution:\n",
                source_frames);
    for (int K : impulse_lengths) {
        const double median = ratio_of(reporter.medians, "BM_ours", "BM_fftw", K);
        const double best = ratio_of(reporter.minimums, "BM_ours", "BM_fftw", K);
        if (median <= 0.0)
            continue;
        std::printf("  K = %5d (H = %5d): ratio %.2f of medians, %.2f of minimums  (target <= 3: %s)\n", K,
                    vantorel::convolution_segment(K), median, best, median <= 3.0 ? "met" : "MISSED");
    }
#else
    std::printf("\nFFTW not found: no ratio to FFTW printed\n");
#endif
    const double direct = ratio_of(reporter.medians, "BM_direct", "BM_ours", impulse_lengths[0]);
    if (direct > 0.0)
        std::printf("  direct form over ours at K = %d: %.1f\n", impulse_lengths[0], direct);
    return 0;
}
