// Real FFT (forward + inverse) and polar conversion at n = 512, 1024, 4096 and
// 65536, beside FFTW's single-precision real transform (r2c + c2r, planned with
// FFTW_MEASURE). After the runs it prints rdft's time over FFTW's per size (the
// target is a ratio of 3 or less at n = 1024 and 4096) and convert's time per
// bin in each build (plain: SSE2; wide: AVX2, where the CPU has it).
#include "convert.h"
#include "rdft.h"

#include <benchmark/benchmark.h>

#ifdef VANTOREL_HAVE_FFTW
#include <fftw3.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<float> random_signal(int n)
{
    std::mt19937 rng(static_cast<unsigned>(n));
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(rng);
    return x;
}

// Forward and inverse in place; the input is copied in first (the transform
// overwrites it), no rescaling.
void BM_rdft(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<int> ip(2 * n);
    std::vector<float> w(2 * n);
    vantorel::init_rdft(n, ip.data(), w.data());
    const std::vector<float> x = random_signal(n);
    std::vector<float> a(n);
    for (auto _ : state) {
        std::memcpy(a.data(), x.data(), n * sizeof(float));
        vantorel::rdft(n, 1, a.data(), ip.data(), w.data());
        vantorel::rdft(n, -1, a.data(), ip.data(), w.data());
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// One frame per iteration, alternating between two spectra so that the phase
// changes (and their wraps) vary as in a running analysis.
void convert_frames(benchmark::State& state, vantorel::simd kernel)
{
    const int n = static_cast<int>(state.range(0));
    if (kernel == vantorel::simd::wide && !vantorel::simd_wide_available()) {
        state.SkipWithError("no AVX2 on this CPU");
        return;
    }
    const int n2 = n / 2;
    std::vector<int> ip(2 * n);
    std::vector<float> w(2 * n);
    vantorel::init_rdft(n, ip.data(), w.data());
    std::vector<float> spectra[2] = {random_signal(n), random_signal(n + 1)};
    spectra[1].resize(n);
    for (std::vector<float>& s : spectra)
        vantorel::rdft(n, 1, s.data(), ip.data(), w.data());
    std::vector<float> frame(n + 2);
    std::vector<float> lastphase(n2 + 1, 0.0f);
    const float fundamental = 44100.0f / static_cast<float>(n);
    const float factor = static_cast<float>(44100.0 * 0.15915494309137826 / (n / 4));
    int which = 0;
    for (auto _ : state) {
        vantorel::convert_with(spectra[which].data(), frame.data(), n2, lastphase.data(), fundamental, factor, kernel);
        which ^= 1;
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (n2 + 1));
}

void BM_convert_plain(benchmark::State& state) { convert_frames(state, vantorel::simd::plain); }
void BM_convert_wide(benchmark::State& state) { convert_frames(state, vantorel::simd::wide); }

#ifdef VANTOREL_HAVE_FFTW
// r2c into a separate spectrum, c2r into a separate output: the input stays
// as it is, no copy and no rescaling.
void BM_fftw(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    float* x = fftwf_alloc_real(n);
    float* y = fftwf_alloc_real(n);
    fftwf_complex* spectrum = fftwf_alloc_complex(n / 2 + 1);
    const fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, x, spectrum, FFTW_MEASURE);
    const fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum, y, FFTW_MEASURE);
    const std::vector<float> signal = random_signal(n);
    std::copy(signal.begin(), signal.end(), x);
    for (auto _ : state) {
        fftwf_execute(forward);
        fftwf_execute(inverse);
        benchmark::DoNotOptimize(y);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(spectrum);
    fftwf_free(y);
    fftwf_free(x);
}
#endif

// Console output as usual, and each benchmark's median and minimum real time
// per iteration kept by name ("BM_rdft/1024").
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

double ratio_of(const std::map<std::string, double>& times, int n)
{
    const auto ours = times.find("BM_rdft/" + std::to_string(n));
    const auto theirs = times.find("BM_fftw/" + std::to_string(n));
    if (ours == times.end() || theirs == times.end() || theirs->second <= 0)
        return 0.0;
    return ours->second / theirs->second;
}

const int sizes[] = {512, 1024, 4096, 65536};

}  // namespace

// Each size's benchmarks with repetitions, shown as aggregates (the minimum
// among them: machine load only ever adds time).
void add(const char* name, void (*fn)(benchmark::State&), int n)
{
    benchmark::RegisterBenchmark(name, fn)
        ->Arg(n)
        ->Repetitions(9)
        ->DisplayAggregatesOnly(true)
        ->ComputeStatistics("min", minimum);
}

void register_benchmarks()
{
    for (int n : sizes) {
        add("BM_rdft", BM_rdft, n);
#ifdef VANTOREL_HAVE_FFTW
        add("BM_fftw", BM_fftw, n);
#endif
        add("BM_convert_plain", BM_convert_plain, n);
        add("BM_convert_wide", BM_convert_wide, n);
    }
}

int main(int argc, char** argv)
{
    // Repetitions of the different benchmarks are interleaved at random, so a
    // change in machine load shows in both sides of a ratio; flags given on the
    // command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char min_time[] = "--benchmark_min_time=0.05";
    args.insert(args.begin() + 1, {interleave, min_time});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    register_benchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
#ifdef VANTOREL_HAVE_FFTW
    std::printf("\nrdft (forward + inverse) over FFTW (r2c + c2r), real time per round trip:\n");
    for (int n : sizes) {
        const double median = ratio_of(reporter.medians, n);
        const double best = ratio_of(reporter.minimums, n);
        if (median <= 0.0)
            continue;
        const bool target = n == 1024 || n == 4096;
        std::printf("  n = %6d: ratio %.2f of medians, %.2f of minimums%s\n", n, median, best,
                    target ? (median <= 3.0 ? "  (target <= 3: met)" : "  (target <= 3: MISSED)") : "");
    }
#else
    std::printf("\nFFTW not found: no ratio printed\n");
#endif
    std::printf("\nconvert, real time per bin (median):\n");
    for (int n : sizes) {
        std::printf("  n = %6d (%d bins):", n, n / 2 + 1);
        for (const char* build : {"plain", "wide"}) {
            const auto t = reporter.medians.find(std::string("BM_convert_") + build + "/" + std::to_string(n));
            if (t != reporter.medians.end())
                std::printf("  %s %.1f ns", build, t->second / (n / 2 + 1));
        }
        std::printf("\n");
    }
    return 0;
}
