// binprobe~ in the real host: a sine at a bin centre through the shared
// transform, every output bit against a reference analysis, the message and
// creation texts, mute and bypass, the frames the fixed arrays can hold
// (creation, messages, DSP starts, the limit case) and the bins above the
// frame with overlap 1.
#include "harness.h"

#include "convert.h"
#include "rdft.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

constexpr int D = 64;  // the host's block size

// Deterministic noise in [-0.5, 0.5).
floats noise(int n, uint32_t seed = 777)
{
    floats v(n);
    for (float &x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

uint32_t bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// A [binprobe~ args] with its three outlets recorded for `blocks` blocks of
// `block` samples, fed from `input` (a signal or an object box's index).
struct Probe {
    vt::Patch p;
    int x = -1;
    int blocks;
    int block;

    Probe(const std::string &args, int blocks_, int block_ = D) : blocks(blocks_), block(block_)
    {
        p.block_size = block;
        x = p.obj("binprobe~" + (args.empty() ? "" : " " + args));
    }
    void feed(int from) { p.connect(from, 0, x, 0); }
    void feed(const floats &in) { feed(p.signal(in)); }
    void message(int tick, const std::string &text) { p.message(tick, x, text); }
    vt::Result run()
    {
        const int n = blocks * block;
        p.record(x, 0, "amp", n);
        p.record(x, 1, "freq", n);
        p.record(x, 2, "index", n);
        return vt::run(p, blocks);
    }
};

// The analysis with the shared routines, step by step as the object runs it:
// per block the input shifted in, folded at the running count, transformed and
// converted; sample k of a block is bin k (0 above N/2).
struct Reference {
    int N, Nw;
    floats H, A, S, input, frame, bins, phases;
    std::vector<int> ip;
    floats w;
    int count;
    float fundamental, factor;

    Reference(int overlap, int winfac)
        : N(overlap * D), Nw(winfac * N), H(Nw), A(Nw), S(Nw), input(Nw), frame(N), bins(N + 2),
          phases(N / 2 + 1), ip(N + 2), w(N), count(-Nw)
    {
        vantorel::makehanning(H.data(), A.data(), S.data(), Nw, N, D, 0);
        vantorel::init_rdft(N, ip.data(), w.data());
        fundamental = 44100.0f / static_cast<float>(N);
        factor = static_cast<float>(44100 * 0.15915494309137826 / D);
    }
    void block(const float *in, float *amp, float *freq)
    {
        std::memmove(input.data(), input.data() + D, sizeof(float) * (Nw - D));
        std::memcpy(input.data() + Nw - D, in, sizeof(float) * D);
        vantorel::fold(input.data(), A.data(), Nw, frame.data(), N, count + D);
        vantorel::rdft(N, 1, frame.data(), ip.data(), w.data());
        vantorel::convert(frame.data(), bins.data(), N / 2, phases.data(), fundamental, factor);
        for (int k = 0; k < D; ++k) {
            amp[k] = k <= N / 2 ? bins[2 * k] : 0.0f;
            freq[k] = k <= N / 2 ? bins[2 * k + 1] : 0.0f;
        }
        count = (count + D) % Nw;
    }
};

void expect_index_ramp(const floats &index, int block, const char *what)
{
    for (size_t t = 0; t < index.size(); ++t)
        ASSERT_EQ(index[t], static_cast<float>(t % block)) << what << ", sample " << t;
}

TEST(Binprobe, SineAtTheCentreOfBinTen)
{
    // The defaults at 44.1 kHz and 64-sample blocks: N = 256, bins 172.27 Hz
    // apart, a window of 512 samples. A unit cosine at the centre of bin 10:
    // once the window is full its amplitude is 1 at sample 10 with 0.1118 on
    // both neighbours, and all three read its frequency. The host's own
    // double-precision transform, bound by mistake, would give other numbers.
    Probe probe("", 16);
    probe.feed(probe.p.obj("osc~ 1722.65625"));
    probe.message(0, "fftinfo");
    const vt::Result r = probe.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{"binprobe~: FFT size 256, hopsize 64, windowsize 512"});
    const floats &amp = r.array("amp"), &freq = r.array("freq");
    for (int b = 8; b < 16; ++b) {
        SCOPED_TRACE(b);
        const float *a = amp.data() + b * D, *f = freq.data() + b * D;
        EXPECT_NEAR(a[10], 1.0, 1e-3);
        EXPECT_NEAR(a[9], 0.1118, 1e-3);
        EXPECT_NEAR(a[11], 0.1118, 1e-3);
        for (int k : {9, 10, 11})
            EXPECT_NEAR(f[k], 1722.65625, 0.01) << "bin " << k;
        for (int k = 0; k < D; ++k) {
            if (k < 8 || k > 12) {
                EXPECT_LT(a[k], 1e-3) << "bin " << k;
            }
        }
    }
    expect_index_ramp(r.array("index"), D, "index");
}

TEST(Binprobe, EveryOutputBitMatchesTheReferenceAnalysis)
{
    // Noise through the defaults, a longer frame with a stretched window, and
    // overlap 1 (a frame of one block: the bins above 32 carry 0).
    struct Case {
        const char *args;
        int overlap, winfac;
    };
    const Case cases[] = {{"", 4, 2}, {"0 4000 8 4", 8, 4}, {"0 4000 2 1", 2, 1}, {"0 4000 1 1", 1, 1}};
    const int blocks = 40;
    const floats in = noise(blocks * D);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        Probe probe(c.args, blocks);
        probe.feed(in);
        const vt::Result r = probe.run();
        ASSERT_TRUE(r.ok()) << r.report();
        Reference ref(c.overlap, c.winfac);
        floats amp(D), freq(D);
        for (int b = 0; b < blocks; ++b) {
            ref.block(in.data() + b * D, amp.data(), freq.data());
            for (int k = 0; k < D; ++k) {
                ASSERT_EQ(bits(r.array("amp")[b * D + k]), bits(amp[k])) << "block " << b << " bin " << k;
                ASSERT_EQ(bits(r.array("freq")[b * D + k]), bits(freq[k])) << "block " << b << " bin " << k;
            }
        }
        expect_index_ramp(r.array("index"), D, "index");
    }
}

TEST(Binprobe, MessageAndCreationTexts)
{
    struct Case {
        const char *args;
        std::vector<std::string> messages;  // one per tick from tick 1
        lines expected;
    };
    const Case cases[] = {
        {"", {"overlap 3", "fftinfo"},
         {"error: 3.000000 is not a power of two", "binprobe~: FFT size 256, hopsize 64, windowsize 512"}},
        {"", {"overlap 8", "fftinfo", "winfac 4", "fftinfo"},
         {"binprobe~: FFT size 512, hopsize 64, windowsize 1024", "binprobe~: FFT size 512, hopsize 64, windowsize 2048"}},
        {"", {"overlap 1e10", "winfac -4", "overlap 0", "fftinfo"},
         {"error: 10000000000.000000 is not a power of two", "error: -4.000000 is not a power of two",
          "error: 0.000000 is not a power of two", "binprobe~: FFT size 256, hopsize 64, windowsize 512"}},
        {"", {"lowfreq 5000"}, {"error: current maximum is 4000.000000"}},
        {"", {"highfreq 30000", "lowfreq 30000"}, {"error: current maximum is 22050.000000"}},
        {"", {"lowfreq 100", "highfreq 50"}, {"error: current minimum is 100.000000"}},
        {"", {"lowfreq -20", "highfreq -1"}, {"error: current minimum is 0.000000"}},  // lo stored as 0
        // One bin spacing (172.27 Hz) above the upper limit lifts it to 3000 Hz.
        {"0 50", {"lowfreq 5000"}, {"error: current maximum is 3000.000000"}},
        // Creation clamps: limits outside their ranges, factors that are no
        // powers of two.
        {"-5 10 3 3", {"lowfreq 5000", "fftinfo"},
         {"error: current maximum is 4000.000000", "binprobe~: FFT size 256, hopsize 64, windowsize 512"}},
        {"30000 30000 8 4", {"lowfreq 5000", "fftinfo"},
         {"error: current maximum is 4000.000000", "binprobe~: FFT size 512, hopsize 64, windowsize 2048"}},
        {"200 1000", {"highfreq 100"}, {"error: current minimum is 200.000000"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.args) + " / " + c.messages.front());
        Probe probe(c.args, 8);
        probe.feed(noise(8 * D));
        for (size_t i = 0; i < c.messages.size(); ++i)
            probe.message(static_cast<int>(i) + 1, c.messages[i]);
        const vt::Result r = probe.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), c.expected);
    }
}

TEST(Binprobe, MuteAndBypass)
{
    // mute: amplitude and frequency 0, the index runs on; bypass: all three
    // 0; off again, the analysis goes on from where it stood.
    const int blocks = 12;
    const floats in = noise(blocks * D);
    Probe probe("", blocks);
    probe.feed(in);
    probe.message(3, "mute 1");
    probe.message(5, "mute 0");
    probe.message(7, "bypass 1");
    probe.message(9, "bypass 0");
    const vt::Result r = probe.run();
    ASSERT_TRUE(r.ok()) << r.report();
    // Blocks 3, 4 (mute) and 7, 8 (bypass) keep the analysis where it was:
    // the reference sees only the other blocks.
    Reference ref(4, 2);
    floats amp(D), freq(D);
    for (int b = 0; b < blocks; ++b) {
        SCOPED_TRACE(b);
        const bool muted = b == 3 || b == 4, bypassed = b == 7 || b == 8;
        if (!muted && !bypassed)
            ref.block(in.data() + b * D, amp.data(), freq.data());
        for (int k = 0; k < D; ++k) {
            const int t = b * D + k;
            EXPECT_EQ(r.array("amp")[t], muted || bypassed ? 0.0f : amp[k]) << k;
            EXPECT_EQ(r.array("freq")[t], muted || bypassed ? 0.0f : freq[k]) << k;
            EXPECT_EQ(r.array("index")[t], bypassed ? 0.0f : static_cast<float>(k)) << k;
        }
    }
}

TEST(Binprobe, MuteIsAFlagForAnyNonZeroValue)
{
    // 65536 truncates to no 16-bit flag of 0: the object is muted all the same.
    Probe probe("", 4);
    probe.feed(noise(4 * D));
    probe.message(-1, "mute 65536");
    const vt::Result r = probe.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("amp"), floats(4 * D, 0.0f));
    expect_index_ramp(r.array("index"), D, "index");
}

TEST(Binprobe, ADspStartAtANewBlockSizeReinitialisesAndClearsBypass)
{
    // Created at the host's 64, started at 128: N = 512, Nw = 1024, and the
    // bypass set before the start is gone.
    Probe probe("", 6, 128);
    probe.feed(noise(6 * 128));
    probe.message(-1, "bypass 1");
    probe.message(1, "fftinfo");
    const vt::Result r = probe.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{"binprobe~: FFT size 512, hopsize 128, windowsize 1024"});
    expect_index_ramp(r.array("index"), 128, "index");
    float loudest = 0.0f;
    for (float a : r.array("amp"))
        loudest = std::fmax(loudest, a);
    EXPECT_GT(loudest, 0.01f);
}

TEST(Binprobe, FramesBeyondTheFixedArraysAreRefused)
{
    // The arrays hold a frame of 16384 points and a window of 65536 samples.
    // A creation argument that does not fit falls back to overlap 4 and
    // winfac 2; a message that does not fit is refused and changes nothing; a
    // DSP start that does not fit outputs as mute, with one text, until a
    // message (or DSP start) that fits.
    struct Case {
        const char *what;
        const char *args;
        int block;
        std::vector<std::string> messages;  // from tick 1
        lines expected;
        enum { runs, silent, filling } output;  // silent: amplitude 0 and the index ramp in every block;
                                                 // filling: a window too long to fill in these blocks
    };
    const Case cases[] = {
        {"overlap 512 at creation", "0 4000 512 2", D, {"fftinfo"},
         {"binprobe~: FFT size 256, hopsize 64, windowsize 512"}, Case::runs},
        {"winfac 512 at creation", "0 4000 4 512", D, {"fftinfo"},
         {"binprobe~: FFT size 256, hopsize 64, windowsize 512"}, Case::runs},
        {"the largest window at creation", "0 4000 4 256", D, {"fftinfo"},
         {"binprobe~: FFT size 256, hopsize 64, windowsize 65536"}, Case::filling},
        {"overlap 512", "", D, {"overlap 512", "fftinfo"},
         {"error: binprobe~: overlap 512 too large for the frame",
          "binprobe~: FFT size 256, hopsize 64, windowsize 512"}, Case::runs},
        {"winfac 512", "", D, {"winfac 512", "fftinfo"},
         {"error: binprobe~: winfac 512 too large for the window",
          "binprobe~: FFT size 256, hopsize 64, windowsize 512"}, Case::runs},
        {"overlap 256 with winfac 8", "0 4000 2 8", D, {"overlap 256", "fftinfo"},
         {"error: binprobe~: overlap 256 too large for the window",
          "binprobe~: FFT size 128, hopsize 64, windowsize 1024"}, Case::runs},
        {"a frame of one point", "0 4000 1 1", 1, {"fftinfo"},
         {"error: binprobe~: block size 1 too small for the frame", "binprobe~: FFT size 64, hopsize 64, windowsize 64"},
         Case::silent},
        {"block 8192 with the defaults", "", 8192, {},
         {"error: binprobe~: block size 8192 too large for the frame"}, Case::silent},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int blocks = c.block >= 1024 ? 3 : 8;
        Probe probe(c.args, blocks, c.block);
        probe.feed(noise(blocks * c.block));
        for (size_t i = 0; i < c.messages.size(); ++i)
            probe.message(static_cast<int>(i) + 1, c.messages[i]);
        const vt::Result r = probe.run();
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), c.expected);
        expect_index_ramp(r.array("index"), c.block, c.what);
        float loudest = 0.0f;
        for (float a : r.array("amp"))
            loudest = std::fmax(loudest, a);
        if (c.output == Case::silent) {
            EXPECT_EQ(loudest, 0.0f);
            EXPECT_EQ(r.array("freq"), floats(blocks * c.block, 0.0f));
        } else if (c.output == Case::runs) {
            EXPECT_GT(loudest, 0.01f);
        }
    }
}

TEST(Binprobe, AFrameThatFitsAgainEndsTheRefusal)
{
    // [block~ 8192] with the defaults does not fit (N = 32768); overlap 2
    // (N = 16384, Nw = 32768) does, and the analysis starts.
    const int block = 8192, blocks = 4;
    Probe probe("", blocks, block);
    probe.feed(noise(blocks * block));
    probe.message(1, "overlap 2");
    probe.message(2, "fftinfo");
    const vt::Result r = probe.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"error: binprobe~: block size 8192 too large for the frame",
                                "binprobe~: FFT size 16384, hopsize 8192, windowsize 32768"}));
    const floats &amp = r.array("amp");
    EXPECT_EQ(floats(amp.begin(), amp.begin() + block), floats(block, 0.0f));
    float loudest = 0.0f;
    for (size_t t = block; t < amp.size(); ++t)
        loudest = std::fmax(loudest, amp[t]);
    EXPECT_GT(loudest, 0.01f);
}

TEST(Binprobe, TheLimitCaseRuns)
{
    // overlap 256 and winfac 4 at 64-sample blocks: N = 16384 and Nw = 65536,
    // both arrays full. A cosine at the centre of bin 10 (26.92 Hz) shows its
    // peak at sample 10 once the 1024-block window is full.
    const int blocks = 1030;
    Probe probe("0 4000 256 4", blocks);
    probe.feed(probe.p.obj("osc~ 26.9165039"));
    probe.message(0, "fftinfo");
    const vt::Result r = probe.run();
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{"binprobe~: FFT size 16384, hopsize 64, windowsize 65536"});
    const float *a = r.array("amp").data() + (blocks - 1) * D;
    EXPECT_NEAR(a[10], 1.0, 2e-2);
    for (int k = 0; k < D; ++k) {
        if (k < 8 || k > 12) {
            EXPECT_LT(a[k], 1e-2) << "bin " << k;
        }
    }
}

TEST(Binprobe, OverlapOneLeavesNoStaleBinsAboveTheFrame)
{
    // After an overlap-4 run the bins array holds values up to bin 128; with
    // overlap 1 the frame has bins 0 ... 32 only, and samples 33 ... 63 are 0.
    const int blocks = 12;
    Probe probe("", blocks);
    probe.feed(noise(blocks * D));
    probe.message(5, "overlap 1");
    const vt::Result r = probe.run();
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &amp = r.array("amp"), &freq = r.array("freq");
    for (int b = 0; b < blocks; ++b) {
        SCOPED_TRACE(b);
        float above = 0.0f, below = 0.0f;
        for (int k = 0; k < D; ++k)
            (k > 32 ? above : below) = std::fmax(k > 32 ? above : below, amp[b * D + k]);
        EXPECT_GT(below, 0.0f);
        if (b < 5) {
            EXPECT_GT(above, 0.0f);
        } else {
            EXPECT_EQ(above, 0.0f);
            for (int k = 33; k < D; ++k)
                ASSERT_EQ(freq[b * D + k], 0.0f) << k;
        }
    }
}

}  // namespace
