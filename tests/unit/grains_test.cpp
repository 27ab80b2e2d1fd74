// The grain engine against a scripted generator: this executable's rand()
// replaces the C runtime's, so every draw of a grain is known.
#include "grains.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <deque>

namespace {
// Values that rand() hands out, front first. The list is shared by the whole executable, so SetUp
// clears it to keep one test's leftovers out of the next.
std::deque<int> scripted;
}

// With the list used up a draw is 0, which maps to the low end of its range. A test that ends with
// scripted.empty() shows that the code under test took each scripted value.
extern "C" int rand(void) noexcept
{
    if (scripted.empty())
        return 0;
    const int r = scripted.front();
    scripted.pop_front();
    return r;
}

namespace {

using namespace vantorel;

// boundrand's value for a scripted r.
float u(int r, float lo, float hi) { return static_cast<float>(r) * (3.0518509e-05f * (hi - lo)) + lo; }

struct GrainEngine : ::testing::Test {
    // The fixture owns the scale memory and cloud_init is handed it, so a test can read the
    // entries cloud_set_scale wrote straight from this array.
    float scale[grain_scale_capacity] = {};
    t_cloud c;
    void SetUp() override
    {
        scripted.clear();
        cloud_init(c, 44100.0f, 1, 0.5f, 2.0f, scale);
    }
    void set_scale(std::initializer_list<float> entries)
    {
        const float *e = entries.begin();
        // ASSERT_EQ returns from this helper only; the calling test carries on after a failure.
        ASSERT_EQ(cloud_set_scale(c, static_cast<int>(entries.size()), [e](int i) { return e[i]; }), scale_set);
    }
};

TEST_F(GrainEngine, DefaultsAndTheParameterSet)
{
    EXPECT_EQ(c.horizon_samples, 44100);
    EXPECT_EQ(c.mindur_samples, static_cast<float>(44100.0f * 0.15));
    // Out-of-range input on purpose: -3 events become 0, the pitch limits -1 and -4 lose their
    // sign, and the pan limits -0.5 and 1.5 are clamped to 0 and 1. Times are in milliseconds: 500
    // at 44100 Hz is 22050 samples.
    const float values[grist_count] = {-3, 500, -1, -4, -0.5f, 1.5f, 0.2f, 0.3f, 10, 20};
    cloud_grist(c, values);
    EXPECT_EQ(c.events, 0);
    EXPECT_EQ(c.horizon_samples, 22050);
    EXPECT_EQ(c.low, 1.0f);
    EXPECT_EQ(c.high, 4.0f);
    EXPECT_EQ(c.minpan, 0.0f);
    EXPECT_EQ(c.maxpan, 1.0f);
    EXPECT_EQ(c.mindur_samples, static_cast<float>(10 * 44100.0 * 0.001));
    // A new rate converts the stored milliseconds again: at 1000 Hz, 500 ms is 500 samples and 20
    // ms is 20.
    cloud_set_rate(c, 1000.0f);
    EXPECT_EQ(c.horizon_samples, 500);
    EXPECT_EQ(c.maxdur_samples, 20.0f);
}

TEST_F(GrainEngine, AGrainDrawsDelayDurationPanAmplitudeInThatOrder)
{
    c.minpan = 0.0f;
    c.maxpan = 1.0f;
    // Four different values, so swapping two draws would change the results. The first gives 100 /
    // 32767 * 44100 = 134.59, truncated to a delay of 134.
    scripted = {100, 200, 300, 400};
    const t_grain_start g = cloud_start(c, 0);
    EXPECT_EQ(g.delay, static_cast<int>(u(100, 0, 44100)));
    EXPECT_EQ(g.duration, static_cast<int>(u(200, c.mindur_samples, c.maxdur_samples)));
    EXPECT_EQ(g.pan, u(300, 0, 1));
    EXPECT_EQ(g.amplitude, u(400, 0.1f, 1.0f));
    EXPECT_EQ(g.gains.from, std::cos(static_cast<double>(g.pan) * 1.5707963268));
    EXPECT_TRUE(scripted.empty());
}

TEST_F(GrainEngine, SteadyDelaysAndDurationsOfAtLeastOneSample)
{
    c.steady = 1;
    c.events = 4;
    // Equal limits fix the duration at -5 whatever is drawn, which must be raised to one sample.
    c.mindur_samples = c.maxdur_samples = -5.0f;
    for (int i = 0; i < 4; ++i) {
        const t_grain_start g = cloud_start(c, i);
        EXPECT_EQ(g.delay, 11025 * i);
        EXPECT_EQ(g.duration, 1);
    }
    // The product of the index and a long horizon is taken in 64 bits.
    c.horizon_samples = 2000000000;
    // 3 * 2000000000 / 4: the product, 6000000000, does not fit in 32 bits though the result does.
    EXPECT_EQ(cloud_start(c, 3).delay, 1500000000);
    EXPECT_EQ(grain_duration_samples(0.0, 44100.0f), 1);
    EXPECT_EQ(grain_duration_samples(20.0, 1000.0f), 20);
    // A duration too large for an int is held at INT_MAX, since converting it directly would be
    // undefined.
    EXPECT_EQ(grain_duration_samples(1e30, 1000.0f), INT_MAX);
}

TEST_F(GrainEngine, ScalePicks)
{
    set_scale({1.0f, 1.5f, 2.0f});
    struct Case {
        const char *what;
        short constrain;
        float low, high;
        // Widens the unconstrained draw: with three entries and r = 32766, 1 gives 2.9999 and so
        // index 2, while 0 gives 1.9999 and so index 1.
        int top;
        int r;
        int index;
        t_constrain_failure failure;
    };
    const Case cases[] = {
        {"any entry", 0, 0, 0, 1, 32766, 2, constrain_met},
        {"the last never", 0, 0, 0, 0, 32766, 1, constrain_met},
        {"constrained, hi itself never", 1, 1.0f, 2.0f, 1, 32766, 1, constrain_met},
        {"constrained from the first above the minimum", 1, 1.2f, 2.0f, 1, 0, 1, constrain_met},
        {"no entry above the minimum", 1, 1.8f, 2.0f, 1, 32766, 1, constrain_no_minimum},
        {"no entry below the maximum", 1, 0.5f, 0.9f, 1, 0, 0, constrain_no_maximum},
        {"one entry between", 1, 1.2f, 1.6f, 1, 0, 0, constrain_no_maximum},
    };
    for (const Case &k : cases) {
        c.constrain_scale = k.constrain;
        c.low = k.low;
        c.high = k.high;
        // One value per case, and it must be gone afterwards: a pick that fails its constraint
        // still takes exactly one draw.
        scripted = {k.r};
        const t_scale_pick pick = cloud_scale_pick(c, k.top);
        EXPECT_EQ(pick.index, k.index) << k.what;
        EXPECT_EQ(pick.failure, k.failure) << k.what;
        EXPECT_TRUE(scripted.empty()) << k.what;
    }
    // Refused lengths must leave the earlier scale in place: the length stays 3 and the last entry
    // stays 2, not the 0 these readers return.
    EXPECT_EQ(cloud_set_scale(c, 1, [](int) { return 0.0f; }), scale_too_short);
    EXPECT_EQ(cloud_set_scale(c, 8192, [](int) { return 0.0f; }), scale_too_long);
    EXPECT_EQ(c.scale_length, 3);
    EXPECT_EQ(scale[2], 2.0f);
}

TEST_F(GrainEngine, DeviationAndBlocks)
{
    EXPECT_EQ(cloud_deviation(c), 1.0f);  // no draw
    c.pitchdev = 1.0f;
    scripted = {0};
    EXPECT_EQ(cloud_deviation(c), 0.5f);
    // The limits are crossed so that 0.75 lies below the low one and above the high one. With
    // false the low test settles it alone; with true both flags are reported.
    c.lowblock = 1.0f;
    c.highblock = 0.5f;
    EXPECT_EQ(cloud_blocked(c, 0.75f, false), block_low);
    EXPECT_EQ(cloud_blocked(c, 0.75f, true), block_low | block_high);
    EXPECT_EQ(cloud_blocked(c, 1.25f, false), block_high);
    c.lowblock = c.highblock = 0.0f;
    EXPECT_EQ(cloud_blocked(c, 100.0f, true), block_none);
}

TEST(GrainPool, FirstFreeSlotAndCount)
{
    int pool[grain_pool_size] = {};
    auto is_free = [](int g) { return g == 0; };
    EXPECT_EQ(grain_free_slot(pool, is_free), 0);
    for (int &g : pool)
        g = 1;
    EXPECT_EQ(grain_free_slot(pool, is_free), -1);
    EXPECT_EQ(grain_count_active(pool, is_free), grain_pool_size);
    // Two free slots show that the search returns the lower one.
    pool[300] = pool[7] = 0;
    EXPECT_EQ(grain_free_slot(pool, is_free), 7);
    EXPECT_EQ(grain_count_active(pool, is_free), grain_pool_size - 2);
}

}  // namespace
