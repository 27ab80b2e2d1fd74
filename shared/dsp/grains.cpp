/*
 * Holds a cloud's settings and draws the random values that place its grains. Ranges are stored in
 * milliseconds together with derived sample counts, which the setters refresh and the grain draws
 * read. All random values come from one shared generator, so the order and number of draws decide
 * what later grains receive.
 */
#include "grains.h"

#include "random.h"
#include "saturate.h"

#include <algorithm>
#include <cmath>

namespace vantorel {

void cloud_init(t_cloud &c, float sr, int events, float low, float high, float *scale)
{
    c.sr = sr;
    c.events = events;
    c.horizon = 1000.0f;
    c.horizon_samples = to_int(sr);
    c.low = low;
    c.high = high;
    c.minpan = 0.1f;
    c.maxpan = 0.9f;
    c.minamp = 0.1f;
    c.maxamp = 1.0f;
    c.mindur = 150.0f;
    c.maxdur = 750.0f;
    c.mindur_samples = static_cast<float>(sr * 0.15);
    c.maxdur_samples = static_cast<float>(sr * 0.75);
    c.transpose = 1.0f;
    c.pitchdev = 0.0f;
    c.lowblock = 0.0f;
    c.highblock = 0.0f;
    c.steady = 0;
    c.constrain_scale = 0;
    // The pointer is kept, not the contents, so the array must outlive the cloud's use of it.
    c.scale = scale;
    c.scale_length = 0;
}

void cloud_set_rate(t_cloud &c, float sr)
{
    c.sr = sr;
    // Recomputed from the stored milliseconds, so repeated rate changes add up no rounding: 150 ms
    // at 48000 Hz is 7200 samples.
    c.mindur_samples = static_cast<float>(c.mindur * 0.001 * sr);
    c.maxdur_samples = static_cast<float>(c.maxdur * 0.001 * sr);
    c.horizon_samples = to_int(c.horizon * 0.001 * sr);
}

void cloud_grist(t_cloud &c, const float v[grist_count])
{
    c.events = to_int(v[0]);
    c.horizon = v[1];
    c.low = v[2];
    c.high = v[3];
    c.minpan = v[4];
    c.maxpan = v[5];
    c.minamp = v[6];
    c.maxamp = v[7];
    c.mindur = v[8];
    c.maxdur = v[9];
    c.mindur_samples = static_cast<float>(c.mindur * static_cast<double>(c.sr) * 0.001);
    c.maxdur_samples = static_cast<float>(c.maxdur * static_cast<double>(c.sr) * 0.001);
    c.horizon_samples = to_int(c.horizon * static_cast<double>(c.sr) * 0.001);
    c.low = std::fabs(c.low);
    c.high = std::fabs(c.high);
    if (c.minpan < 0.0f)
        c.minpan = 0.0f;
    if (c.maxpan > 1.0f)
        c.maxpan = 1.0f;
    if (c.events < 0)
        c.events = 0;
}

t_grain_start cloud_start(const t_cloud &c, int i)
{
    t_grain_start g;
    if (c.steady) {
        // 64 bits keep large products intact: 100 * 48000000 exceeds an int. Grain 3 of 8 over
        // 44100 samples starts at trunc(16537.5) = 16537.
        const long long product = static_cast<long long>(i) * c.horizon_samples;
        g.delay = to_int(static_cast<float>(product) / static_cast<float>(c.events));
    } else {
        g.delay = to_int(boundrand(0.0f, static_cast<float>(c.horizon_samples)));
    }
    g.duration = std::max(1, to_int(boundrand(c.mindur_samples, c.maxdur_samples)));
    // Duration, pan and amplitude stay separate statements because swapping them would change a
    // seeded result. Steady mode makes one draw fewer per grain.
    g.pan = boundrand(c.minpan, c.maxpan);
    g.amplitude = boundrand(c.minamp, c.maxamp);
    g.gains = equal_power_pair(static_cast<double>(g.pan) * quarter_turn);
    return g;
}

float cloud_spray_value(const t_cloud &c) { return boundrand(c.low, c.high); }

// Trunc(u(lo, hi)), held inside the scale (a NaN or saturated draw included).
static int scale_draw(const t_cloud &c, int lo, int hi)
{
    const int k = to_int(boundrand(static_cast<float>(lo), static_cast<float>(hi)));
    return std::min(std::max(k, 0), c.scale_length - 1);
}

// A scale must be set first, since both ends of it are read; `top` affects only the unconstrained
// draw.
t_scale_pick cloud_scale_pick(const t_cloud &c, int top)
{
    const int last = c.scale_length - 1;
    if (!c.constrain_scale)
        return {scale_draw(c, 0, last + top), constrain_met};
    int lo = 0;
    if (!(c.low <= c.scale[0])) {
        lo = 1;
        while (lo < last && c.scale[lo] < c.low)
            ++lo;
        // A search that ends on the last entry counts as failed even if that entry reaches `low`.
        if (lo >= last)
            return {scale_draw(c, 0, last), constrain_no_minimum};
    }
    int hi = last;
    if (!(c.scale[last] <= c.high)) {
        hi = last - 1;
        while (hi >= 0 && !(c.scale[hi] <= c.high))
            --hi;
    }
    // One matching entry is not enough. With entries 100, 200, 300, 400, limits 150 to 350 give lo
    // = 1 and hi = 2, while 150 to 250 give 1 and 1 and take the fallback.
    if (hi < 0 || lo >= hi)
        return {scale_draw(c, 0, last), constrain_no_maximum};
    return {scale_draw(c, lo, hi), constrain_met};
}

float cloud_deviation(const t_cloud &c)
{
    if (c.pitchdev == 0.0f)
        return 1.0f;
    // The bounds are reciprocal: a deviation of 0.25 draws between 0.8 and 1.25.
    const float d = c.pitchdev + 1.0f;
    return boundrand(1.0f / d, d);
}

int cloud_blocked(const t_cloud &c, float value, bool both)
{
    int bits = block_none;
    if (c.lowblock > 0.0f && value < c.lowblock)
        bits |= block_low;
    // With lowblock 500, highblock 300 and value 400, `both` yields 3, otherwise 1.
    if ((both || !bits) && c.highblock > 0.0f && value > c.highblock)
        bits |= block_high;
    return bits;
}

int grain_duration_samples(double ms, float sr)
{
    // At 44100 Hz, 0.01 ms is 0.441 samples, which truncates to 0 and is raised to 1.
    return std::max(1, to_int(ms * static_cast<double>(sr) * 0.001));
}

}  // namespace vantorel
