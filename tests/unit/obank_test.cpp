// Oscillator bank: set-up values, band limits, analysis-resynthesis of a
// stationary sine, the hop glide, silent bins, and the table position kept
// inside the table for any increment.
#include "obank.h"

#include "rdft.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace vantorel;

namespace {

constexpr int R = 44100;
constexpr int N = 512;
constexpr int D = 64;
const double two_pi = 6.283185307179586;

struct Bank {
    t_obank *b = pvkit_obank_new();
    Bank(int n = N, int d = D, float lo = 0.0f, float hi = 15000.0f)
    {
        EXPECT_TRUE(pvkit_obank_initialize(b, lo, hi, 8, R, d, n));
    }
    ~Bank() { pvkit_obank_destroy(b); }
    Bank(const Bank &) = delete;
    Bank &operator=(const Bank &) = delete;
};

// A cosine at `bins` bin spacings of an N-point frame, starting at sample `from`.
std::vector<float> cosine(double bins, int from, int count, double amplitude = 1.0)
{
    std::vector<float> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = static_cast<float>(amplitude * std::cos(two_pi * bins * (from + i) / N));
    return v;
}

// One hop of analysis and resynthesis on one bank.
std::vector<float> hop(t_obank *b, const std::vector<float> &in)
{
    std::vector<float> out(b->D);
    pvkit_shiftin(b, in.data());
    pvkit_obank_analyze(b);
    pvkit_obank_synthesize(b);
    pvkit_shiftout(b, out.data());
    return out;
}

// Analyses `signal` hop by hop on a fresh bank; returns the loudest bin of
// the last frame and its frequency (Hz).
std::pair<int, float> loudest(const std::vector<float> &signal)
{
    Bank probe;
    for (size_t at = 0; at + D <= signal.size(); at += D) {
        pvkit_shiftin(probe.b, signal.data() + at);
        pvkit_obank_analyze(probe.b);
        pvkit_shiftout(probe.b, std::vector<float>(D).data());
    }
    int best = 0;
    for (int k = 1; k <= N / 2; ++k)
        if (probe.b->bank_frame[2 * k] > probe.b->bank_frame[2 * best])
            best = k;
    return {best, probe.b->bank_frame[2 * best + 1]};
}

}  // namespace

TEST(Obank, InitialisedFieldsAt44100With512PointsAndHop64)
{
    Bank bank;
    const t_obank &b = *bank.b;
    EXPECT_EQ(b.R, 44100);
    EXPECT_EQ(b.N, 512);
    EXPECT_EQ(b.N2, 256);
    EXPECT_EQ(b.Nw, 512);
    EXPECT_EQ(b.D, 64);
    EXPECT_EQ(b.input_count, -512);
    EXPECT_EQ(b.fundamental, 86.1328125f);
    EXPECT_FLOAT_EQ(b.hz_to_increment, 0.18575963f);
    EXPECT_FLOAT_EQ(b.factor_in, static_cast<float>(44100.0 / (2 * M_PI * 64)));
    EXPECT_EQ(b.table_length, 8192);
    EXPECT_EQ(b.inverse_hop, 1.0f / 64);
    EXPECT_EQ(b.mult, 1.0f / 512);
    EXPECT_EQ(b.pitch_increment, 8192.0f / 44100.0f);
    EXPECT_EQ(b.synth_threshold, 1e-6f);
    EXPECT_EQ(b.lo_bin, 0);
    EXPECT_EQ(b.hi_bin, 176);
    EXPECT_EQ(b.lo_freq, 0.0f);
    EXPECT_EQ(b.hi_freq, 15000.0f);

    // One cosine period scaled by N.
    EXPECT_EQ(b.table[0], 512.0f);
    EXPECT_NEAR(b.table[2048], 0.0f, 1e-3);
    EXPECT_NEAR(b.table[4096], -512.0f, 1e-3);
    EXPECT_NEAR(b.table[1024], 512.0f * std::sqrt(0.5), 1e-3);

    // The Hann set and the rdft tables for this size; silent state.
    std::vector<float> H(N), A(N), S(N);
    makehanning(H.data(), A.data(), S.data(), N, N, D, 0);
    EXPECT_EQ(std::memcmp(b.analysis_window, A.data(), N * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(b.synthesis_window, S.data(), N * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(b.plain_window, H.data(), N * sizeof(float)), 0);
    std::vector<int> ip(2 * N);
    std::vector<float> w(2 * N);
    init_rdft(N, ip.data(), w.data());
    EXPECT_EQ(std::memcmp(b.twiddles, w.data(), N / 2 * sizeof(float)), 0);
    EXPECT_EQ(b.bitrev[0], ip[0]);
    EXPECT_EQ(b.bitrev[1], ip[1]);
    for (int i = 0; i < N; ++i) {
        ASSERT_EQ(b.input_buffer[i], 0.0f);
        ASSERT_EQ(b.output_buffer[i], 0.0f);
    }
    for (int k = 0; k <= N; ++k)
        ASSERT_TRUE(b.last_amp[k] == 0.0f && b.last_freq[k] == 0.0f && b.osc_phase[k] == 0.0f);
    for (int k = 0; k <= N / 2; ++k)
        ASSERT_EQ(b.lastphase[k], 0.0f);
}

TEST(Obank, InitialiseRestoresTheBandAndReleasesTheOldArrays)
{
    Bank bank(N, D, 1000.0f, 10.0f);  // an upper limit below one spacing means 15000 Hz
    EXPECT_EQ(bank.b->lo_bin, 12);
    EXPECT_EQ(bank.b->hi_bin, 176);
    EXPECT_EQ(bank.b->hi_freq, 15000.0f);
    // Another size on the same record (the leak checker sees a lost block).
    ASSERT_TRUE(pvkit_obank_initialize(bank.b, 0.0f, 15000.0f, 8, R, 128, 1024));
    EXPECT_EQ(bank.b->N2, 512);
    EXPECT_EQ(bank.b->hi_bin, 350);  // 349 x 44100/1024 Hz is the first centre at or above 15000
    EXPECT_EQ(bank.b->input_count, -1024);
    // Refused sizes leave an uninitialised bank.
    EXPECT_FALSE(pvkit_obank_initialize(bank.b, 0.0f, 15000.0f, 8, 0, 64, 512));
    EXPECT_EQ(bank.b->N, 0);
    EXPECT_EQ(bank.b->block, nullptr);
}

TEST(Obank, BandLimitsCountBinSpacings)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float spacing = 44100.0f / 512.0f;
    struct Case {
        float f;
        int hi;  // after pvkit_obank_topfreq
        int lo;  // after pvkit_obank_bottomfreq
    };
    const Case cases[] = {
        {0.0f, 176, 0},          // top: below one spacing restores 15000 Hz
        {-5.0f, 176, 0},
        {nan, 176, 0},           // NaN as 0
        {spacing * 0.5f, 176, 1},
        {spacing, 2, 1},
        {1000.0f, 13, 12},       // 12 spacings are the first at or above 1000 Hz
        {15000.0f, 176, 175},
        {22050.0f, 256, 256},    // Nyquist: bin 256 is never synthesised
        {30000.0f, 256, 256},
        // Counting stops at N/2: a running float sum would stall and hang.
        {1e30f, 256, 256},
        {inf, 256, 256},
    };
    Bank bank;
    for (const Case &c : cases) {
        pvkit_obank_topfreq(bank.b, c.f);
        pvkit_obank_bottomfreq(bank.b, c.f);
        EXPECT_EQ(bank.b->hi_bin, c.hi) << c.f;
        EXPECT_EQ(bank.b->lo_bin, c.lo) << c.f;
    }
}

TEST(Obank, BandLimitsWaitForTheFirstInitialisation)
{
    // No spacing yet (0 Hz): counting up to a frequency would never end.
    t_obank *b = pvkit_obank_new();
    ASSERT_NE(b, nullptr);
    b->hi_bin = 7;
    b->lo_bin = 3;
    pvkit_obank_topfreq(b, 1000.0f);
    pvkit_obank_bottomfreq(b, 1000.0f);
    EXPECT_EQ(b->hi_bin, 7);
    EXPECT_EQ(b->lo_bin, 3);
    pvkit_obank_destroy(b);
}

TEST(Obank, StationarySineComesBackAtItsFrequencyAndTransposed)
{
    struct Case {
        float transposition;
        int bin;
        float hz;
    };
    const Case cases[] = {{1.0f, 10, 861.328125f}, {2.0f, 20, 1722.65625f}, {0.5f, 5, 430.664063f}};
    for (const Case &c : cases) {
        Bank bank;
        bank.b->pitch_increment = c.transposition * bank.b->hz_to_increment;
        std::vector<float> out;
        for (int h = 0; h < 48; ++h) {
            const std::vector<float> o = hop(bank.b, cosine(10, h * D, D, 0.5));
            out.insert(out.end(), o.begin(), o.end());
        }
        // The analysed frame: bin 10 at its centre frequency.
        EXPECT_NEAR(bank.b->bank_frame[2 * 10 + 1] / bank.b->pitch_increment, 861.328125f, 0.01f);
        // The output analysed again, after the start-up hops.
        const std::vector<float> settled(out.begin() + 16 * D, out.end());
        const auto [bin, hz] = loudest(settled);
        EXPECT_EQ(bin, c.bin) << c.transposition;
        EXPECT_NEAR(hz, c.hz, 0.05f) << c.transposition;
    }
}

TEST(Obank, IncrementGlidesLinearlyAcrossOneHop)
{
    Bank bank;
    for (int h = 0; h < 16; ++h)
        hop(bank.b, cosine(10, h * D, D));
    // Bin 10 runs at 10 x 16 = 160 table points per sample.
    const float x0 = bank.b->osc_phase[10];
    ASSERT_NEAR(bank.b->last_freq[10], 160.0f, 1e-3f);
    bank.b->pitch_increment = 2.0f * bank.b->hz_to_increment;
    hop(bank.b, cosine(10, 16 * D, D));
    EXPECT_NEAR(bank.b->last_freq[10], 320.0f, 2e-3f);
    // sum over n of 160 + n * 160/64 = 10240 + 2.5 * 2016 = 15280 = 7088 (mod 8192).
    const float advance = std::fmod(bank.b->osc_phase[10] - x0 + 8192.0f, 8192.0f);
    EXPECT_NEAR(advance, 7088.0f, 0.1f);
}

TEST(Obank, BinsNotAboveTheThresholdLeaveEverythingAsItWas)
{
    Bank bank;
    for (int h = 0; h < 12; ++h)
        hop(bank.b, cosine(10, h * D, D));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float quiet[] = {0.0f, 1e-6f, 1e-7f, -1.0f, nan, inf, -inf};
    t_obank &b = *bank.b;
    for (int k = 0; k <= b.N2; ++k) {
        b.bank_frame[2 * k] = quiet[k % 7];
        b.bank_frame[2 * k + 1] = 1000.0f;
    }
    const std::vector<float> frame(b.bank_frame, b.bank_frame + N + 2);
    const std::vector<float> amp(b.last_amp, b.last_amp + N + 1), freq(b.last_freq, b.last_freq + N + 1),
        phase(b.osc_phase, b.osc_phase + N + 1), out(b.output_buffer, b.output_buffer + N);
    pvkit_obank_synthesize(bank.b);
    EXPECT_EQ(std::memcmp(b.bank_frame, frame.data(), frame.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(b.last_amp, amp.data(), amp.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(b.last_freq, freq.data(), freq.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(b.osc_phase, phase.data(), phase.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(b.output_buffer, out.data(), out.size() * sizeof(float)), 0);
}

TEST(Obank, TablePositionStaysInsideTheTableForAnyIncrement)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        float increment;  // table points per sample, before and during the hop
        bool steady;      // the position never leaves 0: every sample reads table[0]
    };
    const Case cases[] = {
        // -1e-5 + 8192 rounds to 8192.0: one past the table unless the edge is fixed.
        {"tiny negative", -1e-5f, true},
        {"NaN sounds as 0", nan, true},
        {"infinity sounds as 0", inf, true},
        {"minus infinity sounds as 0", -inf, true},
        {"huge", 1e30f, false},
        {"huge negative", -3e38f, false},
        {"one turn", 8192.0f, true},
        {"minus three turns", -3.0f * 8192.0f, true},
    };
    for (const Case &c : cases) {
        Bank bank;
        t_obank &b = *bank.b;
        const int k = 7;
        b.lo_bin = k;
        b.hi_bin = k + 1;
        b.pitch_increment = 1.0f;
        b.bank_frame[2 * k] = 1.0f;
        b.bank_frame[2 * k + 1] = c.increment;
        b.last_amp[k] = 1.0f;
        b.last_freq[k] = std::isfinite(c.increment) ? c.increment : 0.0f;
        pvkit_obank_synthesize(bank.b);
        EXPECT_TRUE(b.osc_phase[k] >= 0.0f && b.osc_phase[k] < 8192.0f) << c.what << " " << b.osc_phase[k];
        if (!std::isfinite(c.increment)) {
            EXPECT_EQ(b.bank_frame[2 * k + 1], 0.0f) << c.what;
        }
        for (int n = 0; n < D; ++n) {
            ASSERT_TRUE(std::isfinite(b.output_buffer[n])) << c.what;
            if (c.steady) {
                ASSERT_EQ(b.output_buffer[n], 512.0f) << c.what << " sample " << n;
            }
        }
    }
}

TEST(Obank, ShiftsMoveOneHopAndTheRotationStaysReduced)
{
    Bank bank(16, 4);
    t_obank &b = *bank.b;
    std::vector<float> in = {1, 2, 3, 4};
    pvkit_shiftin(bank.b, in.data());
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(b.input_buffer[i], 0.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.input_buffer[12 + i], in[i]);
    in = {5, 6, 7, 8};
    pvkit_shiftin(bank.b, in.data());
    EXPECT_EQ(b.input_buffer[8], 1.0f);
    EXPECT_EQ(b.input_buffer[15], 8.0f);

    for (int i = 0; i < 16; ++i)
        b.output_buffer[i] = static_cast<float>(16 * (i + 1));
    std::vector<float> out(4);
    pvkit_shiftout(bank.b, out.data());
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4}));  // times 1/16
    EXPECT_EQ(b.output_buffer[0], 80.0f);
    EXPECT_EQ(b.output_buffer[11], 256.0f);
    for (int i = 12; i < 16; ++i)
        EXPECT_EQ(b.output_buffer[i], 0.0f);

    // The first analysis folds at -N (= 0), then every hop advances by D
    // modulo N, however long the bank runs.
    EXPECT_EQ(b.input_count, 4);
    for (int h = 2; h <= 100001; ++h) {
        pvkit_shiftout(bank.b, out.data());
        ASSERT_EQ(b.input_count, (h * 4) % 16);
    }
}

TEST(Obank, WideKernelGivesThePlainKernelsBits)
{
    if (!simd_wide_available())
        GTEST_SKIP() << "no AVX2 on this CPU: only the plain kernel runs";
    // Two banks fed the same frames, one synthesised by each kernel: every bit
    // of the output and of the oscillator state must agree. Hops that are not
    // a multiple of the wide kernel's eight samples, groups cut short by silent
    // bins and by increments beyond half a table (the general path between
    // groups), gliding transpositions, negative and tiny amplitudes.
    struct Size {
        int n, d;
    };
    const Size sizes[] = {{512, 64}, {4096, 512}, {256, 13}, {64, 5}, {32, 8}, {16, 3}, {8, 1}};
    std::mt19937 rng(7);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (const Size &size : sizes) {
        SCOPED_TRACE(size.n);
        Bank plain(size.n, size.d), wide(size.n, size.d);
        t_obank &p = *plain.b, &w = *wide.b;
        p.hi_bin = w.hi_bin = p.N2;
        std::vector<float> out_p(size.d), out_w(size.d);
        for (int h = 0; h < (size.n > 1024 ? 40 : 300); ++h) {
            const float transposition = h % 7 == 0 ? uniform(-3.0f, 3.0f) : 1.0f;
            pvkit_obank_transpose(plain.b, transposition);
            pvkit_obank_transpose(wide.b, transposition);
            pvkit_obank_threshold(plain.b, h % 5 == 0 ? 0.0f : 1e-6f);
            pvkit_obank_threshold(wide.b, h % 5 == 0 ? 0.0f : 1e-6f);
            for (int k = 0; k <= p.N2; ++k) {
                const uint32_t kind = rng() % 16;
                float a = uniform(0.0f, 2.0f);
                if (kind == 0)
                    a = 0.0f;  // silent: the group is cut here
                else if (kind == 1)
                    a = -a;
                else if (kind == 2)
                    a = 1e-30f;
                float hz = static_cast<float>(k) * p.fundamental + uniform(-50.0f, 50.0f);
                if (kind == 3)
                    hz = uniform(-40000.0f, 40000.0f);  // beyond half a table at 44100 Hz
                p.bank_frame[2 * k] = w.bank_frame[2 * k] = a;
                p.bank_frame[2 * k + 1] = w.bank_frame[2 * k + 1] = hz;
            }
            pvkit_obank_synthesize_with(plain.b, simd::plain);
            pvkit_obank_synthesize_with(wide.b, simd::wide);
            ASSERT_EQ(std::memcmp(p.output_buffer, w.output_buffer, sizeof(float) * size.n), 0) << "hop " << h;
            ASSERT_EQ(std::memcmp(p.osc_phase, w.osc_phase, sizeof(float) * (size.n + 1)), 0) << "hop " << h;
            ASSERT_EQ(std::memcmp(p.last_amp, w.last_amp, sizeof(float) * (size.n + 1)), 0) << "hop " << h;
            ASSERT_EQ(std::memcmp(p.last_freq, w.last_freq, sizeof(float) * (size.n + 1)), 0) << "hop " << h;
            ASSERT_EQ(std::memcmp(p.bank_frame, w.bank_frame, sizeof(float) * (size.n + 2)), 0) << "hop " << h;
            pvkit_shiftout(plain.b, out_p.data());
            pvkit_shiftout(wide.b, out_w.data());
            ASSERT_EQ(std::memcmp(out_p.data(), out_w.data(), sizeof(float) * size.d), 0) << "hop " << h;
        }
    }
}

TEST(Obank, SynthesisRunsTheBestKernel)
{
    // pvkit_obank_synthesize is the wide kernel where the CPU has it, and the
    // same bits as the plain one on an analysed noise input either way.
    Bank chosen, plain;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> in(D), out_c(D), out_p(D);
    for (int h = 0; h < 40; ++h) {
        for (float &v : in)
            v = noise(rng);
        pvkit_shiftin(chosen.b, in.data());
        pvkit_shiftin(plain.b, in.data());
        pvkit_obank_analyze(chosen.b);
        pvkit_obank_analyze(plain.b);
        pvkit_obank_synthesize(chosen.b);
        pvkit_obank_synthesize_with(plain.b, simd::plain);
        pvkit_shiftout(chosen.b, out_c.data());
        pvkit_shiftout(plain.b, out_p.data());
        ASSERT_EQ(std::memcmp(out_c.data(), out_p.data(), sizeof(float) * D), 0) << "hop " << h;
    }
}
