// prismoid~ in the real host: channel count and connections, sizes, the fade
// signal, mute, band limits, the distribution of bins over channels with
// their transpositions, the distribution messages and their texts, and
// hostile sizes, rates and signals.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

constexpr double bin_hz = 44100.0 / 512.0;  // bin spacing at block 64, overlap 8

// Amplitude of the component at hz in x[from ...] (a plain DFT sum, 44100 Hz).
double tone(const floats &x, double hz, size_t from = 0)
{
    std::complex<double> sum = 0;
    for (size_t n = from; n < x.size(); ++n)
        sum += static_cast<double>(x[n]) * std::polar(1.0, -2 * M_PI * hz * static_cast<double>(n) / 44100.0);
    return 2.0 * std::abs(sum) / static_cast<double>(x.size() - from);
}

double peak(const floats &x, size_t from = 0)
{
    double m = 0;
    for (size_t n = from; n < x.size(); ++n)
        m = std::max(m, std::fabs(static_cast<double>(x[n])));
    return m;
}

std::string numbers(const std::vector<int> &v)
{
    std::string s;
    for (int i : v)
        s += (s.empty() ? "" : " ") + std::to_string(i);
    return s;
}

std::vector<int> identity(int n)
{
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

// Records several signals of one run. Each goes into its own array, and at
// the end one soundfiler message writes them all as the channels of one wav
// file, read back here (the harness reads back one recorded array per run).
struct Capture {
    std::vector<std::string> names;
    int samples = 0;
    int filer = -1;
    std::string dir;

    void add(vt::Patch &p, int from, int outlet, const std::string &name, int n)
    {
        samples = n;
        names.push_back(name);
        p.array(name, n);
        const int writer = p.obj("tabwrite~ " + name);
        p.connect(from, outlet, writer, 0);
        p.message(-1, writer, "bang");  // from the first DSP block on
    }
    // Runs `ticks` ticks, then one more to write the file.
    std::map<std::string, floats> run(vt::Patch &p, int ticks, vt::Result &r, const vt::Options &o = {})
    {
        std::map<std::string, floats> out;
        char templ[] = "/tmp/vantorel-capture-XXXXXX";
        if (!mkdtemp(templ))
            return out;
        dir = templ;
        filer = p.obj("soundfiler");
        std::string msg = "write -bytes 4 " + dir + "/capture.wav";
        for (const std::string &n : names)
            msg += " " + n;
        p.message(ticks, filer, msg);
        r = vt::run(p, ticks + 1, o);
        std::ifstream in(dir + "/capture.wav", std::ios::binary);
        std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto u32 = [&](size_t at) {
            uint32_t v = 0;
            std::memcpy(&v, b.data() + at, 4);
            return v;
        };
        size_t channels = 0;
        for (size_t at = 12; at + 8 <= b.size();) {
            const uint32_t size = u32(at + 4);
            if (!std::memcmp(b.data() + at, "fmt ", 4))
                channels = static_cast<unsigned char>(b[at + 10]);
            if (!std::memcmp(b.data() + at, "data", 4) && channels == names.size()) {
                const size_t frames = std::min<size_t>(size, b.size() - at - 8) / 4 / channels;
                for (size_t c = 0; c < channels; ++c) {
                    floats &v = out[names[c]];
                    for (size_t f = 0; f < frames; ++f) {
                        float x;
                        std::memcpy(&x, b.data() + at + 8 + 4 * (f * channels + c), 4);
                        v.push_back(x);
                    }
                }
                break;
            }
            at += 8 + size + (size & 1);
        }
        std::remove((dir + "/capture.wav").c_str());
        rmdir(dir.c_str());
        return out;
    }
};

// prismoid~ with `ch` channels fed by `source`, every transposition 1
// (unless `transpositions` says otherwise), a constant threshold.
struct Rig {
    vt::Patch p;
    Capture cap;
    int ch;
    int obj = -1;
    Rig(int channels, float threshold, const std::string &args = "")
        : ch(channels)
    {
        obj = p.obj("prismoid~ " + (args.empty() ? std::to_string(channels) : args));
        p.connect(p.obj("sig~ " + std::to_string(threshold)), 0, obj, 1 + ch);
    }
    void input(int from) { p.connect(from, 0, obj, 0); }
    // A cosine of amplitude 0.5 at the centre of `bin`.
    void sine(double bin)
    {
        const int osc = p.obj("osc~ " + std::to_string(bin * bin_hz));
        const int gain = p.obj("*~ 0.5");
        p.connect(osc, 0, gain, 0);
        input(gain);
    }
    void transpositions(const std::vector<std::string> &factors)
    {
        for (int c = 0; c < ch; ++c)
            p.connect(p.obj("sig~ " + factors[c % factors.size()]), 0, obj, 1 + c);
    }
    // Every signal outlet: "out0" ... "out<ch>" (the last is the sync outlet).
    void record(int samples)
    {
        for (int c = 0; c <= ch; ++c)
            cap.add(p, obj, c, "out" + std::to_string(c), samples);
    }
    std::map<std::string, floats> run(int ticks, vt::Result &r, const vt::Options &o = {})
    {
        return cap.run(p, ticks, r, o);
    }
};

floats blocks_of(const std::vector<float> &per_block)
{
    floats v;
    for (float b : per_block)
        v.insert(v.end(), 64, b);
    return v;
}

// The first sample of every 64-sample block (for readable failures next to
// the whole-signal comparison).
floats firsts(const floats &x)
{
    floats v;
    for (size_t i = 0; i < x.size(); i += 64)
        v.push_back(x[i]);
    return v;
}

}  // namespace

TEST(Prismoid, ChannelCountIsAPowerOfTwoWithItsInletsAndOutlets)
{
    struct Case {
        const char *args;
        int ch;
    };
    const Case cases[] = {{"", 2}, {"0", 2}, {"1", 2}, {"2", 2}, {"-3", 2}, {"3", 4}, {"5", 8}, {"foo", 2}};
    for (const Case &c : cases) {
        vt::Patch p;
        const int x = p.obj(std::string("prismoid~ ") + c.args);
        // The last signal inlet is the manual fade: in manual mode the sync
        // outlet (the last signal outlet) copies it.
        p.connect(p.obj("sig~ 0.25"), 0, x, c.ch + 4);
        p.connect(p.obj("sig~ 0.5"), 0, x, c.ch + 5);  // no such inlet
        p.message(0, x, "manual_override 1");
        p.record(x, c.ch, "sync", 64);
        p.print(x, c.ch + 1, "state");
        p.connect(x, c.ch + 2, p.obj("print none"), 0);  // no such outlet
        p.message(1, x, "showstate");
        const vt::Result r = vt::run(p, 2);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.array("sync"), floats(64, 0.25f)) << c.args;
        const lines state = r.printed("state");
        ASSERT_EQ(state.size(), 1u) << c.args;
        EXPECT_EQ(std::count(state[0].begin(), state[0].end(), ' '), 255) << c.args;  // 256 bins
        int failed = 0;
        for (const std::string &l : r.lines())
            failed += l.find("connection failed") != std::string::npos;
        EXPECT_EQ(failed, 2) << c.args << "\n" << r.report();
    }
}

TEST(Prismoid, FftinfoShowsTheSizesAndOverlapWaitsForTheNextDspStart)
{
    vt::Patch p;
    const int x = p.obj("prismoid~");
    p.message(-1, x, "fftinfo");
    p.message(1, x, "fftinfo");
    p.message(1, x, "overlap 5");
    p.message(1, x, "fftinfo");
    p.message(2, x, "overlap 3");
    p.message(2, x, "fftinfo");
    p.send(3, "pd", "dsp 0");
    p.send(3, "pd", "dsp 1");
    p.message(4, x, "fftinfo");
    p.message(4, x, "overlap 0");
    p.message(4, x, "fftinfo");
    p.message(4, x, "overlap 1");
    p.message(4, x, "fftinfo");
    p.message(4, x, "overlap 1e30");
    p.message(4, x, "fftinfo");
    p.message(4, x, "overlap 1048577");
    p.message(4, x, "overlap 1048576");
    p.message(4, x, "fftinfo");
    const vt::Result r = vt::run(p, 5);
    ASSERT_TRUE(r.ok()) << r.report();
    const lines expected = {
        "FFT size: 0",   "Overlap Factor: 8", "Hop size: 0",  // before DSP
        "FFT size: 512", "Overlap Factor: 8", "Hop size: 64",
        "FFT size: 512", "Overlap Factor: 8", "Hop size: 64",  // 5 gives 8
        "FFT size: 512", "Overlap Factor: 4", "Hop size: 64",  // 3 gives 4, used at the next start
        "FFT size: 256", "Overlap Factor: 4", "Hop size: 64",
        "FFT size: 256", "Overlap Factor: 2", "Hop size: 64",  // 0 and 1 give 2
        "FFT size: 256", "Overlap Factor: 2", "Hop size: 64",
        // Beyond 2^20 an overlap is refused and the previous one stays.
        "error: prismoid~: no memory for an overlap of 2147483648",
        "FFT size: 256", "Overlap Factor: 2", "Hop size: 64",
        "error: prismoid~: no memory for an overlap of 2097152",
        "FFT size: 256", "Overlap Factor: 1048576", "Hop size: 64",  // the largest overlap, kept until a DSP start
    };
    EXPECT_EQ(r.lines(), expected);
}

TEST(Prismoid, SyncOutletRampsOverOneSecondAndCopiesTheManualFade)
{
    struct Case {
        const char *what;
        std::string block;  // an extra [block~] for the subpatch
        int ramp;           // one second at the subpatch's rate (samples)
        int per_tick;       // subpatch blocks per harness tick (ticks count the parent's blocks)
    };
    const Case cases[] = {{"44100 Hz", "", 44100, 1}, {"upsampled twice", "block~ 64 1 2", 88200, 2}};
    for (const Case &c : cases) {
        Rig rig(2, 0.0f);
        if (!c.block.empty())
            rig.p.obj(c.block);
        rig.p.connect(rig.p.obj("sig~ 1.5"), 0, rig.obj, 6);
        // Manual mode for blocks 12 to 15.
        rig.p.message(12 / c.per_tick, rig.obj, "manual_override 1");
        rig.p.message(16 / c.per_tick, rig.obj, "manual_override 0");
        rig.p.record(rig.obj, 2, "sync", 18 * 64);
        const vt::Result r = vt::run(rig.p, 18 / c.per_tick);
        ASSERT_TRUE(r.ok()) << r.report();
        // The DSP start's fresh distribution: one block at 0, then the fade
        // from 0 by 64 samples per block; manual blocks copy the inlet as it
        // is; the fade resumes where it stood.
        std::vector<float> per_block = {0.0f};
        for (int counter = 0; counter <= 10 * 64; counter += 64)
            per_block.push_back(static_cast<float>(counter) / static_cast<float>(c.ramp));
        per_block.insert(per_block.end(), {1.5f, 1.5f, 1.5f, 1.5f});
        for (int counter = 11 * 64; counter <= 12 * 64; counter += 64)
            per_block.push_back(static_cast<float>(counter) / static_cast<float>(c.ramp));
        EXPECT_EQ(firsts(r.array("sync")), per_block) << c.what;
        EXPECT_EQ(r.array("sync"), blocks_of(per_block)) << c.what;
    }
}

TEST(Prismoid, MuteSilencesEveryOutletAndFreezesTheState)
{
    // A 10 ms fade (441 samples) started at load; blocks 3 to 5 muted.
    floats burst(14 * 64, 0.0f);
    for (int i = 3 * 64; i < 6 * 64; ++i)
        burst[i] = static_cast<float>(std::sin(0.37 * i) * 0.5);
    struct Case {
        const char *what;
        bool mute;
        bool burst;  // input only during blocks 3 to 5
    };
    const Case cases[] = {{"sine", true, false}, {"burst while muted", true, true}, {"burst unmuted", false, true}};
    for (const Case &c : cases) {
        Rig rig(2, 0.0f);
        rig.transpositions({"1"});
        if (c.burst)
            rig.input(rig.p.signal(burst));
        else
            rig.sine(5);
        rig.p.message(0, rig.obj, "ramptime 10");
        if (c.mute) {
            rig.p.message(3, rig.obj, "mute 1");
            rig.p.message(6, rig.obj, "mute 0");
        }
        rig.record(14 * 64);
        vt::Result r;
        auto a = rig.run(14, r);
        ASSERT_TRUE(r.ok()) << r.report();
        const floats &sync = a["out2"];
        if (c.mute) {
            const std::vector<float> per_block = {0, 0, 64 / 441.0f, 0, 0, 0, 128 / 441.0f, 192 / 441.0f,
                                                  256 / 441.0f, 320 / 441.0f, 384 / 441.0f, 1, 1, 1};
            EXPECT_EQ(firsts(sync), per_block) << c.what;
            EXPECT_EQ(sync, blocks_of(per_block)) << c.what;
        }
        for (int ch = 0; ch < 2; ++ch) {
            const floats &out = a["out" + std::to_string(ch)];
            const floats muted(out.begin() + 3 * 64, out.begin() + 6 * 64);
            if (c.mute) {
                EXPECT_EQ(muted, floats(3 * 64, 0.0f)) << c.what;
            }
        }
        const double loudness = peak(a["out0"], 6 * 64) + peak(a["out1"], 6 * 64);
        if (!c.burst || !c.mute) {
            EXPECT_GT(loudness, 0.05) << c.what;
        } else {
            EXPECT_EQ(loudness, 0.0) << c.what << ": the muted analysis must not take the burst in";
        }
    }
}

TEST(Prismoid, BandLimitsSilenceTheBinsOutsideThem)
{
    // maxfreq 1000 keeps bins 0 to 12, minfreq 1000 bins 12 and up. The
    // threshold removes the windows' far leakage, so a bin only sounds near
    // its sine.
    struct Case {
        const char *what;
        std::vector<double> bins;
        const char *message;  // sent right after the DSP start
        bool low_sounds, high_sounds;
    };
    const Case cases[] = {
        {"no limit", {5, 40}, "", true, true},
        {"maxfreq 1000", {5, 40}, "maxfreq 1000", true, false},
        {"minfreq 1000", {5, 40}, "minfreq 1000", false, true},
        {"maxfreq 0 restores 15000 Hz", {5, 40}, "maxfreq 0", true, true},
    };
    for (const Case &c : cases) {
        Rig rig(2, 0.01f);
        rig.transpositions({"1"});
        for (double b : c.bins)
            rig.sine(b);
        if (*c.message)
            rig.p.message(0, rig.obj, c.message);
        rig.record(64 * 64);
        vt::Result r;
        auto a = rig.run(64, r);
        ASSERT_TRUE(r.ok()) << r.report();
        floats sum(64 * 64, 0.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += a["out" + std::to_string(ch)].at(i);
        // After the start-up frames: 2048 samples hold whole periods of both.
        const double low = tone(sum, 5 * bin_hz, 2048), high = tone(sum, 40 * bin_hz, 2048);
        EXPECT_EQ(low > 0.03, c.low_sounds) << c.what << " low " << low;
        EXPECT_EQ(high > 0.03, c.high_sounds) << c.what << " high " << high;
        if (!c.low_sounds || !c.high_sounds) {
            EXPECT_LT(std::min(low, high), 1e-6) << c.what;
        }
    }
}

TEST(Prismoid, EachChannelSoundsItsOwnBinsAtItsTransposition)
{
    // setstate with the identity: channel 0 deals bins 0 to 127, channel 1
    // bins 128 to 255. A sine at bin 5 and one at bin 150; channel 1 at half speed.
    Rig rig(2, 0.01f);
    rig.transpositions({"1", "0.5"});
    rig.sine(5);
    rig.sine(150);
    rig.p.message(0, rig.obj, "setstate " + numbers(identity(256)));
    rig.record(64 * 64);
    vt::Result r;
    auto a = rig.run(64, r);
    ASSERT_TRUE(r.ok()) << r.report();
    const floats &c0 = a["out0"], &c1 = a["out1"];
    ASSERT_EQ(c0.size(), 4096u);
    const double low = 5 * bin_hz, high = 150 * bin_hz;
    EXPECT_GT(tone(c0, low, 2048), 0.05);
    EXPECT_LT(tone(c0, high, 2048), 1e-6);
    EXPECT_LT(tone(c0, high / 2, 2048), 1e-6);
    EXPECT_GT(tone(c1, high / 2, 2048), 0.05);
    EXPECT_LT(tone(c1, high, 2048), 1e-6);
    EXPECT_LT(tone(c1, low, 2048), 1e-6);
}

TEST(Prismoid, SlotAndStateMessagesCheckTheirArguments)
{
    const std::string ident = numbers(identity(256));
    std::vector<int> too_high = identity(256), negative = identity(256);
    too_high[17] = 256;
    negative[3] = -1;
    vt::Patch p;
    const int x = p.obj("prismoid~");
    p.print(x, 3, "state");
    // Before the first DSP start there are no tables to touch.
    p.message(-1, x, "store 3");
    p.message(-1, x, "recall 3");
    p.message(-1, x, "setstate 0 1 2");
    p.message(-1, x, "setstate");
    p.message(-1, x, "showstate");
    p.message(-1, x, "scramble");
    // Slots take the argument truncated toward zero.
    for (const char *m : {"setstate ", "store 127.5", "scramble", "recall 127", "showstate", "store -0.5", "scramble",
                          "recall 0", "showstate", "store 128", "store -1", "recall 6", "recall 1e30"}) {
        const std::string text = m;
        p.message(1, x, text == "setstate " ? text + ident : text);
    }
    p.message(2, x, "setstate " + numbers(too_high));
    p.message(2, x, "setstate " + numbers(negative));
    p.message(2, x, "setstate 1 2 3");
    p.message(2, x, "showstate");
    const vt::Result r = vt::run(p, 3);
    ASSERT_TRUE(r.ok()) << r.report();
    const lines expected = {
        "error: nothing stored at location 3",
        "error: list must be of length 0, but actually was 3",
        "state: bang",  // an empty list
        "state: " + ident,
        "state: " + ident,
        "error: location must be between 0 and 128, but was 128",
        "error: location must be between 0 and 128, but was -1",
        "error: nothing stored at location 6",
        "error: location must be between 0 and 128, but was 2147483647",
        "error: list values must be between 0 and 255, but one was 256",
        "error: list values must be between 0 and 255, but one was -1",
        "error: list must be of length 256, but actually was 3",
        "state: " + ident,
    };
    EXPECT_EQ(r.lines(), expected);
}

TEST(Prismoid, ScrambleDealsAPermutation)
{
    vt::Patch p;
    const int x = p.obj("prismoid~ 4");
    p.print(x, 5, "state");
    p.message(1, x, "showstate");
    p.message(1, x, "scramble");
    p.message(1, x, "showstate");
    const vt::Result r = vt::run(p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    const lines state = r.printed("state");
    ASSERT_EQ(state.size(), 2u);
    EXPECT_NE(state[0], state[1]);
    for (const std::string &s : state) {
        std::vector<int> seen(256, 0);
        size_t at = 0;
        int count = 0;
        while (at < s.size()) {
            size_t end = s.find(' ', at);
            if (end == std::string::npos)
                end = s.size();
            const int bin = std::stoi(s.substr(at, end - at));
            ASSERT_TRUE(bin >= 0 && bin < 256) << s;
            ++seen[bin];
            ++count;
            at = end + 1;
        }
        EXPECT_EQ(count, 256);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256) << s;
    }
}

TEST(Prismoid, BandMessagesNeverHang)
{
    // Before the first DSP start there is no bin spacing to count with, and
    // huge or infinite limits must stop counting at N/2.
    Rig rig(2, 0.0f);
    rig.transpositions({"1"});
    rig.sine(5);
    for (const char *m : {"maxfreq 1000", "minfreq 1000"})
        rig.p.message(-1, rig.obj, m);
    for (const char *m : {"maxfreq 1e30", "maxfreq 1e39", "minfreq 1e39", "minfreq 0", "maxfreq -1e39"})
        rig.p.message(1, rig.obj, m);
    const int sum = rig.p.obj("*~ 1");
    rig.p.connect(rig.obj, 0, sum, 0);
    rig.p.connect(rig.obj, 1, sum, 0);
    rig.p.record(sum, 0, "out", 8 * 64);
    vt::Options o;
    o.timeout_seconds = 30;
    const vt::Result r = vt::run(rig.p, 8, o);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_TRUE(r.lines().empty()) << r.report();
    EXPECT_GT(peak(r.array("out"), 6 * 64), 0.05);  // the full band is back at the end
}

TEST(Prismoid, HostileSizesAndSignalsRunWithoutAReport)
{
    // Each case records the channels' sum and a flag signal that is 1 wherever
    // the sum is NaN or infinite (the recorder itself would store those as 0).
    struct Case {
        const char *what;
        int block;
        const char *transposition;
        float threshold;
        bool nan_input;   // NaN audio during blocks 2 and 3
        int ticks;
    };
    const Case cases[] = {
        {"block 16384", 16384, "1", 0.01f, false, 3},
        {"NaN audio", 64, "1", 0.0f, true, 40},
        {"transposition 1e12", 64, "1e12", 0.0f, false, 20},
        {"transposition -1", 64, "-1", 0.0f, false, 20},
        {"infinite transposition", 64, "1e39", 0.0f, false, 20},
    };
    for (const Case &c : cases) {
        Rig rig(2, c.threshold);
        rig.p.block_size = c.block;
        rig.transpositions({c.transposition});
        rig.sine(c.block == 64 ? 5 : 11.61);  // about 1000 Hz
        if (c.nan_input) {
            floats gate(40 * 64, 0.0f);
            for (int i = 2 * 64; i < 4 * 64; ++i)
                gate[i] = 1.0f;
            const int nan = rig.p.obj("expr~ if($v1 > 0.5, sqrt(-1), 0)");
            rig.p.connect(rig.p.signal(gate), 0, nan, 0);
            rig.input(nan);
        }
        const int block = std::max(c.block, 64);
        const int samples = c.ticks * block;
        const int sum = rig.p.obj("*~ 1");  // both channels: the distribution is random
        rig.p.connect(rig.obj, 0, sum, 0);
        rig.p.connect(rig.obj, 1, sum, 0);
        const int bad = rig.p.obj("expr~ ($v1 != $v1) + (abs($v1) > 1e30)");
        rig.p.connect(sum, 0, bad, 0);
        rig.cap.add(rig.p, sum, 0, "out", samples);
        rig.cap.add(rig.p, bad, 0, "bad", samples);
        rig.p.message(1, rig.obj, "fftinfo");
        vt::Options o;
        o.timeout_seconds = 60;
        vt::Result r;
        auto a = rig.run(c.ticks, r, o);
        ASSERT_TRUE(r.ok()) << c.what << "\n" << r.report();
        EXPECT_EQ(a["bad"], floats(samples, 0.0f)) << c.what;
        EXPECT_EQ(r.count("FFT size: " + std::to_string(c.block * 8)), 1) << c.what;
        // Sound comes (back) in the last stretch.
        EXPECT_GT(peak(a["out"], samples - block), 0.01) << c.what;
    }
}

TEST(Prismoid, RefusedSizesAndRatesLeaveSilentOutlets)
{
    struct Case {
        const char *what;
        int rate;
        const char *block;     // extra [block~], or ""
        const char *overlap;   // message before the DSP start, or ""
        const char *text;
    };
    const Case cases[] = {
        {"rate below 1 Hz", 1, "block~ 64 1 0.5", "",
         "error: prismoid~: zero sample rate! Perhaps no audio driver is selected."},
        {"FFT beyond its limit", 44100, "", "overlap 1048576",
         "error: prismoid~: no memory for an FFT size of 67108864"},
    };
    for (const Case &c : cases) {
        vt::Patch p;
        p.sample_rate = c.rate;
        if (*c.block)
            p.obj(c.block);
        // The host hands the outlets the inlets' buffers: without zeros
        // they would carry these signals on.
        const int x = p.obj("prismoid~ 2");
        const int loud = p.obj("sig~ 7");
        Capture cap;
        cap.add(p, loud, 0, "stale", 128);
        p.connect(p.obj("noise~"), 0, x, 0);
        for (int in = 1; in <= 6; ++in)
            p.connect(loud, 0, x, in);
        if (*c.overlap)
            p.message(-1, x, c.overlap);
        for (int o = 0; o < 3; ++o)
            cap.add(p, x, o, "out" + std::to_string(o), 128);
        p.message(1, x, "fftinfo");
        vt::Result r;
        auto a = cap.run(p, 2, r);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.count(c.text), 1) << c.what << "\n" << r.report();
        EXPECT_EQ(r.count("FFT size: 0"), 1) << c.what;
        ASSERT_EQ(a["stale"], floats(128, 7.0f));
        for (int o = 0; o < 3; ++o)
            EXPECT_EQ(a["out" + std::to_string(o)], floats(128, 0.0f)) << c.what << " outlet " << o;
    }
}

TEST(Prismoid, HugeChannelCountIsRefused)
{
    vt::Patch p;
    p.obj("prismoid~ 1e30");
    p.obj("prismoid~ 1025");  // 2048 channels: beyond the limit of 1024
    const vt::Result r = vt::run(p, 1);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.count("error: prismoid~: no memory for 2147483648 channels"), 1) << r.report();
    EXPECT_EQ(r.count("error: prismoid~: no memory for 2048 channels"), 1) << r.report();
    EXPECT_NE(r.console.find("couldn't create"), std::string::npos) << r.report();
}

TEST(Prismoid, SizesBeyondTheLimitsAreRefusedAndTheObjectKeepsWorking)
{
    // In [block~ 1]: an overlap of 2^31 is refused and 8 stays (an FFT of 8
    // points, 4 bins); 8 channels at an overlap of 2^20 would hold 2^23 points
    // in their banks, beyond the 2^22 allowed, and that object stays silent.
    vt::Patch p;
    p.block_size = 1;
    const int x = p.obj("prismoid~ 2");
    const int wide = p.obj("prismoid~ 8");
    const int noise = p.obj("noise~");
    const int one = p.obj("sig~ 1");
    for (int obj : {x, wide})
        p.connect(noise, 0, obj, 0);
    for (int in : {1, 2})
        p.connect(one, 0, x, in);
    p.message(-1, x, "overlap 1e30");
    p.message(-1, wide, "overlap 1048576");
    p.message(2, x, "fftinfo");
    const int sum = p.obj("+~");
    p.connect(x, 0, sum, 0);
    p.connect(x, 1, sum, 1);
    p.record(sum, 0, "out", 640);
    p.record(wide, 0, "wide", 640);
    const vt::Result r = vt::run(p, 11);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"error: prismoid~: no memory for an overlap of 2147483648",
                                "error: prismoid~: no memory for an FFT size of 1048576", "FFT size: 8",
                                "Overlap Factor: 8", "Hop size: 1"}));
    EXPECT_GT(peak(r.array("out"), 320), 0.01);
    EXPECT_EQ(r.array("wide"), floats(640, 0.0f));
}

TEST(Prismoid, ObjectsAreFreedBeforeAndAfterTheirFirstDspStart)
{
    vt::Patch p;
    p.send(-1, "pd", "menunew gone /tmp");
    p.send(-1, "pd-gone", "obj 10 10 prismoid~ 3");  // freed before any DSP start
    p.send(-1, "pd-gone", "menuclose 1");
    p.send(0, "pd", "menunew gone /tmp");
    p.send(0, "pd-gone", "obj 10 10 prismoid~ 4");  // started by the DSP update
    p.send(0, "pd-gone", "obj 10 10 osc~ 440");
    p.send(0, "pd-gone", "connect 1 0 0 0");
    p.send(3, "pd-gone", "menuclose 1");
    p.send(4, "pd-gone", "obj 10 10 print");
    const vt::Result r = vt::run(p, 5);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), lines{"error: pd-gone: no such object "});
}
