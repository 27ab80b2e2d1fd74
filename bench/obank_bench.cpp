// Cost of the oscillator bank's resynthesis per oscillator-sample, for each
// kernel (plain: SSE2; wide: AVX2, where the CPU has it): every bin of the
// default band 0-15000 Hz sounding at 44100 Hz, at two frame sizes: 4096
// points at hop 512 (1395 bins) and 512 points at hop 64 (176 bins).
// Compare with the host's osc~ (about 2.6 ns per oscillator-sample on this
// machine class; bench/pairs/prismoid* measure the two side by side).
#include "obank.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void BM_obank_synthesize(benchmark::State &state)
{
    const int N = static_cast<int>(state.range(0)), D = N / 8, R = 44100;
    const auto kernel = state.range(1) ? vantorel::simd::wide : vantorel::simd::plain;
    if (kernel == vantorel::simd::wide && !vantorel::simd_wide_available()) {
        state.SkipWithError("no AVX2 on this CPU");
        return;
    }
    vantorel::t_obank *bank = vantorel::pvkit_obank_new();
    vantorel::pvkit_obank_initialize(bank, 0.0f, 15000.0f, N / D, R, D, N);
    bank->synth_threshold = 0.0f;
    const int bins = bank->hi_bin - bank->lo_bin;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k <= bank->N2; ++k) {
            bank->bank_frame[2 * k] = 0.001f;
            bank->bank_frame[2 * k + 1] = static_cast<float>(k) * bank->fundamental;
        }
        state.ResumeTiming();
        vantorel::pvkit_obank_synthesize_with(bank, kernel);
        benchmark::DoNotOptimize(bank->output_buffer[0]);
        state.PauseTiming();
        vantorel::pvkit_shiftout(bank, bank->buffer);
        state.ResumeTiming();
    }
    state.counters["ns_per_osc_sample"] = benchmark::Counter(
        static_cast<double>(bins) * D * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    vantorel::pvkit_obank_destroy(bank);
}
BENCHMARK(BM_obank_synthesize)
    ->ArgNames({"N", "wide"})
    ->ArgsProduct({{4096, 512}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
