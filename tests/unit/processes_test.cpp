// The sound processes of clamorix~: selection thresholds and draws, the
// contract every process keeps on a voice's work buffer, and what each one
// does with its parameters, against plain references.
#include "processes.h"

#include "biquad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using vantorel::process_count;
using vantorel::process_sound;

// Besides being a hostile input, it marks parameter slots as unwritten: a slot that still holds
// NaN after a draw was never stored to.
constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr int guard = 64;          // floats of canary on each side of a work buffer
// A whole number that float holds exactly, so guards_intact can compare with != and needs no
// tolerance.
constexpr float canary = 12345.0f;

// The processes' memory for a rate, set up as clamorix~ sets it up.
struct Memory {
    // Zeroed before process_memory_make fills it in; the set-up calls that follow write into the
    // tables found through m, so the make has to come first.
    vantorel::process_memory m{};
    explicit Memory(float sr)
    {
        EXPECT_TRUE(vantorel::process_memory_make(m, sr));
        vantorel::putsine(m.sine, vantorel::sine_table_points);
        vantorel::setflamfunc1(m.flam, vantorel::flam_table_points);
        vantorel::set_dcflt(m.dc);
        vantorel::init_reverb_data(m.reverb);
        vantorel::init_ellipse_data(m.ellipse);
    }
    ~Memory() { vantorel::process_memory_free(m); }
    // The destructor hands m to process_memory_free, so a copied Memory would hand the same
    // members over a second time.
    Memory(const Memory &) = delete;
    Memory &operator=(const Memory &) = delete;
};

// A work buffer of two halves between canaries, holding a sound as a
// preparation leaves it: from float 0, zeros after it, output start half.
struct Voice {
    std::vector<float> buffer;
    // s.work points into buffer's own storage, so buffer must keep its size and place for as long
    // as s is in use.
    process_sound s{};
    // half counts floats, not frames: a stereo sound of 3 frames takes 6 floats of it. The sound
    // must fit in one half, since anything longer would run into the half meant for output.
    Voice(int half, const floats &sound, int channels = 1) : buffer(2 * half + 2 * guard, 0.0f)
    {
        std::fill(buffer.begin(), buffer.begin() + guard, canary);
        std::fill(buffer.end() - guard, buffer.end(), canary);
        std::copy(sound.begin(), sound.end(), buffer.begin() + guard);
        s = {buffer.data() + guard, half, 0, half, static_cast<int>(sound.size()) / channels, channels};
    }
    bool guards_intact() const
    {
        // One index walks both guards, inwards from the two ends of the buffer. It sees writes
        // beyond the work area only; a spill from one half into the other has to be caught by
        // checking frames * channels against half.
        for (int i = 0; i < guard; ++i)
            if (buffer[i] != canary || buffer[buffer.size() - 1 - i] != canary)
                return false;
        return true;
    }
    floats sound() const
    {
        // Reads at in_start rather than at 0, because a process leaves its result in the other
        // half and swaps the two starts. The same call thus gives the input before a run and the
        // output after it.
        const float *from = s.work + s.in_start;
        return floats(from, from + static_cast<size_t>(s.frames) * s.channels);
    }
};

// Runs one entry (code, parameters) on the voice; returns the position after it.
int run(int code, const floats &parameters, float sr, Memory &memory, Voice &v)
{
    // Builds a list of a single entry and starts at position 0, so success returns 1 +
    // parameters.size(). With fewer parameters than the code needs, the dispatch returns -1.
    floats list = {static_cast<float>(code)};
    list.insert(list.end(), parameters.begin(), parameters.end());
    return vantorel::process_dispatch(list.data(), static_cast<int>(list.size()), 0, sr, memory.m, v.s);
}

// Mono only, and the result is limited to half floats: a test whose sound rings on for long must
// pass a larger half than the default or its tail is cut.
floats run_sound(int code, const floats &parameters, float sr, const floats &in, int half = 4096)
{
    // A new memory for each call, so nothing left in a delay line or filter state by one case can
    // reach the next.
    Memory memory(sr);
    Voice v(half, in);
    EXPECT_EQ(run(code, parameters, sr, memory, v), 1 + static_cast<int>(parameters.size())) << code;
    EXPECT_TRUE(v.guards_intact()) << code;
    EXPECT_EQ(v.s.channels, 1) << code;
    return v.sound();
}

floats impulse(int n)
{
    // n must be at least 1, as the first element is written without a check.
    floats v(n, 0.0f);
    v[0] = 1.0f;
    return v;
}

// A deterministic sound of n frames with peak 1.
floats test_sound(int n)
{
    floats v(n);
    for (int k = 0; k < n; ++k)
        v[k] = static_cast<float>(0.6 * std::sin(0.05 * k) + 0.3 * std::sin(0.31 * k + 1.0));
    // The two sines together stay within 0.9, so this sample is the one peak, and it is positive.
    // For n = 1 it is the whole sound. n = 0 would write outside the vector.
    v[n / 2] = 1.0f;
    return v;
}

floats padded(floats v, size_t n)
{
    // resize also shortens, so n has to be at least the present size for this to be padding.
    v.resize(n, 0.0f);
    return v;
}

}  // namespace

TEST(Setweights, ThresholdsAreRunningSharesEndingAtOne)
{
    // Equal odds of 1 add up without rounding, which is why the thresholds can be compared
    // exactly: the fifth must be the float nearest 5 / 20 = 0.25.
    floats flat(20, 1.0f);
    vantorel::setweights(flat.data(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(flat[i], static_cast<float>((i + 1) / 20.0)) << i;
    EXPECT_EQ(flat[19], 1.0f);

    struct Case {
        const char *what;
        floats odds;
        floats expected;
    };
    // In "killed" the odds {1, 0, 1, 1} sum to 3 and run up as 1, 1, 2, 3, giving 1/3, 1/3, 2/3,
    // 1. An entry with odds 0 repeats the threshold before it, so no draw stops there. With no
    // positive odds at all the thresholds stay 0 instead of being divided by a zero sum.
    const Case cases[] = {
        {"solo", {0, 0, 1, 0}, {0, 0, 1, 1}},
        {"killed", {1, 0, 1, 1}, {1.0f / 3, 1.0f / 3, 2.0f / 3, 1}},
        {"negative odds count as 0", {-5, 1, -1, 1}, {0, 0.5f, 0.5f, 1}},
        {"NaN counts as 0", {nan_value, 1, 1, 0}, {0, 0.5f, 1, 1}},
        {"infinite odds", {INFINITY, 1, 0, 0}, {1, 1, 1, 1}},
        {"all zero", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"all negative", {-1, -2, -3, -4}, {0, 0, 0, 0}},
        {"thirds end exactly at 1", {0.1f, 0.1f, 0.1f}, {1.0f / 3, 2.0f / 3, 1}},
    };
    for (const Case &c : cases) {
        // setweights overwrites odds with thresholds in place, so it works on a copy of the
        // constant case.
        floats odds = c.odds;
        vantorel::setweights(odds.data(), static_cast<int>(odds.size()));
        for (size_t i = 0; i < odds.size(); ++i)
            EXPECT_FLOAT_EQ(odds[i], c.expected[i]) << c.what << " " << i;
        // process_pick looks for the first threshold not below the draw, which selects by share
        // only if the thresholds never fall.
        EXPECT_TRUE(std::is_sorted(odds.begin(), odds.end())) << c.what;
        // EXPECT_FLOAT_EQ above tolerates a few units in the last place, but the final threshold
        // may not: if rounding left it just under 1, a draw between it and 1 would find no
        // process. The cases without positive odds end at 0 and are passed over.
        if (c.expected.back() == 1.0f) {
            EXPECT_EQ(odds.back(), 1.0f) << c.what;
        }
    }
}

TEST(Setweights, TheDrawPicksTheFirstThresholdAtOrAboveIt)
{
    floats flat(20, 1.0f);
    vantorel::setweights(flat.data(), 20);
    // A threshold belongs to its own process: with shares of 0.05, draws of 0.05 and of the float
    // just below it both give 0. The second check also shows that the lower neighbour is still
    // above the previous threshold.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(vantorel::process_pick(flat.data(), 20, flat[i]), i);
        EXPECT_EQ(vantorel::process_pick(flat.data(), 20, std::nextafter(flat[i], 0.0f)), i);
    }
    // soloproc 5: every draw gives 5 but a draw of exactly 0, which gives 0.
    floats solo(20, 0.0f);
    // The thresholds become 0 for indices 0 to 4 and 1 from 5 on, so a positive draw passes five
    // zeros and stops at 5, while a draw of 0 already satisfies the first.
    solo[5] = 1.0f;
    vantorel::setweights(solo.data(), 20);
    EXPECT_EQ(vantorel::process_pick(solo.data(), 20, 0.0f), 0);
    for (float d : {1e-30f, 3.0518509e-05f, 0.5f, 0.99996948f})
        EXPECT_EQ(vantorel::process_pick(solo.data(), 20, d), 5) << d;
    // killproc 0 after soloproc: every process but 0 alike, a draw of 0 still 0.
    floats killed(20, 1.0f);
    // Threshold 0 is 0 and threshold 1 is 1/19, about 0.053, so 1e-6 lands on 1. Threshold 18 is
    // 18/19, about 0.947, so 0.999 lands on 19.
    killed[0] = 0.0f;
    vantorel::setweights(killed.data(), 20);
    EXPECT_EQ(vantorel::process_pick(killed.data(), 20, 0.0f), 0);
    EXPECT_EQ(vantorel::process_pick(killed.data(), 20, 1e-6f), 1);
    EXPECT_EQ(vantorel::process_pick(killed.data(), 20, 0.999f), 19);
    // All odds 0: only a draw of 0 finds a process.
    floats none(20, 0.0f);
    vantorel::setweights(none.data(), 20);
    EXPECT_EQ(vantorel::process_pick(none.data(), 20, 0.0f), 0);
    // A draw above every threshold returns -1, which a caller must not use as an index.
    EXPECT_EQ(vantorel::process_pick(none.data(), 20, 1e-6f), -1);
}

TEST(ProcessDraw, CountsAndRanges)
{
    // The lower and upper bound of each parameter; -1 bounds are checked apart.
    struct Range {
        // Both bounds are inclusive, so a parameter that is always the same is written with lo
        // equal to hi.
        float lo, hi;
    };
    // Rows are indexed by process code and columns by parameter, so their order matters. Row 12 is
    // empty because retrograde takes no parameters. The third column of row 3 is not read below:
    // that bound depends on the second parameter and is checked separately.
    const std::vector<std::vector<Range>> ranges = {
        {{0.25f, 3.0f}},
        {{100, 2000}},
        {{100, 400}, {600, 4000}, {0.1f, 2.0f}, {0.1f, 0.95f}, {0, 0.9f}},
        {{0, 2}, {70, 3000}, {0, 1800}},
        {{0.05f, 0.15f}, {0.01f, 0.05f}},
        {{100, 300}, {600, 6000}, {0.01f, 0.2f}, {0.05f, 2.0f}, {0, 1}},
        {{0.001f, 0.035f}, {0.25f, 0.98f}, {0.05f, 0.5f}},
        {{0.001f, 0.03f}, {0.001f, 0.03f}, {0.05f, 0.95f}, {0.05f, 0.5f}},
        {{0.25f, 0.99f}, {0.1f, 1.0f}, {0.2f, 0.8f}},
        {{0, 10}},
        {{0.01f, 0.25f}, {0.01f, 0.9f}, {1, 1}},
        {{0.001f, 0.1f}, {0.001f, 0.1f}, {0.01f, 0.5f}, {0.01f, 0.5f}, {0.05f, 1.0f}},
        {},
        {{4, 23}, {0.3f, 0.8f}, {0.5f, 1.2f}, {0.025f, 0.15f}},
        {{4, 23}, {0.1f, 0.9f}, {0.2f, 1.2f}, {0.025f, 0.15f}, {0.025f, 0.15f}},
        {{4, 23}, {0.1f, 0.9f}, {0.2f, 1.2f}, {0.025f, 0.15f}, {0.025f, 0.15f}, {-5, 5}},
        {{100, 900}, {100, 900}, {100, 900}, {100, 900}, {0.5f, 0.99f}, {0.5f, 0.99f}},
        {{90, 1500}, {90, 1500}, {0.2f, 0.95f}, {90, 1500}, {0.01f, 0.4f}, {0.05f, 1.0f}},
        {{0.01f, 0.1f}, {0.01f, 0.05f}, {0.05f, 0.5f}, {150, 4000}, {150, 4000}, {150, 4000}, {150, 4000},
         {0.03f, 0.7f}},
        {{0.025f, 0.5f}, {0.025f, 0.5f}, {0.001f, 0.01f}},
    };
    // The -1 stands for code 3, whose count depends on its first parameter and is checked in its
    // own branch.
    const int fixed_counts[process_count] = {1, 1, 5, -1, 2, 5, 3, 4, 3, 1, 3, 5, 0, 4, 5, 6, 6, 6, 8, 3};
    std::srand(7);
    int butterme_types[3] = {};
    for (int code = 0; code < process_count; ++code)
        for (int draw = 0; draw < 400; ++draw) {
            // One slot more than the largest count, so that p[n] can be read even for the process
            // with the most parameters. All slots start as NaN, and p[n] must still be NaN after
            // the draw.
            float p[vantorel::process_most_parameters + 1];
            std::fill(std::begin(p), std::end(p), nan_value);
            const int n = vantorel::process_draw(code, p);
            // Two functions have to agree on the count: the one that draws the parameters and the
            // one the dispatch needs to find the next entry. p[0] is passed because code 3 is
            // sized by its type.
            ASSERT_EQ(n, vantorel::process_parameter_count(static_cast<float>(code), p[0])) << code;
            if (code == 3) {
                ASSERT_EQ(n, p[0] == 2.0f ? 3 : 2);
                ++butterme_types[static_cast<int>(p[0])];
                if (n == 3) {
                    // The third parameter must lie between 0.05 and 0.6 of the second: for 1000
                    // that is 50 to 600. The factor 0.999 leaves room for float rounding at the
                    // lower end.
                    ASSERT_TRUE(p[2] >= 0.05f * p[1] * 0.999f && p[2] < 0.6f * p[1]) << p[2];
                }
            } else {
                ASSERT_EQ(n, fixed_counts[code]) << code;
            }
            ASSERT_TRUE(std::isnan(p[n])) << "wrote past its count: " << code;
            for (int i = 0; i < n; ++i) {
                if (code == 3 && i == 2)
                    continue;
                ASSERT_GE(p[i], ranges[code][i].lo) << code << " parameter " << i;
                ASSERT_LE(p[i], ranges[code][i].hi) << code << " parameter " << i;
            }
            // For these codes the first parameter is a whole number held in a float: a type, a
            // filter set or a number of copies.
            if (code == 9 || code == 13 || code == 14 || code == 15 || code == 3) {
                ASSERT_EQ(p[0], std::floor(p[0])) << code;
            }
            // The second parameter is an upper end to the first one's lower end, so a draw must
            // not put them the wrong way round; code 11 has a second such pair in parameters 2 and
            // 3.
            if (code == 10 || code == 11) {
                ASSERT_GE(p[1], p[0]) << code;
            }
            if (code == 11) {
                ASSERT_GE(p[3], p[2]);
            }
            // A draw gives both gains of code 16 the same value, although the process itself takes
            // two different ones, as the test of its impulse response does with 0.5 and 0.25.
            if (code == 16) {
                ASSERT_EQ(p[5], p[4]);
            }
        }
    // The checks on code 3 mean something only if 400 draws reached each of its three types.
    for (int t : butterme_types)
        EXPECT_GT(t, 0);
}

TEST(ProcessDraw, CountsOfValuesThatNameNoProcess)
{
    // 20 is the first value past the last code, and -0.5 must not be truncated to 0. 1e30, NaN and
    // infinity do not fit an int, and converting them is undefined in C++, so the range has to be
    // tested on the float.
    for (float code : {-1.0f, 20.0f, 1e30f, -0.5f, nan_value, INFINITY})
        EXPECT_EQ(vantorel::process_parameter_count(code, 0.0f), -1) << code;
    // butterme's count follows its type: 3 only for a band-pass.
    EXPECT_EQ(vantorel::process_parameter_count(3.0f, 2.0f), 3);
    // The type is matched exactly: 1.5 is not rounded up to 2, and NaN, which equals nothing, gets
    // the shorter count.
    for (float type : {0.0f, 1.0f, 1.5f, 3.0f, -2.0f, nan_value})
        EXPECT_EQ(vantorel::process_parameter_count(3.0f, type), 2) << type;
    float p[8];
    // For an unknown code process_draw returns 0, whereas process_parameter_count returns -1.
    EXPECT_EQ(vantorel::process_draw(20, p), 0);
    EXPECT_EQ(vantorel::process_draw(-1, p), 0);
}

TEST(ProcessDispatch, RefusesEntriesThatNameNoProcessOrRunPastTheList)
{
    Memory memory(44100.0f);
    Voice v(64, test_sound(16));
    const floats before = v.sound();
    // The second value is there so that the refusal comes from the code 21 and not from the end of
    // the list.
    const float bad[] = {21.0f, 1.0f};
    EXPECT_EQ(vantorel::process_dispatch(bad, 2, 0, 44100.0f, memory.m, v.s), -1);
    const float short_entry[] = {2.0f, 100.0f, 600.0f};  // flange needs 5 parameters
    EXPECT_EQ(vantorel::process_dispatch(short_entry, 3, 0, 44100.0f, memory.m, v.s), -1);
    // Two retrogrades of one float each. Position 2 is the end of the list and is refused;
    // position 1 runs only the second entry and returns 2.
    const float two[] = {12.0f, 12.0f};
    EXPECT_EQ(vantorel::process_dispatch(two, 2, 2, 44100.0f, memory.m, v.s), -1);
    // Compared after three refusals and before the first valid call: a refused entry must leave
    // both the samples and the half they are read from as they were.
    EXPECT_EQ(v.sound(), before);
    EXPECT_EQ(vantorel::process_dispatch(two, 2, 1, 44100.0f, memory.m, v.s), 2);
    EXPECT_EQ(v.sound(), floats(before.rbegin(), before.rend()));
}

TEST(ProcessMemory, SizedFromTheRate)
{
    Memory memory(44100.0f);
    const vantorel::process_memory &m = memory.m;
    EXPECT_EQ(m.long_delay[0].length, 44100);
    EXPECT_EQ(m.long_delay[1].length, 44100);
    for (const auto &l : m.short_delay)
        EXPECT_EQ(l.length, 11026);
    for (const auto &l : m.comb)
        EXPECT_EQ(l.length, 6617);
    EXPECT_EQ(m.record.length, 32768);
    // The block must divide into a whole number of filter states, with no bytes left over.
    EXPECT_EQ(m.state_count * static_cast<int>(sizeof(vantorel::biquad_state)), vantorel::state_block_bytes);
    // The bracket counts floats, 306228 of them at 4 bytes each, and the terms after it are bytes
    // already, 1227984 in all. Only 2 * 44100, 4 * 11026 and 4 * 6617 repeat lengths that were
    // checked above for this rate. A buffer added or resized in the memory has to change this sum
    // too.
    EXPECT_EQ(vantorel::process_memory_bytes(44100.0f),
              4u * (8192 + 8192 + 2 * 44100 + 4 * 11026 + 65536 + 4 * 8192 + 4 * 6617 + 32768) + 640 + 64 +
                  12 * 192 + 64);
    EXPECT_FLOAT_EQ(m.sine[2048], 1.0f);
    EXPECT_EQ(m.flam[0], 1.0f);
    // The table falls as 1000^(-k / 8192), so its last entry is one step short of the end, at
    // about 0.0010008, hence a tolerance and no exact comparison.
    EXPECT_NEAR(m.flam[8191], 0.001, 1e-5);
}

TEST(Processes, EveryProcessKeepsTheContract)
{
    // The memory is made for 44100 Hz; the processes run at that rate and at
    // others, on 1 frame and on the longest sound a voice takes (half / 2),
    // mono and stereo, each with several parameter draws.
    const int half = 8820;  // 100 ms notes at 44100 Hz
    // One memory serves all the runs on purpose: what a process leaves in the delay lines and
    // states must not upset the next one. At 352800 Hz delays in seconds ask for eight times the
    // samples they do at the rate the memory was made for.
    Memory memory(44100.0f);
    std::srand(11);
    for (float sr : {44100.0f, 8000.0f, 352800.0f, 1000.0f})
        for (int frames : {1, half / 2})
            for (int channels : {1, 2})
                for (int code = 0; code < process_count; ++code)
                    for (int draw = 0; draw < 3; ++draw) {
                        const std::string what = "code " + std::to_string(code) + " at " + std::to_string(sr) +
                                                 " Hz, " + std::to_string(frames) + " frames x " +
                                                 std::to_string(channels);
                        // The longer sound has half / 2 = 4410 frames because stereo doubles the
                        // floats: 4410 * 2 is exactly the 8820 that one half holds.
                        Voice v(half, test_sound(frames));
                        // The stereo input is made by process 19 itself, so the process under test
                        // starts from swapped halves as it would in a chain.
                        if (channels == 2) {
                            ASSERT_EQ(run(19, {0.1f, 0.3f, 0.005f}, sr, memory, v), 4);
                            ASSERT_EQ(v.s.channels, 2);
                        }
                        float p[vantorel::process_most_parameters];
                        const int n = vantorel::process_draw(code, p);
                        ASSERT_EQ(run(code, floats(p, p + n), sr, memory, v), 1 + n) << what;
                        ASSERT_TRUE(v.guards_intact()) << what;
                        const process_sound &s = v.s;
                        // The halves must have changed places cleanly: input at one of the two
                        // starts and output at the other, so that the next process can read and
                        // write without overlap.
                        ASSERT_TRUE(s.in_start == 0 || s.in_start == half) << what;
                        ASSERT_EQ(s.out_start, half - s.in_start) << what;
                        ASSERT_GE(s.frames, 1) << what;
                        ASSERT_EQ(s.channels, code == 19 ? 2 : channels) << what;
                        // The canaries lie only at the outer ends, so this is what catches a
                        // result in the first half that reaches into the second.
                        ASSERT_LE(static_cast<long>(s.frames) * s.channels, half) << what;
                        float peak = 0.0f;
                        for (float x : v.sound()) {
                            // Must come before the maximum: std::max(peak, NaN) returns peak, so a
                            // NaN would otherwise go unnoticed.
                            ASSERT_TRUE(std::isfinite(x)) << what;
                            peak = std::max(peak, std::fabs(x));
                        }
                        // The normalisation then gives a peak of 1, or leaves silence.
                        if (peak > 0.0f) {
                            // The product is 1 by construction unless 1.0f / peak overflows, which
                            // happens for peaks below about 2.9e-39. The check therefore demands
                            // that a sound which is not silent can still be normalised.
                            ASSERT_NEAR(peak * (1.0f / peak), 1.0f, 1e-6f) << what;
                        }
                    }
}

TEST(Processes, DelaysAreClampedToTheMemoryMadeAtCreation)
{
    // Memory made at 1000 Hz holds combs of 152 floats; at 44100 Hz a 35 ms
    // comb asks for 1544 samples and gets the longest the line holds, 151.
    Memory memory(1000.0f);
    Voice v(4096, impulse(1));
    ASSERT_EQ(run(6, {0.035f, 0.5f, 0.01f}, 44100.0f, memory, v), 4);
    const floats out = v.sound();
    // One input frame plus a ring of 0.01 s, 441 frames at 44100 Hz. The clamped delay of 151 puts
    // repeats at 151 and 302; the next, at 453, is past the end.
    ASSERT_EQ(out.size(), 1u + 441u);
    floats expected(442, 0.0f);
    expected[0] = 1.0f;
    expected[151] = 0.5f;
    expected[302] = 0.25f;
    EXPECT_EQ(out, expected);
}

TEST(Processes, TransposeResamples)
{
    struct Case {
        const char *what;
        float speed;
        floats expected;
    };
    const floats s = {1, 2, 3, 4, 5};
    // Output frame k is read at position k * speed, interpolated between neighbours, for as long
    // as the position is within the sound. At 0.75 the positions are 0, 0.75, 1.5, 2.25, 3 and
    // 3.75; the next, 4.5, is beyond the last frame at 4, so six frames come out.
    const Case cases[] = {
        {"octave up", 2.0f, {1, 3, 5}},
        {"octave down", 0.5f, {1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4.5f, 5}},
        {"a twelfth up", 3.0f, {1, 4}},
        {"0.75", 0.75f, {1, 1.75f, 2.5f, 3.25f, 4, 4.75f}},
        {"0 reads as 1", 0.0f, s},
        {"negative reads as 1", -2.0f, s},
        {"NaN reads as 1", nan_value, s},
        {"huge leaves one frame", 1e30f, {1}},
        {"infinite leaves one frame", INFINITY, {1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run_sound(0, {c.speed}, 44100.0f, s), c.expected) << c.what;
    // A tiny speed fills the other half and stops there.
    EXPECT_EQ(run_sound(0, {1e-6f}, 44100.0f, s, 64).size(), 64u);
    // Stereo frames move together.
    Memory memory(44100.0f);
    // The right channel is the negative of the left, so a step counted in floats instead of frames
    // would show at once. Speed 2 keeps frames 0 and 2 with both their samples.
    Voice v(64, {1, -1, 2, -2, 3, -3}, 2);
    ASSERT_EQ(run(0, {2.0f}, 44100.0f, memory, v), 2);
    EXPECT_EQ(v.sound(), (floats{1, -1, 3, -3}));
}

TEST(Processes, RetrogradeAndTruncatemeAtTheEnds)
{
    const floats s = test_sound(9);
    EXPECT_EQ(run_sound(12, {}, 44100.0f, s), floats(s.rbegin(), s.rend()));
    {
        Memory memory(44100.0f);
        Voice v(64, {1, -1, 2, -2, 3, -3}, 2);
        ASSERT_EQ(run(12, {}, 44100.0f, memory, v), 1);
        EXPECT_EQ(v.sound(), (floats{3, -3, 2, -2, 1, -1}));
    }
    // At 1000 Hz: keep 50 frames, fade the last 10 out by (j + 1) / 11 from the end.
    floats expected(50, 1.0f);
    // Counted from the end: the last frame gets 1/11 and frame 40 gets 10/11, so neither 0 nor 1
    // is repeated inside the fade and frame 39 is the last at full level.
    for (int j = 0; j < 10; ++j)
        expected[49 - j] = static_cast<float>(j + 1) / 11.0f;
    EXPECT_EQ(run_sound(4, {0.05f, 0.01f}, 1000.0f, floats(100, 1.0f)), expected);
    // A sound shorter than the cut keeps its length; a fade longer than the sound fades all of it.
    floats whole(3, 1.0f);
    // The fade of 500 frames is limited to the 3 there are, and its divisor shrinks with it: (j +
    // 1) / 4 gives 0.25, 0.5 and 0.75 from the end.
    EXPECT_EQ(run_sound(4, {0.05f, 0.5f}, 1000.0f, whole), (floats{0.75f, 0.5f, 0.25f}));
    // A length of 0 still keeps one frame, since a process may not leave an empty sound.
    EXPECT_EQ(run_sound(4, {0.0f, 0.0f}, 1000.0f, whole), (floats{1.0f}));
}

TEST(Processes, RingmodMultipliesBySine)
{
    // 441 Hz at 44100 Hz has a period of 100 frames, so the 500 frames cover five turns of the
    // sine. The constant input of 2 shows up as its amplitude.
    const floats out = run_sound(1, {441.0f}, 44100.0f, floats(500, 2.0f));
    ASSERT_EQ(out.size(), 500u);
    for (int k = 0; k < 500; ++k)
        ASSERT_NEAR(out[k], 2.0 * std::sin(2.0 * M_PI * 441.0 * k / 44100.0), 1e-5) << k;
}

TEST(Processes, CombsAndFlamsOfAnImpulse)
{
    // At 1000 Hz: delays of 10 ms are 10 frames.
    struct Case {
        const char *what;
        int code;
        floats parameters;
        size_t length;
        std::vector<std::pair<int, float>> taps;  // every non-zero frame
    };
    // The first of three gains read from the decay table. The copies divide the stretch up to 0.5
    // of the table into thirds, and the cast mirrors the lookup at a whole index: 0.5 / 3 * 8192
    // truncates to 1365, a table value of about 0.316 and a gain of about 0.253.
    const float flam_a = 0.8f * static_cast<float>(std::pow(1000.0, -static_cast<int>(0.5 / 3 * 8192) / 8192.0));
    const float flam_b = 0.8f * static_cast<float>(std::pow(1000.0, -static_cast<int>(0.5 * 2 / 3 * 8192) / 8192.0));
    const float flam_c = 0.8f * static_cast<float>(std::pow(1000.0, -static_cast<int>(0.5 * 8192) / 8192.0));
    // In flam1 the gaps double and the gains halve: 10, 20 and 40 frames put the copies at 10, 30
    // and 70 with 0.5, 0.25 and 0.125. In flam2 the gaps grow evenly from 10 to 30 frames, so the
    // copies come at 10, 30 and 60. A flam ends on its last copy, whereas comber rings for its set
    // time: 35 frames after the first, though its last repeat is at 30.
    const Case cases[] = {
        {"comber", 6, {0.01f, 0.5f, 0.035f}, 36, {{0, 1}, {10, 0.5f}, {20, 0.25f}, {30, 0.125f}}},
        {"slidecomb at one delay", 7, {0.01f, 0.01f, -0.5f, 0.025f}, 26, {{0, 1}, {10, -0.5f}, {20, 0.25f}}},
        {"flam1", 13, {4, 0.5f, 2.0f, 0.01f}, 71, {{0, 1}, {10, 0.5f}, {30, 0.25f}, {70, 0.125f}}},
        {"flam2", 14, {4, 0.5f, 0.8f, 0.01f, 0.03f}, 61, {{0, 1}, {10, flam_a}, {30, flam_b}, {60, flam_c}}},
        {"flurry without bend", 15, {4, 0.5f, 0.8f, 0.01f, 0.03f, 0.0f}, 61,
         {{0, 1}, {10, flam_a}, {30, flam_b}, {60, flam_c}}},
        // Gaps from 10 to 30 ms along (e^(3x) - 1) / (e^3 - 1): x = 0.5 gives 10 + 20 * 0.1824 = 13.65.
        {"flurry bent", 15, {4, 0.5f, 0.8f, 0.01f, 0.03f, 3.0f}, 55, {{0, 1}, {10, flam_a}, {24, flam_b}, {54, flam_c}}},
        {"a flam of one copy", 13, {1, 0.5f, 2.0f, 0.01f}, 1, {{0, 1}}},
    };
    for (const Case &c : cases) {
        const floats out = run_sound(c.code, c.parameters, 1000.0f, impulse(1));
        // Frames not named in taps are expected to be 0, so a stray copy fails as surely as a
        // missing one.
        floats expected(c.length, 0.0f);
        for (auto [k, value] : c.taps)
            expected[k] = value;
        ASSERT_EQ(out.size(), expected.size()) << c.what;
        // Delays given in float seconds fall a hair off whole frames: interpolated reads leak ~1e-7.
        for (size_t k = 0; k < out.size(); ++k)
            EXPECT_NEAR(out[k], expected[k], 1e-6) << c.what << " at " << k;
    }
}

TEST(Processes, Comb4AveragesFourCombs)
{
    // At 1000 Hz: 100, 125, 200 and 250 Hz are delays of 10, 8, 5 and 4 frames.
    const floats out = run_sound(16, {100, 125, 200, 250, 0.5f, 0.25f}, 1000.0f, impulse(1));
    const int delays[4] = {10, 8, 5, 4};
    // The first gain goes to combs 0 and 1, the second to combs 2 and 3.
    const float gains[4] = {0.5f, 0.5f, 0.25f, 0.25f};
    // Each comb rings for log(1e-3) / log(g) of its delays; the longest sets the length.
    const size_t length = 1 + static_cast<size_t>(10 * std::log(1e-3) / std::log(0.5) + 0.5);
    // The 10-frame comb at gain 0.5 needs 99.7 frames to fall to a thousandth, rounded to 100, so
    // 101 frames in all. The 5-frame comb at 0.25 would be done after 25.
    ASSERT_EQ(out.size(), length);
    for (size_t k = 0; k < length; ++k) {
        // Each comb contributes gain^m at the m-th multiple of its delay, and the four are
        // averaged. At frame 20 the delays 10, 5 and 4 meet: 0.25 * (0.5^2 + 0.25^4 + 0.25^5) is
        // about 0.0637.
        double expected = 0.0;
        for (int i = 0; i < 4; ++i)
            if (k % delays[i] == 0)
                expected += 0.25 * std::pow(gains[i], static_cast<double>(k / delays[i]));
        ASSERT_NEAR(out[k], expected, 1e-6) << k;
    }
}

TEST(Processes, Reverb1KeepsTheDryPathAndRingsOn)
{
    const float sr = 44100.0f;
    // The tail at gain 0.9 lasts about 126000 frames, far more than the default half would hold,
    // hence the 1 << 18 floats.
    const floats out = run_sound(8, {0.9f, 0.5f, 0.3f}, sr, impulse(1), 1 << 18);
    const int shortest = static_cast<int>(std::round(0.0297f * sr));
    const int longest = static_cast<int>(std::round(0.0437f * sr));
    EXPECT_EQ(out.size(), 1u + static_cast<size_t>(longest * std::log(1e-3) / std::log(0.9f) + 0.5));
    EXPECT_EQ(out[0], 1.0f);
    // Nothing can return before the shortest delay, 1310 frames at this rate, so the dry sample
    // must be followed by exact zeros until then.
    for (int k = 1; k < shortest; ++k)
        ASSERT_EQ(out[k], 0.0f) << k;
    EXPECT_NE(out[shortest], 0.0f);
    // The loudest sample in the second half of the output shows two things: the ring is still
    // going there, and it has decayed to well below the dry sound.
    double late = 0.0;
    for (size_t k = out.size() / 2; k < out.size(); ++k)
        late = std::max(late, std::fabs(static_cast<double>(out[k])));
    EXPECT_GT(late, 0.0);
    EXPECT_LT(late, 0.05);
}

TEST(Processes, FiltersPassAndStopWhatTheirNamesSay)
{
    // Steady-state amplitude of a sine after each filter, at 44100 Hz.
    auto amplitude = [](int code, const floats &parameters, double f) {
        floats s(20000);
        for (int k = 0; k < 20000; ++k)
            s[k] = static_cast<float>(std::sin(2.0 * M_PI * f * k / 44100.0));
        const floats out = run_sound(code, parameters, 44100.0f, s, 1 << 15);
        float a = 0.0f;
        // The filters need time to settle, so the first 15000 frames are left out and the largest
        // magnitude of the remaining 5000 is taken as the amplitude.
        for (size_t k = 15000; k < out.size(); ++k)
            a = std::max(a, std::fabs(out[k]));
        return a;
    };
    struct Case {
        const char *what;
        int code;
        floats parameters;
        double f;
        float lo, hi;
    };
    // The limits are for an input of amplitude 1. The last two entries give moving filters equal
    // frequencies throughout, so they can be judged like a fixed one; their width is a share of
    // the frequency, 0.1 of 1000 Hz being 100 Hz.
    const Case cases[] = {
        {"low-pass passes below", 3, {0, 1000}, 100, 0.99f, 1.001f},
        {"low-pass stops above", 3, {0, 1000}, 10000, 0.0f, 0.01f},
        {"high-pass stops below", 3, {1, 1000}, 100, 0.0f, 0.011f},
        {"high-pass passes above", 3, {1, 1000}, 10000, 0.99f, 1.001f},
        {"band-pass at its centre", 3, {2, 1000, 100}, 1000, 0.99f, 1.001f},
        {"band-pass off its band", 3, {2, 1000, 100}, 5000, 0.0f, 0.03f},
        {"elliptic low-pass 0 passes", 9, {0}, 100, 0.94f, 1.001f},
        {"elliptic low-pass 0 stops", 9, {0}, 2000, 0.0f, 0.0011f},
        {"elliptic high-pass 9 stops", 9, {9}, 1000, 0.0f, 0.0011f},
        {"elliptic high-pass 9 passes", 9, {9}, 12000, 0.94f, 1.001f},
        {"a fixed sweep is a band-pass", 5, {1000, 1000, 0.1f, 1.0f, 0.0f}, 1000, 0.99f, 1.001f},
        {"resonadsr holding one frequency", 18, {0.01f, 0.01f, 0.01f, 1000, 1000, 1000, 1000, 0.1f}, 1000, 0.99f,
         1.001f},
    };
    for (const Case &c : cases) {
        const float a = amplitude(c.code, c.parameters, c.f);
        EXPECT_GE(a, c.lo) << c.what;
        EXPECT_LE(a, c.hi) << c.what;
    }
}

TEST(Processes, SweptFiltersHeldStillAreButterworthBandPasses)
{
    const floats s = test_sound(3000);
    // The reference is 100 Hz wide around 800 Hz, and the swept filters get 0.125 because 0.125 *
    // 800 = 100 exactly. The comparison is bit for bit, so the sweep's rate and phase and the
    // envelope's times may not influence the result at all when the frequencies are equal.
    const floats band = run_sound(3, {2, 800, 100}, 44100.0f, s);
    EXPECT_EQ(run_sound(5, {800, 800, 0.125f, 3.0f, 0.25f}, 44100.0f, s), band);
    EXPECT_EQ(run_sound(18, {0.01f, 0.02f, 0.03f, 800, 800, 800, 800, 0.125f}, 44100.0f, s), band);
}

TEST(Processes, EllipticSetsMeetTheirRippleAndStopband)
{
    Memory memory(44100.0f);
    // Decibels become amplitude ratios by 10^(-dB / 20); the 1e-6 allows for rounding where the
    // response touches its limit.
    const double passband_floor = std::pow(10.0, -vantorel::ellipse_ripple_db / 20.0) - 1e-6;
    const double stopband_ceiling = std::pow(10.0, -vantorel::ellipse_stopband_db / 20.0) + 1e-6;
    for (int set = 0; set < vantorel::ellipse_set_count; ++set) {
        const vantorel::ellipse_set &e = *memory.m.ellipse[set];
        ASSERT_EQ(e.sections, vantorel::ellipse_order / 2);
        bool highpass = false;
        // Sets highpass as well as returning the edge, so it has to run before highpass is read.
        const double edge = vantorel::ellipse_edge(set, highpass);
        // Frequencies are fractions of the sample rate, with 0.5 as the top. A high-pass is a
        // low-pass mirrored about the middle of that range: for an edge at 0.2 the stop edge is
        // worked out for a low-pass at 0.3 and reflected back with 0.5 minus the result.
        const double stop = highpass ? 0.5 - vantorel::ellipse_stop_edge(0.5 - edge) : vantorel::ellipse_stop_edge(edge);
        EXPECT_EQ(highpass, set >= 6 && set <= 10);
        // Sections in series multiply, so the whole response is the set's overall gain times the
        // gain of each section at f.
        auto gain = [&](double f) {
            double g = e.gain;
            for (int i = 0; i < e.sections; ++i)
                g *= vantorel::biquad_gain(e.section[i], f, 1.0);
            return g;
        };
        // Both bands are sampled up to and including their edges, where the limits are tightest.
        // Frequencies between edge and stop are the transition and carry no requirement.
        for (int i = 0; i <= 400; ++i) {
            // Passband and stopband each sampled at 401 frequencies.
            const double pass = highpass ? edge + (0.5 - edge) * i / 400 : edge * i / 400;
            const double block = highpass ? stop * i / 400 : stop + (0.5 - stop) * i / 400;
            ASSERT_GE(gain(pass), passband_floor) << "set " << set << " at " << pass;
            ASSERT_LE(gain(pass), 1.0 + 1e-6) << "set " << set << " at " << pass;
            ASSERT_LE(gain(block), stopband_ceiling) << "set " << set << " at " << block;
        }
    }
}

TEST(Processes, CompdistSqueezesMagnitudesAboveItsKnee)
{
    // On the sound scaled to peak 1: below the knee 0.25 magnitudes pass,
    // above it [0.25, 1] goes into [0.25, 0.5]; then all is scaled by 1 / 0.5.
    const floats out = run_sound(10, {0.25f, 0.5f, 1.0f}, 44100.0f, {0.05f, -0.25f, 0.5f, 0.025f, -0.375f});
    // The input peaks at 0.5 and is doubled first. Thus -0.25 becomes 0.5 in magnitude, a third of
    // the way from 0.25 to 1, goes to 0.25 + 0.25 / 3 = 0.333 and is doubled again to 0.667. The
    // quiet 0.05 is only scaled, to 0.2.
    const floats expected = {0.2f, -2.0f * (0.25f + 0.25f * 0.25f / 0.75f), 1.0f, 0.1f,
                             -2.0f * (0.25f + 0.5f * 0.25f / 0.75f)};
    ASSERT_EQ(out.size(), expected.size());
    for (size_t k = 0; k < out.size(); ++k)
        EXPECT_NEAR(out[k], expected[k], 1e-5) << k;
    // A silent sound has no peak to divide by and must come out as zeros, not NaN.
    EXPECT_EQ(run_sound(10, {0.25f, 0.5f, 1.0f}, 44100.0f, floats(4, 0.0f)), floats(4, 0.0f));
}

TEST(Processes, DelayEffectsWithoutFeedbackAddOneDelayedCopy)
{
    // At 1000 Hz with delays of 10 frames and no feedback.
    const floats s = test_sound(100);
    auto delayed = [&](float gain) {
        // The result is 10 frames longer than the sound, to hold the end of the delayed copy.
        floats out = padded(s, s.size() + 10);
        for (size_t k = 0; k < s.size(); ++k)
            out[k + 10] += gain * s[k];
        return out;
    };
    auto dc_blocked = [](floats v) {
        float x1 = 0.0f, y1 = 0.0f;
        for (float &x : v) {
            // y = 0.995 * y1 - x1 + x, with the terms grouped in this order because the result is
            // compared exactly and float addition depends on grouping.
            y1 = (y1 * 0.995f - x1) + x;
            x1 = x;
            x = y1;
        }
        return v;
    };
    // flange between 100 Hz and 100 Hz: a fixed 10-frame delay.
    floats flanged = delayed(1.0f);
    // flange keeps the length of its input, so the last 10 frames of the delayed copy are dropped.
    flanged.resize(s.size());
    EXPECT_EQ(run_sound(2, {100, 100, 1.0f, 0.0f, 0.0f}, 1000.0f, s), flanged);
    // feed1me rings on for 8 delays after the sound (at 1000 Hz 10 ms is a hair
    // below 10 frames in float seconds: 1/64 s at 640 Hz is exactly 10).
    floats fed = padded(delayed(0.5f), s.size() + 80);
    // The tail is 8 * 10 = 80 frames. The padding is added before the DC blocker runs because the
    // blocker keeps giving small non-zero values over those silent frames.
    EXPECT_EQ(run_sound(11, {0.015625f, 0.015625f, 0.0f, 0.0f, 0.5f}, 640.0f, s), dc_blocked(fed));
}

TEST(Processes, StvMakesTwoChannels)
{
    Memory memory(44100.0f);
    const floats s = test_sound(200);
    {
        // No sweep depth: both channels are the sound.
        Voice v(1024, s);
        ASSERT_EQ(run(19, {0.1f, 0.2f, 0.0f}, 44100.0f, memory, v), 4);
        ASSERT_EQ(v.s.channels, 2);
        ASSERT_EQ(v.s.frames, 200);
        const floats out = v.sound();
        for (int k = 0; k < 200; ++k) {
            // Channels are interleaved, so frame k sits at 2 * k and 2 * k + 1. With depth 0
            // nothing is interpolated and the copies are exact.
            ASSERT_EQ(out[2 * k], s[k]) << k;
            ASSERT_EQ(out[2 * k + 1], s[k]) << k;
        }
    }
    {
        // A stereo sound keeps its sides apart; with depth the sides differ.
        Voice v(1024, s);
        ASSERT_EQ(run(19, {0.05f, 0.07f, 0.004f}, 44100.0f, memory, v), 4);
        const floats once = v.sound();
        bool differ = false;
        for (int k = 0; k < 200; ++k)
            differ = differ || once[2 * k] != once[2 * k + 1];
        EXPECT_TRUE(differ);
        ASSERT_EQ(run(19, {0.1f, 0.2f, 0.0f}, 44100.0f, memory, v), 4);
        // The second run gets a stereo sound and no depth, so equality shows that each side is fed
        // from its own channel, not from a mix or from the left alone.
        EXPECT_EQ(v.sound(), once);
    }
    {
        // Stereo fits in half the other half: a long sound is cut there.
        Voice v(100, test_sound(50));
        ASSERT_EQ(run(0, {0.5f}, 44100.0f, memory, v), 2);
        // Half speed turns 50 frames into 2 * 50 - 1 = 99. In stereo they would take 198 floats,
        // but a half holds 100, so the next step keeps 50 frames.
        ASSERT_EQ(v.s.frames, 99);
        ASSERT_EQ(run(19, {0.1f, 0.2f, 0.0f}, 44100.0f, memory, v), 4);
        EXPECT_EQ(v.s.frames, 50);
        EXPECT_TRUE(v.guards_intact());
    }
}

TEST(Processes, LongChainsStayFiniteAndAudible)
{
    // Each comber rings up to 1 / (1 - 0.999) = 1000 times louder, each
    // band-pass takes most of a short sound away: chained, both leave float's
    // range unless the sound is brought back between processes.
    struct Case {
        const char *what;
        floats entry;
        floats sound;
    };
    // Unchecked, 200 combers could reach 1000^200 = 1e600, while float ends near 3.4e38; the
    // filters push the same distance towards zero.
    const Case cases[] = {
        {"200 ringing combers of a constant", {6, 0.001f, 0.999f, 1.0f}, floats(200, 1.0f)},
        {"200 band-passes", {3, 2, 5000, 50}, test_sound(64)},
        {"200 elliptic high-passes of a low sound", {9, 10}, test_sound(64)},
    };
    Memory memory(44100.0f);
    for (const Case &c : cases) {
        floats list;
        for (int i = 0; i < 200; ++i)
            list.insert(list.end(), c.entry.begin(), c.entry.end());
        // The combers ring for 1 s, which is 44100 frames, longer than this half of 32768 floats.
        // The chain thus also runs with the half full, which is why the canaries are checked at
        // the end.
        Voice v(1 << 15, c.sound);
        int position = 0;
        while (position < static_cast<int>(list.size())) {
            position = vantorel::process_dispatch(list.data(), static_cast<int>(list.size()), position, 44100.0f,
                                                  memory.m, v.s);
            // A refused entry returns -1; stopping here keeps the loop from going on with a
            // position outside the list.
            ASSERT_GT(position, 0) << c.what;
        }
        float peak = 0.0f;
        for (float x : v.sound()) {
            ASSERT_TRUE(std::isfinite(x)) << c.what;
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_GT(peak, 1e-30f) << c.what;
        EXPECT_LT(peak, 1e30f) << c.what;
        EXPECT_TRUE(v.guards_intact()) << c.what;
    }
}

TEST(Processes, BroughtBackIntoRangeByPowersOfTwo)
{
    // A loud sound enters a process scaled by an exact power of two: the
    // shape is kept bit for bit; a sound within range is not touched.
    Memory memory(44100.0f);
    // The levels lie on both sides of the limits: 7e5 has exponent 20 and stays as it is, 3e-7 has
    // exponent -21 and is scaled up by 2^21, and 3e38 is near the top of float's range.
    for (float level : {1e-9f, 3e-7f, 0.25f, 1.0f, 7e5f, 2e12f, 3e38f}) {
        floats s = test_sound(50);
        for (float &x : s)
            x *= level;
        Voice v(256, s);
        ASSERT_EQ(run(12, {}, 44100.0f, memory, v), 1);  // retrograde moves, never scales
        const floats out = v.sound();
        int exponent = 0;
        // test_sound's largest magnitude is its positive sample in the middle, so the plain
        // maximum is the peak. frexp writes it as f * 2^exponent with f from 0.5 up to 1.
        std::frexp(*std::max_element(s.begin(), s.end()), &exponent);
        // Scaling by 2^-exponent leaves f as the peak: 2e12 has exponent 41 and comes out at about
        // 0.91. Multiplying by a power of two changes only a float's exponent, so the comparison
        // below can be exact.
        const double scale = exponent < -20 || exponent > 20 ? std::ldexp(1.0, -exponent) : 1.0;
        for (int k = 0; k < 50; ++k)
            ASSERT_EQ(out[k], static_cast<float>(s[49 - k] * scale)) << level << " at " << k;
    }
}
