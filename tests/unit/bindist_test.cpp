// Bin distribution model under both users' rules: channel ownership and
// rotations, the fade sequence, the cross-fading split's combinations, the
// stored slots, setstate, the shuffles and the console texts.
#include "bindist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

using ints = std::vector<int>;
using floats = std::vector<float>;

std::vector<std::string> console;
// Both rule sets use this as their console output, so refusals end up in the vector above as plain
// text.
void capture(const char *text) { console.push_back(text); }

// The rules as the tests below observe them: a rotation input of 1 is a full turn, a bin in both
// maps keeps its full value during a fade, and a manual position of 1 plays the last map.
const t_bindist_rules prismoid_like = {
    t_bindist_rules::Shuffle::draw,  t_bindist_rules::Rotation::per_half, t_bindist_rules::Combine::keep,
    t_bindist_rules::Law::reversed, true,                                capture,
};
// Here a rotation input of 0.5 is already a full turn, the two weights of a bin in both maps are
// added, and the manual position runs the other way: 0 plays the last map and 1 the current one.
const t_bindist_rules binsorter_like = {
    t_bindist_rules::Shuffle::exchange, t_bindist_rules::Rotation::per_full, t_bindist_rules::Combine::sum,
    t_bindist_rules::Law::quarter_sine, false,                               capture,
};

// A model of N2 bins over ch channels, with one frame per channel (stride 1)
// and a source frame whose bin k holds k + 1.
struct Model {
    t_bindist m{};
    std::vector<floats> frames;
    // Points into the inner vectors of frames, so these may be refilled but not resized once the
    // constructor has run.
    std::vector<float *> dest;
    floats source;
    Model(const t_bindist_rules &rules, int N2 = 8, int ch = 2)
    {
        // Texts of an earlier model must not count in this one's checks.
        console.clear();
        bindist_init(m, &rules, ch);
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // allocation is reported here and the constructor goes on.
        EXPECT_TRUE(bindist_allocate(m, N2, false));
        frames.assign(ch, floats(N2, 0.0f));
        for (floats &f : frames)
            dest.push_back(f.data());
        source.resize(N2);
        // Starting at 1 keeps every amplitude above 0. sounding depends on that, since it takes a
        // zero in a frame to mean that the bin was not dealt to the channel.
        std::iota(source.begin(), source.end(), 1.0f);
    }
    ~Model() { bindist_release(m); }
    // The destructor releases the buffers of m, and dest points into this object's own frames; a
    // copy would release them twice and write into the other object's frames.
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    ints current() const { return ints(m.current_map, m.current_map + m.bin_count); }
    ints last() const { return ints(m.last_map, m.last_map + m.bin_count); }
    // Copies as many entries as v has, without a check, so v must not be longer than bin_count.
    void set(int *map, const ints &v) { std::copy(v.begin(), v.end(), map); }
    // A settled model playing `map` (no fade running).
    void settle(const ints &map)
    {
        set(m.current_map, map);
        set(m.last_map, map);
        m.new_distribution = 0;
        m.ramp_completed = 1;
    }
    float step(int hop = 64, float manual = 0.0f)
    {
        // Cleared first, so whatever is in the frames afterwards was written by this one block.
        for (floats &f : frames)
            std::fill(f.begin(), f.end(), 0.0f);
        // The result is the fade position of the block. The manual position matters when
        // manual_override is set; other tests leave it at 0.
        return bindist_step(m, source.data(), dest.data(), 1, hop, manual);
    }
    // Bins that sound in channel c.
    ints sounding(int c) const
    {
        // Filled in ascending bin order, so expected lists are written sorted and not in the order
        // of the map.
        ints out;
        for (int k = 0; k < m.bin_count; ++k)
            if (frames[c][k] != 0.0f)
                out.push_back(k);
        return out;
    }
};

bool is_permutation(const ints &v)
{
    // Sorting a permutation of 0 to n - 1 puts each value at its own index. A repeated bin breaks
    // this: {0, 2, 2} has 2 at index 1. An empty list passes.
    ints s = v;
    std::sort(s.begin(), s.end());
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != static_cast<int>(i))
            return false;
    return true;
}

// The shuffles as written, for the same generator state.
ints reference_draw(int n)
{
    // Draws without replacement from a pool that keeps its order. With n = 3 and generator values
    // 4, 1, 0, index 4 % 3 = 1 takes 1 and leaves {0, 2}, index 1 takes 2, and 0 remains: {1, 2,
    // 0}.
    ints pool(n), out;
    std::iota(pool.begin(), pool.end(), 0);
    for (int k = 0; k < n; ++k) {
        const int r = std::rand() % (n - k);
        out.push_back(pool[r]);
        pool.erase(pool.begin() + r);
    }
    return out;
}

ints reference_exchange(int n)
{
    // Swaps from the top end down. The generator values 4, 1, 0 that give {1, 2, 0} above give {0,
    // 2, 1} here: entries 1 and 2 change places, then entry 1 stays where it is. The pass for m =
    // 1 moves nothing but still takes a number from the generator.
    ints map(n);
    std::iota(map.begin(), map.end(), 0);
    for (int m = n; m >= 1; --m)
        std::swap(map[std::rand() % m], map[m - 1]);
    return map;
}

}  // namespace

// The two rotations act at different places: the index rotation moves the position at which the
// map is read, the bin rotation is added to the value read. On the reversed map with one step
// each, channel 0 reads entries 1 to 4, giving bins 6, 5, 4, 3, or reads 7, 6, 5, 4 and turns them
// into 0, 7, 6, 5.
TEST(Bindist, ChannelsOwnPositionsAndRotationsMoveThem)
{
    const ints identity = {0, 1, 2, 3, 4, 5, 6, 7};
    const ints reversed = {7, 6, 5, 4, 3, 2, 1, 0};
    struct Case {
        const char *what;
        const t_bindist_rules *rules;
        ints map;
        float index_input, bin_input;
        ints channel0, channel1;
    };
    const Case cases[] = {
        {"identity", &prismoid_like, identity, 0, 0, {0, 1, 2, 3}, {4, 5, 6, 7}},
        // 1/8 of a turn is one position: position 3 reads map entry 4.
        {"index rotation 1", &prismoid_like, identity, 0.125f, 0, {1, 2, 3, 4}, {0, 5, 6, 7}},
        {"sign ignored", &prismoid_like, identity, -0.125f, 0, {1, 2, 3, 4}, {0, 5, 6, 7}},
        {"full turn", &prismoid_like, identity, 1.0f, 0, {0, 1, 2, 3}, {4, 5, 6, 7}},
        {"index rotation of another map", &prismoid_like, reversed, 0.125f, 0, {3, 4, 5, 6}, {0, 1, 2, 7}},
        {"bin rotation of another map", &prismoid_like, reversed, 0, 0.125f, {0, 5, 6, 7}, {1, 2, 3, 4}},
        // binsorter~ scales by N: 0.5 is a full turn, 0.25 half a turn.
        {"full turn at 0.5", &binsorter_like, identity, 0.5f, 0.5f, {0, 1, 2, 3}, {4, 5, 6, 7}},
        {"half turn at 0.25", &binsorter_like, identity, 0.25f, 0, {4, 5, 6, 7}, {0, 1, 2, 3}},
        {"N scale", &binsorter_like, identity, 0, 0.0625f, {1, 2, 3, 4}, {0, 5, 6, 7}},
        // Saturated rotations: |INT_MIN| = 0 and INT_MAX = 7 (mod 8), without overflow.
        {"saturated", &prismoid_like, identity, -1e30f, 1e30f, {0, 1, 2, 7}, {3, 4, 5, 6}},
    };
    for (const Case &c : cases) {
        Model model(*c.rules);
        model.settle(c.map);
        bindist_rotate(model.m, c.index_input, c.bin_input);
        // Settled models play at fade position 1, so only the rotated current map is heard.
        EXPECT_EQ(model.step(), 1.0f) << c.what;
        EXPECT_EQ(model.sounding(0), c.channel0) << c.what;
        EXPECT_EQ(model.sounding(1), c.channel1) << c.what;
        // Every dealt bin carries its source amplitude.
        for (int ch = 0; ch < 2; ++ch)
            for (int k : model.sounding(ch))
                EXPECT_EQ(model.frames[ch][k], model.source[k]) << c.what;
    }
    Model model(prismoid_like);
    model.settle(identity);
    bindist_rotate(model.m, 0.125f, 0);
    EXPECT_EQ(bindist_bin(model.m, model.m.current_map, 3), 4);
}

TEST(Bindist, ChannelsSplitUnevenCounts)
{
    // 8 bins over 16 channels: the first bound of channel c is c * 8 / 16.
    Model model(prismoid_like, 8, 16);
    model.settle({0, 1, 2, 3, 4, 5, 6, 7});
    model.step();
    // The integer bounds leave every even channel empty. Channel 2 runs from 16 / 16 = 1 to 24 /
    // 16 = 1 and owns nothing; channel 3 runs from 1 to 32 / 16 = 2 and owns position 1.
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(model.sounding(c), c % 2 ? ints{c / 2} : ints{}) << c;
}

TEST(Bindist, FadeRunsAfterScrambleAndRamptime)
{
    struct Case {
        const char *what;
        float ms;
        floats head;  // the first fade values
    };
    // 100 ms at 44100 Hz = 4410 samples; 64 samples per block.
    floats ramp = {0.0f, 0.0f};
    // The first 0 is the block that still plays the last map, the second is the ramp at counter 0.
    // The loop then adds 68 values, up to 4352 / 4410, because 69 * 64 = 4416 is past the end. The
    // division is done in single precision so that the values can be compared exactly.
    for (int k = 1; k * 64 < 4410; ++k)
        ramp.push_back(static_cast<float>(k * 64) / 4410.0f);
    ramp.push_back(1.0f);
    ramp.push_back(1.0f);
    const Case cases[] = {
        {"100 ms", 100.0f, ramp},
        {"length 0: one block of the last map, then 1", 0.0f, {0.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (const t_bindist_rules *rules : {&prismoid_like, &binsorter_like})
        for (const Case &c : cases) {
            Model model(*rules);
            bindist_ramptime(model.m, c.ms, 44100.0f);
            EXPECT_EQ(model.m.ramp_samples, c.ms == 0 ? 0 : 4410);
            bindist_scramble(model.m);
            EXPECT_TRUE(is_permutation(model.current()));
            for (size_t i = 0; i < c.head.size(); ++i)
                ASSERT_EQ(model.step(), c.head[i]) << c.what << " block " << i;
            // The counter stops at the length of the fade, though the last blocks would have
            // carried it further.
            EXPECT_EQ(model.m.ramp_counter, model.m.ramp_samples) << c.what;
        }
}

TEST(Bindist, NewDistributionSoundsOneBlockOfTheLastMapFirst)
{
    Model model(prismoid_like);
    bindist_ramptime(model.m, 100.0f, 44100.0f);
    model.settle({0, 1, 2, 3, 4, 5, 6, 7});
    bindist_scramble(model.m);
    const ints fresh = model.current();
    // Scramble has moved the settled map into last_map before drawing the new one; the fade needs
    // it as its starting point.
    EXPECT_EQ(model.last(), (ints{0, 1, 2, 3, 4, 5, 6, 7}));
    model.step();
    EXPECT_EQ(model.sounding(0), (ints{0, 1, 2, 3}));
    EXPECT_EQ(model.sounding(1), (ints{4, 5, 6, 7}));
    // Playing the last map for a block must not replace the new map that is waiting.
    EXPECT_EQ(model.current(), fresh);
}

TEST(Bindist, CrossFadingSplitCombinesByEachUsersRule)
{
    // Channel 0: bins 0 and 1 in both maps, 2 and 3 only in the last map,
    // 4 and 5 only in the current one, 6 and 7 in neither.
    const ints last = {0, 1, 2, 3, 4, 5, 6, 7};
    const ints current = {0, 1, 4, 5, 2, 3, 6, 7};
    // Both power weights at the middle of the fade: cos and sin of a quarter of pi.
    const float s = std::sqrt(0.5f);
    struct Case {
        const char *what;
        const t_bindist_rules *rules;
        short powerfade;
        float manual;
        floats channel0;  // bins 0 ... 7 for source k + 1
    };
    const Case cases[] = {
        // prismoid~: a bin in both keeps its full value.
        {"linear 0.5", &prismoid_like, 0, 0.5f, {1, 2, 1.5f, 2, 2.5f, 3, 0, 0}},
        {"power 0.5", &prismoid_like, 1, 0.5f, {1, 2, 3 * s, 4 * s, 5 * s, 6 * s, 0, 0}},
        {"1 plays the last map", &prismoid_like, 0, 1.0f, {1, 2, 3, 4, 0, 0, 0, 0}},
        {"clamped above", &prismoid_like, 0, 7.0f, {1, 2, 3, 4, 0, 0, 0, 0}},
        {"0 plays the current map", &prismoid_like, 0, 0.0f, {1, 2, 0, 0, 5, 6, 0, 0}},
        {"clamped below", &prismoid_like, 1, -3.0f, {1, 2, 0, 0, 5, 6, 0, 0}},
        // binsorter~: the weights add, sqrt 2 in the middle.
        {"quarter sine 0.5", &binsorter_like, 0, 0.5f, {2 * s, 4 * s, 3 * s, 4 * s, 5 * s, 6 * s, 0, 0}},
        {"0 plays the last map", &binsorter_like, 0, 0.0f, {1, 2, 3, 4, 0, 0, 0, 0}},
        {"1 plays the current map", &binsorter_like, 0, 1.0f, {1, 2, 0, 0, 5, 6, 0, 0}},
    };
    for (const Case &c : cases) {
        Model model(*c.rules);
        model.set(model.m.last_map, last);
        model.set(model.m.current_map, current);
        model.m.powerfade = c.powerfade;
        // The position now comes from the inlet. The flag and counter are set to values other than
        // 0, so that a reset to 0 by the step would be noticed.
        model.m.manual_override = 1;
        model.m.new_distribution = 1;
        model.m.ramp_counter = 5;
        // Manual mode reports the inlet as given and moves no flag or counter.
        EXPECT_EQ(model.step(64, c.manual), c.manual) << c.what;
        EXPECT_EQ(model.m.new_distribution, 1);
        EXPECT_EQ(model.m.ramp_counter, 5);
        // Channel 0 alone covers all four cases: a bin in both maps, in one of them, or in
        // neither. The small tolerance is for the rounding of the power and sine weights.
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(model.frames[0][k], c.channel0[k], 2e-6f) << c.what << " bin " << k;
    }
}

TEST(Bindist, CrossFadingSplitMatchesTheWholeFrameRule)
{
    // The split as the rule reads: per channel, both scratch frames cleared,
    // every position's bins gathered, then every bin of the frame written.
    auto reference = [](const t_bindist &m, const floats &source, float w_last, float w_cur) {
        const int N2 = m.bin_count, ch = m.channel_count;
        // Widened before taking the absolute value, because the magnitude of INT_MIN does not fit
        // in an int. For 8 bins it gives 2147483648 % 8 = 0.
        const long long ir = std::llabs(static_cast<long long>(m.index_rotation)) % N2;
        const long long br = std::llabs(static_cast<long long>(m.bin_rotation)) % N2;
        std::vector<floats> out(ch, floats(N2, 0.0f));
        for (int c = 0; c < ch; ++c) {
            // a gathers the channel's bins from the current map, l those from the last map.
            floats a(N2, 0.0f), l(N2, 0.0f);
            for (long long p = static_cast<long long>(c) * N2 / ch; p < static_cast<long long>(c + 1) * N2 / ch;
                 ++p) {
                const int b = static_cast<int>((m.current_map[(p + ir) % N2] + br) % N2);
                const int b_last = static_cast<int>((m.last_map[(p + ir) % N2] + br) % N2);
                // Assigned, not added: a map that names a bin twice within one channel must not
                // double its amplitude.
                a[b] = source[b];
                l[b_last] = source[b_last];
            }
            for (int k = 0; k < N2; ++k) {
                // Presence is judged by amplitude, so a dealt bin whose source is 0 counts as
                // absent. Its output is 0 under either combine rule anyway.
                if (a[k] == 0.0f && l[k] == 0.0f)
                    out[c][k] = 0.0f;
                else if (m.rules->combine == t_bindist_rules::Combine::sum)
                    out[c][k] = l[k] * w_last + a[k] * w_cur;
                else if (a[k] != 0.0f && l[k] != 0.0f)
                    out[c][k] = a[k];
                else
                    out[c][k] = l[k] != 0.0f ? l[k] * w_last : a[k] * w_cur;
            }
        }
        return out;
    };
    // A fixed seed lets a failing trial be repeated with the same C library. The sizes include 96,
    // which is not a power of two, and a single bin over up to 128 channels, where all channels
    // but the last own nothing.
    std::srand(3);
    for (const t_bindist_rules *rules : {&prismoid_like, &binsorter_like})
        for (int N2 : {1, 8, 64, 96})
            for (int ch : {2, 8, 128})
                for (int trial = 0; trial < 4; ++trial) {
                    Model model(*rules, N2, ch);
                    // Maps that repeat and miss bins, zeros in the source, both rotations.
                    for (int i = 0; i < N2; ++i) {
                        model.m.current_map[i] = std::rand() % N2;
                        // In trial 0 the maps are equal, so each bin a channel plays is in both
                        // and only the rule for shared bins is used.
                        model.m.last_map[i] = trial == 0 ? model.m.current_map[i] : std::rand() % N2;
                        // About one bin in five is silent and the others run from -50 to 49, so
                        // zeros and negative amplitudes both pass through the presence test.
                        model.source[i] = std::rand() % 5 == 0 ? 0.0f : static_cast<float>(std::rand() % 100) - 50.0f;
                    }
                    // Written straight into the fields, which lets the trials reach the extreme
                    // values of int. The other trials give index rotations of either sign.
                    model.m.index_rotation = trial == 3 ? INT_MIN : std::rand() - RAND_MAX / 2;
                    model.m.bin_rotation = trial == 2 ? INT_MAX : std::rand() % 1000;
                    model.m.manual_override = 1;
                    model.m.powerfade = 0;
                    const float g = 0.3f;
                    // prismoid~'s linear law at g: last g, current 1 - g; binsorter~'s quarter sine.
                    const float w_last = rules == &prismoid_like ? g : static_cast<float>(std::cos(g * 1.5707963268));
                    const float w_cur =
                        rules == &prismoid_like ? 1.0f - g : static_cast<float>(std::sin(g * 1.5707963268));
                    const std::vector<floats> expected = reference(model.m, model.source, w_last, w_cur);
                    // Twice: the scratch frames are clean again after a block.
                    for (int block = 0; block < 2; ++block) {
                        // step clears only the output frames, so anything left in the model's
                        // scratch frames after the first block would show up in the second.
                        model.step(64, g);
                        for (int c = 0; c < ch; ++c)
                            ASSERT_EQ(model.frames[c], expected[c])
                                << N2 << " bins " << ch << " channels trial " << trial << " channel " << c;
                    }
                }
}

TEST(Bindist, RampLawsWeighByFadePosition)
{
    // Half-way through a 128-sample fade (p = 0.5) a bin only in the last map.
    struct Case {
        const t_bindist_rules *rules;
        short powerfade;
        float expected;  // weight of the last map
    };
    const Case cases[] = {
        {&prismoid_like, 0, 0.5f},
        {&prismoid_like, 1, std::sqrt(0.5f)},
        {&binsorter_like, 0, std::sqrt(0.5f)},
    };
    for (const Case &c : cases) {
        Model model(*c.rules);
        // The halves are exchanged between the maps, so channel 0 has bin 0 only from the last map
        // and bin 4 only from the current one. Each then shows a single weight.
        model.set(model.m.last_map, {0, 1, 2, 3, 4, 5, 6, 7});
        model.set(model.m.current_map, {4, 5, 6, 7, 0, 1, 2, 3});
        model.m.powerfade = c.powerfade;
        // With the flag set, the step would play a block of the last map at position 0 instead of
        // using the counter.
        model.m.new_distribution = 0;
        model.m.ramp_samples = 128;
        model.m.ramp_counter = 64;
        // The position is taken before the counter moves: 64 / 128 = 0.5. The same step then adds
        // the hop of 64, reaches 128 and marks the fade as completed, as the last two checks
        // expect.
        EXPECT_EQ(model.step(), 0.5f);
        EXPECT_NEAR(model.frames[0][0], 1.0f * c.expected, 1e-6f);
        // Bin 4 has amplitude 5, so it sounds at 2.5 under the linear law and at about 3.54 under
        // the other two.
        EXPECT_NEAR(model.frames[0][4], 5.0f * (c.rules == &prismoid_like && !c.powerfade ? 0.5f : std::sqrt(0.5f)),
                    1e-6f);
        EXPECT_EQ(model.m.ramp_completed, 1);
        EXPECT_EQ(model.m.ramp_counter, 128);
    }
}

TEST(Bindist, RampCounterNeverOverflows)
{
    Model model(prismoid_like);
    bindist_ramptime(model.m, 1e30f, 44100.0f);
    // The length in samples is far beyond an int and is held at the largest one.
    EXPECT_EQ(model.m.ramp_samples, INT_MAX);
    model.m.new_distribution = 0;
    // Only 10 samples are left and the hop is 64, so a plain addition would overflow; the counter
    // has to end exactly at the ramp length.
    model.m.ramp_counter = INT_MAX - 10;
    model.step(64);
    EXPECT_EQ(model.m.ramp_completed, 1);
    EXPECT_EQ(model.m.ramp_counter, INT_MAX);
}

TEST(Bindist, SlotsStoreAndRecall)
{
    Model model(prismoid_like);
    model.m.ramp_samples = 128;
    const ints a = {3, 1, 4, 0, 5, 2, 7, 6};
    model.settle(a);
    // 127 is the highest slot that can be used.
    bindist_store(model.m, 127);
    bindist_scramble(model.m);
    // Three blocks finish the fade of 128 samples: one of the last map at position 0, then the
    // counter goes from 0 to 64 and from 64 to 128.
    model.step();
    model.step();
    model.step();
    ASSERT_EQ(model.m.ramp_completed, 1);
    // After a finished fade: one block at 0, then 1, the recalled map from the first.
    bindist_recall(model.m, 127);
    EXPECT_EQ(model.current(), a);
    EXPECT_EQ(model.last(), a);
    // Recall sets the new-distribution flag, hence one block at 0. It leaves the counter at 128,
    // so the next block is already at 128 / 128 = 1 instead of fading. Both blocks sound the same,
    // because the recalled map is also the last one.
    EXPECT_EQ(model.step(), 0.0f);
    EXPECT_EQ(model.sounding(0), (ints{0, 1, 3, 4}));
    EXPECT_EQ(model.step(), 1.0f);
    EXPECT_EQ(model.sounding(0), (ints{0, 1, 3, 4}));
    EXPECT_TRUE(console.empty());
}

TEST(Bindist, RecallKeepsTheLastMapByEachUsersCondition)
{
    const ints a = {0, 1, 2, 3, 4, 5, 6, 7};
    const ints b = {7, 6, 5, 4, 3, 2, 1, 0};
    struct Case {
        const t_bindist_rules *rules;
        int counter;
        ints last_after;
    };
    const Case cases[] = {
        {&prismoid_like, 0, a}, {&prismoid_like, 64, a},    // always at once
        {&binsorter_like, 0, a}, {&binsorter_like, 64, b},  // only before a fade has run
    };
    for (const Case &c : cases) {
        Model model(*c.rules);
        model.settle(a);
        bindist_store(model.m, 0);
        model.settle(b);
        // Stands for how far an earlier fade has run, which decides whether binsorter_like copies
        // the recalled map into last_map as well.
        model.m.ramp_counter = c.counter;
        bindist_recall(model.m, 0);
        EXPECT_EQ(model.current(), a);
        EXPECT_EQ(model.last(), c.last_after) << c.counter;
        EXPECT_EQ(model.m.new_distribution, 1);
        EXPECT_EQ(model.m.ramp_completed, 0);
        // Unlike scramble, which sets the counter to 0, recall leaves it where it was.
        EXPECT_EQ(model.m.ramp_counter, c.counter);
    }
}

TEST(Bindist, RefusalsPrintTheirTextsAndChangeNothing)
{
    struct Case {
        const char *what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*act)(t_bindist &);
        const char *text;
    };
    // The callback for bin 8 yields 1 to 8, so seven good values come before the bad one. The maps
    // must still be unchanged, which means that no value may be written before the whole list has
    // been checked.
    const Case cases[] = {
        {"store 128", [](t_bindist &m) { bindist_store(m, 128); }, "location must be between 0 and 128, but was 128"},
        {"store -1", [](t_bindist &m) { bindist_store(m, -1); }, "location must be between 0 and 128, but was -1"},
        {"recall 200", [](t_bindist &m) { bindist_recall(m, 200); },
         "location must be between 0 and 128, but was 200"},
        {"recall empty", [](t_bindist &m) { bindist_recall(m, 5); }, "nothing stored at location 5"},
        {"setstate short", [](t_bindist &m) { bindist_setstate(m, 3, [](int i) { return i; }); },
         "list must be of length 8, but actually was 3"},
        {"setstate long", [](t_bindist &m) { bindist_setstate(m, 9, [](int i) { return i; }); },
         "list must be of length 8, but actually was 9"},
        {"setstate bin 8", [](t_bindist &m) { bindist_setstate(m, 8, [](int i) { return i + 1; }); },
         "list values must be between 0 and 7, but one was 8"},
        {"setstate bin -1", [](t_bindist &m) { bindist_setstate(m, 8, [](int i) { return i - 1; }); },
         "list values must be between 0 and 7, but one was -1"},
    };
    for (const Case &c : cases) {
        Model model(prismoid_like);
        // The two maps differ, so copying one over the other would be noticed.
        model.set(model.m.current_map, {3, 1, 4, 0, 5, 2, 7, 6});
        model.set(model.m.last_map, {7, 6, 5, 4, 3, 2, 1, 0});
        // One filled slot lets the loop at the end check that a refusal neither fills a slot nor
        // empties one.
        bindist_store(model.m, 9);
        // The map contents are copied into vectors; the copy of the struct below serves only for
        // the flag and the counter.
        const ints current = model.current(), last = model.last();
        const t_bindist before = model.m;
        c.act(model.m);
        EXPECT_EQ(console, std::vector<std::string>{c.text}) << c.what;
        EXPECT_EQ(model.current(), current) << c.what;
        EXPECT_EQ(model.last(), last) << c.what;
        EXPECT_EQ(model.m.new_distribution, before.new_distribution) << c.what;
        EXPECT_EQ(model.m.ramp_counter, before.ramp_counter) << c.what;
        for (int s = 0; s < bindist_slots; ++s)
            ASSERT_EQ(model.m.stored_flags[s], s == 9 ? 1 : 0) << c.what;
    }
}

TEST(Bindist, SetstateRepeatingABinSilencesTheMissingOne)
{
    Model model(prismoid_like);
    model.settle({0, 1, 2, 3, 4, 5, 6, 7});
    const ints state = {0, 1, 2, 3, 0, 5, 6, 7};  // bin 0 twice, bin 4 missing
    bindist_setstate(model.m, 8, [&](int i) { return state[i]; });
    EXPECT_TRUE(console.empty());
    EXPECT_EQ(model.current(), state);
    // Setstate writes the last map too, so the new state is heard at once and without a fade.
    EXPECT_EQ(model.last(), state);
    EXPECT_EQ(model.m.ramp_completed, 1);  // setstate moves no flag
    model.step();
    EXPECT_EQ(model.sounding(0), (ints{0, 1, 2, 3}));
    // Positions 4 to 7 now hold 0, 5, 6, 7, so bin 0 sounds in both channels and bin 4 in neither.
    EXPECT_EQ(model.sounding(1), (ints{0, 5, 6, 7}));
}

TEST(Bindist, ScrambleAlwaysYieldsAPermutationDrawnByEachUsersShuffle)
{
    for (const t_bindist_rules *rules : {&prismoid_like, &binsorter_like})
        for (int N2 : {1, 2, 3, 8, 100, 256, 1024})
            for (unsigned seed : {1u, 7u, 12345u}) {
                Model model(*rules, N2);
                // Seeded after the model is built, so that numbers used up during construction do
                // not shift the sequence.
                std::srand(seed);
                bindist_scramble(model.m);
                const ints drawn = model.current();
                EXPECT_TRUE(is_permutation(drawn)) << N2;
                // The same seed replays the same numbers for the reference. The maps agree only if
                // the shuffle takes as many numbers, in the same order, and reduces them the same
                // way.
                std::srand(seed);
                EXPECT_EQ(drawn, rules == &prismoid_like ? reference_draw(N2) : reference_exchange(N2)) << N2;
                EXPECT_EQ(model.m.new_distribution, 1);
                EXPECT_EQ(model.m.ramp_completed, 0);
                // Scramble restarts the fade from its beginning, whatever was running before.
                EXPECT_EQ(model.m.ramp_counter, 0);
            }
}

TEST(Bindist, AllocationStartsFreshAndKeepsSlotsOnlyWhenAsked)
{
    struct Case {
        bool keep;
        int next_bins;
        bool kept;
    };
    // Asking to keep the slots is not enough: stored maps of 8 entries do not fit a model of 16
    // bins, so a change of size drops them.
    const Case cases[] = {{false, 8, false}, {true, 8, true}, {true, 16, false}};
    for (const Case &c : cases) {
        Model model(binsorter_like);
        bindist_store(model.m, 4);
        // A leftover value that allocation has to set back to 0.
        model.m.ramp_counter = 99;
        ASSERT_TRUE(bindist_allocate(model.m, c.next_bins, c.keep));
        EXPECT_EQ(model.m.stored_flags[4], c.kept ? 1 : 0);
        EXPECT_EQ(model.m.bin_count, c.next_bins);
        EXPECT_EQ(model.m.ramp_counter, 0);
        EXPECT_EQ(model.m.new_distribution, 1);
        EXPECT_TRUE(is_permutation(model.current()));
        // Equal maps mean that the first fade after an allocation has no audible change of bins.
        EXPECT_EQ(model.last(), model.current());
    }
}

TEST(Bindist, WithoutBinsNothingIsTouched)
{
    console.clear();
    t_bindist m{};
    // Initialised but not allocated, so there are 0 bins and every call below has to cope with
    // that.
    bindist_init(m, &prismoid_like, 2);
    bindist_store(m, 3);
    bindist_recall(m, 3);
    bindist_scramble(m);
    bindist_setstate(m, 2, [](int i) { return i; });
    // A list of length 0 matches the bin count of 0 and is accepted without a text.
    bindist_setstate(m, 0, [](int i) { return i; });
    bindist_rotate(m, 0.5f, 0.5f);
    float *dest[2] = {nullptr, nullptr};
    // The source and both channel pointers are null, so the step has to return before it reads or
    // writes a frame.
    EXPECT_EQ(bindist_step(m, nullptr, dest, 1, 64, 0.0f), 0.0f);
    EXPECT_EQ(console, (std::vector<std::string>{"nothing stored at location 3",
                                                 "list must be of length 0, but actually was 2"}));
    // The store above was refused without a text: the slot is still empty, which is also why
    // recall reported it.
    EXPECT_EQ(m.stored_flags[3], 0);
    // Release has to accept a model that was never allocated.
    bindist_release(m);
}
