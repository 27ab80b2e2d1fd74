// The grain engine of cloudfile~ and granule~: the parameter set of a cloud
// (`grist`), the pitch scale, and the draws that place a grain of a burst
// (delay, duration, pan, amplitude, increment or scale entry, pitch
// deviation), with the increment blocks and the pool's first-free rule.
//
// Each class keeps its own grain record, reads and console texts; the engine
// draws in the order both share and hands back what the class reports:
//   per grain of a burst:  grain_free_slot (none free: the burst ends)
//                          cloud_start     delay, duration, pan, amplitude (in this order)
//                          cloud_spray_value, or cloud_scale_pick + cloud_deviation
//                          cloud_blocked   (pitchspray only)
// Every draw is boundrand (rand() % 32767 in single precision) on the C
// runtime's generator, so a seeded run places the same grains.
#pragma once

#include "fades.h"

namespace vantorel {

inline constexpr int grain_pool_size = 512;         // grains a cloud can hold
inline constexpr int grain_scale_capacity = 8192;   // floats the scale is allocated with
inline constexpr int grain_scale_most = 8191;       // entries a scale may have
inline constexpr int grain_scale_least = 2;         // entries pitchspray needs
inline constexpr int grist_count = 10;              // values of a parameter set

// A cloud's parameters. `low` and `high` are the increment range (frames per
// sample) of cloudfile~ or the frequency range (Hz) of granule~.
struct t_cloud {
    float sr;               // sample rate (Hz)
    int events;             // grains per burst
    float horizon;          // burst horizon (ms)
    int horizon_samples;    // trunc(horizon in samples)
    float low, high;        // increment or frequency range
    float minpan, maxpan;   // pan range, 0 = left, 1 = right
    float minamp, maxamp;   // amplitude range
    float mindur, maxdur;   // duration range (ms)
    float mindur_samples, maxdur_samples;  // the same in samples
    float transpose;        // factor on every increment, > 0
    float pitchdev;         // pitch deviation, >= 0; 0 = none
    float lowblock, highblock;  // limits of pitch-sprayed grains, 0 = off
    short steady;           // 1: delays evenly spaced over the horizon
    short constrain_scale;  // 1: pitchspray keeps to the scale entries within [low, high]
    float *scale;           // grain_scale_capacity floats, owned by the class
    int scale_length;       // entries in use, 0 or 2 ... grain_scale_most
};

// The defaults at rate sr: horizon 1000 ms (sr samples), durations 150 and
// 750 ms, pans 0.1 to 0.9, amplitudes 0.1 to 1, transpose 1, the rest off.
void cloud_init(t_cloud &c, float sr, int events, float low, float high, float *scale);

// A new rate (Hz): the durations and the horizon again in samples, x * 0.001 * sr in double.
void cloud_set_rate(t_cloud &c, float sr);

// The ten values events horizon low high minpan maxpan minamp maxamp mindur
// maxdur: events truncated, the lengths in samples as x * sr * 0.001 in
// double; negative low and high by their absolute values, minpan at least 0,
// maxpan at most 1, events at least 0. Nothing is reordered.
void cloud_grist(t_cloud &c, const float values[grist_count]);

enum t_scale_outcome { scale_set, scale_too_long, scale_too_short };

// Sets the scale to entry(0) ... entry(n - 1), or refuses n > grain_scale_most
// and n < 2 (the scale then stays as it was).
template <class Entry>
t_scale_outcome cloud_set_scale(t_cloud &c, int n, Entry entry)
{
    if (n > grain_scale_most)
        return scale_too_long;
    if (n < grain_scale_least)
        return scale_too_short;
    for (int i = 0; i < n; ++i)
        c.scale[i] = entry(i);
    c.scale_length = n;
    return scale_set;
}

// What every grain of a burst draws first.
struct t_grain_start {
    int delay;          // samples to wait, in [0, horizon_samples)
    int duration;       // samples, at least 1
    float pan;          // 0 ... 1 (as drawn)
    float amplitude;
    t_gainpair<double> gains;  // cos and sin of pan * 1.5707963268, in double
};

// Grain i of a burst: its delay (steady: trunc(i * horizon_samples / events),
// the product in 64 bits, the division in float; else trunc(u(0, horizon))),
// its duration trunc(u(mindur, maxdur)) but at least one sample, its pan and
// then its amplitude.
t_grain_start cloud_start(const t_cloud &c, int i);

// u(low, high).
float cloud_spray_value(const t_cloud &c);

enum t_constrain_failure : short { constrain_met = 0, constrain_no_minimum = 1, constrain_no_maximum = 2 };

struct t_scale_pick {
    int index;               // the entry chosen
    t_constrain_failure failure;  // which limit could not be found (the fallback was used)
};

// The scale entry of a pitch-sprayed grain. Unconstrained: trunc(u(0,
// scale_length - 1 + top)), top 1 letting the last entry be chosen, 0 not.
// Constrained: the lowest entry >= low and the highest <= high (the scale
// taken to ascend), then trunc(u(lo, hi)); without such a pair, the fallback
// trunc(u(0, scale_length - 1)). The index is always within the scale.
t_scale_pick cloud_scale_pick(const t_cloud &c, int top);

// The deviation factor u(1/(d + 1), d + 1), or 1 without drawing when pitchdev d is 0.
float cloud_deviation(const t_cloud &c);

enum t_block_bits { block_none = 0, block_low = 1, block_high = 2 };

// Which limits `value` breaks: below lowblock, above highblock (each only when
// > 0). `both` tests the high limit even when the low one is broken.
int cloud_blocked(const t_cloud &c, float value, bool both);

// The lowest slot of the pool that is free (is_free(grain)), or -1.
template <class Grain, class Free>
int grain_free_slot(const Grain *pool, Free is_free)
{
    for (int s = 0; s < grain_pool_size; ++s)
        if (is_free(pool[s]))
            return s;
    return -1;
}

// Slots in use.
template <class Grain, class Free>
int grain_count_active(const Grain *pool, Free is_free)
{
    int count = 0;
    for (int s = 0; s < grain_pool_size; ++s)
        count += is_free(pool[s]) ? 0 : 1;
    return count;
}

// A duration in samples from milliseconds at rate sr: trunc(ms * sr * 0.001)
// in double, at least one sample.
int grain_duration_samples(double ms, float sr);

}  // namespace vantorel
