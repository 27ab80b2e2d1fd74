// Cost of clamorix~'s sound processes on the longest note of the defaults (a
// 4-second array at 44100 Hz in a work buffer of 2 x 352800 floats): each
// process with freshly drawn parameters, and the heaviest preparation a
// default note can meet (the copy, the two heaviest processes at their
// heaviest parameters and the normalisation). A preparation runs inside one
// perform call: the counter block_periods compares it with the 64-sample block
// period (1.451 ms).
#include "processes.h"
#include "wavetable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr float sr = 44100.0f;
constexpr int half = 352800;    // o for 4000 ms notes at 44100 Hz
constexpr int frames = 176400;  // the longest array a voice takes: o / 2
constexpr double block_period = 64.0 / 44100.0;

struct Rig {
    vantorel::process_memory memory{};
    std::vector<float> source = std::vector<float>(frames);
    std::vector<float> work = std::vector<float>(2 * half);
    vantorel::process_sound sound{};
    Rig()
    {
        vantorel::process_memory_make(memory, sr);
        vantorel::putsine(memory.sine, vantorel::sine_table_points);
        vantorel::setflamfunc1(memory.flam, vantorel::flam_table_points);
        vantorel::set_dcflt(memory.dc);
        vantorel::init_reverb_data(memory.reverb);
        vantorel::init_ellipse_data(memory.ellipse);
        for (int k = 0; k < frames; ++k)
            source[k] = static_cast<float>(std::sin(0.01 * k) * std::exp(-k / 50000.0));
    }
    ~Rig() { vantorel::process_memory_free(memory); }
    // What a preparation does before its chain: the copy and the zeros after it.
    void load()
    {
        std::memcpy(work.data(), source.data(), sizeof(float) * frames);
        std::memset(work.data() + frames, 0, sizeof(float) * (2 * half - frames));
        sound = {work.data(), half, 0, half, frames, 1};
    }
    void run(const std::vector<float> &entry)
    {
        int position = 0;
        while (position >= 0 && position < static_cast<int>(entry.size()))
            position = vantorel::process_dispatch(entry.data(), static_cast<int>(entry.size()), position, sr, memory,
                                                  sound);
    }
};

using clock_type = std::chrono::steady_clock;

// The mean time of the timed part (seconds in total) in block periods.
void report(benchmark::State &state, double seconds)
{
    state.counters["block_periods"] = seconds / static_cast<double>(state.iterations()) / block_period;
}

void BM_process(benchmark::State &state)
{
    Rig rig;
    const int code = static_cast<int>(state.range(0));
    std::srand(5);
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.load();
        float p[vantorel::process_most_parameters];
        const int n = vantorel::process_draw(code, p);
        std::vector<float> entry = {static_cast<float>(code)};
        entry.insert(entry.end(), p, p + n);
        state.ResumeTiming();
        const auto start = clock_type::now();
        rig.run(entry);
        seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        benchmark::DoNotOptimize(rig.sound.frames);
    }
    report(state, seconds);
}
BENCHMARK(BM_process)->DenseRange(0, vantorel::process_count - 1)->Unit(benchmark::kMillisecond);

// Two of the heaviest entries in a row: flurry of 23 copies (the sound grows
// to fill the half), then reverb1 at its longest ring.
void BM_heaviest_preparation(benchmark::State &state)
{
    Rig rig;
    const std::vector<float> chain = {15, 23, 0.9f, 1.2f, 0.15f, 0.15f, 0.0f, 8, 0.99f, 1.0f, 0.8f};
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = clock_type::now();
        rig.load();
        rig.run(chain);
        vantorel::normalise(rig.sound.work + rig.sound.in_start, rig.sound.frames * rig.sound.channels);
        seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        benchmark::DoNotOptimize(rig.sound.frames);
    }
    report(state, seconds);
}
BENCHMARK(BM_heaviest_preparation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
