// Bin distribution: deals the N2 bins of a spectrum among ch channels by a
// permutation of the bins laid out over positions that belong to the channels
// (channel c owns positions c*N2/ch up to (c+1)*N2/ch), cross-fades from the
// previous distribution to the current one, and keeps 128 stored
// distributions. prismoid~ and binsorter~ each hold one; where they differ,
// t_bindist_rules says how.
//
// A model is plain data (zeroed memory is a valid model without bins, so it
// can live in a host object record) and knows nothing of the host: refusals
// go out as finished console lines through the rules' complain callback.
//
// Per block the user fills the source frame (one amplitude per bin), clears
// the destination amplitudes of every channel, sets the rotations with
// bindist_rotate and calls bindist_step, which deals the bins and returns the
// fade value. Messages change the maps between blocks.
#pragma once

#include <cstdint>

namespace vantorel {

inline constexpr int bindist_slots = 128;

struct t_bindist_rules {
    // scramble: draw without replacement from an ordered pool (prismoid~), or
    // a descending exchange shuffle of the identity (binsorter~).
    enum class Shuffle { draw, exchange } shuffle;
    // Rotation inlet value times N2 (1.0 turns a full cycle, prismoid~) or
    // times N = 2 N2 (0.5 turns a full cycle, binsorter~).
    enum class Rotation { per_half, per_full } rotation;
    // Cross-fading split: a bin in both maps keeps its full value and a bin in
    // one map gets that map's weight (prismoid~), or every bin gets
    // last * w_last + current * w_cur (binsorter~).
    enum class Combine { keep, sum } combine;
    // Weights: g = 1 - p (manual: g = the fade inlet), w_last = g and
    // w_cur = 1 - g, or with powerfade sin/cos of g * pi/2 (prismoid~); or
    // w_last = cos(p * pi/2), w_cur = sin(p * pi/2) (manual: p = the inlet)
    // (binsorter~).
    enum class Law { reversed, quarter_sine } law;
    // recall and setstate play the new map at once (last = current) always
    // (prismoid~), or only while no cross-fade has started (binsorter~).
    bool keep_last_always;
    // A console error line, already formatted.
    void (*complain)(const char *text);
};

struct t_bindist {
    const t_bindist_rules *rules;
    int channel_count;                   // ch, a power of two >= 2
    int bin_count;                       // N2; 0 until bindist_allocate
    int *current_map;                    // N2: entry p is the bin at position p
    int *last_map;                       // N2: the distribution the output fades from
    int *stored_maps;                    // 128 x N2
    short stored_flags[bindist_slots];   // non-zero: the slot holds a distribution
    int *draw_pool;                      // N2: scratch of the shuffle
    float *current_amps;                 // N2: scratch of the cross-fading split
    float *last_amps;                    // N2
    int ramp_samples;                    // cross-fade length (samples)
    int ramp_counter;                    // samples of the running cross-fade played, 0 ... ramp_samples
    short new_distribution;              // the next block plays last_map once
    short ramp_completed;                // the cross-fade has reached its end
    short manual_override;               // the fade position comes from the manual inlet
    short powerfade;                     // equal-power weights (Law::reversed)
    int index_rotation;                  // rotation of positions (sign ignored)
    int bin_rotation;                    // rotation of bins (sign ignored)
    void *block;                         // the one allocation the arrays live in
};

// The smallest power of two >= v and at least 2, in 64 bits (v may be
// INT_MAX): the channel count of both users from their creation argument, and
// binsorter~'s band width.
inline long long bindist_power_of_two(int v)
{
    long long p = 2;
    while (p < v)
        p *= 2;
    return p;
}

// Binds a zeroed model to its rules and channel count; no bins yet.
void bindist_init(t_bindist &m, const t_bindist_rules *rules, int channel_count);

// (Re)sizes the model for N2 bins (N2 >= 1), then a fresh scramble with
// last_map = current_map and ramp_counter = 0. Slots are emptied unless
// keep_slots is set and N2 is unchanged. Returns false without memory (the
// model left without bins, its slots emptied).
bool bindist_allocate(t_bindist &m, int N2, bool keep_slots);

// Frees the arrays; the model has no bins afterwards.
void bindist_release(t_bindist &m);

// The positions of channel c: first up to (but excluding) end.
inline int bindist_first(const t_bindist &m, int c)
{
    return static_cast<int>(static_cast<long long>(c) * m.bin_count / m.channel_count);
}

// Rotations from the first samples of the two rotation inlets.
void bindist_rotate(t_bindist &m, float index_input, float bin_input);

// The bin that map M places at position p, rotations applied.
int bindist_bin(const t_bindist &m, const int *M, int p);

// The per-block distribution step: deals source (N2 amplitudes) into the
// channels' frames, dest[c][k * stride] being the amplitude of bin k of
// channel c, and advances the cross-fade by hop samples. manual_input is the
// manual-fade inlet's first sample. Returns the fade value (in manual mode
// the manual input as given). Does nothing without bins and returns 0.
float bindist_step(t_bindist &m, const float *source, float *const *dest, int stride, int hop, float manual_input);

// Settings, for messages and DSP starts: the manual fade, the equal-power
// law, and a cross-fade of `samples` samples started afresh (ramp_counter 0).
inline void bindist_set_manual(t_bindist &m, short on) { m.manual_override = on; }
inline void bindist_set_powerfade(t_bindist &m, short on) { m.powerfade = on; }
inline void bindist_set_ramp(t_bindist &m, int samples)
{
    m.ramp_samples = samples;
    m.ramp_counter = 0;
}

// Messages. Slots are taken as already truncated ints.
void bindist_scramble(t_bindist &m);
void bindist_store(t_bindist &m, int slot);
void bindist_recall(t_bindist &m, int slot);
// cross-fade length: ms converted with the user's rate (Hz); ramp_counter = 0.
void bindist_ramptime(t_bindist &m, float ms, float rate);

// Starts a distribution set by the user (binsorter~'s spiral and squantize):
// flags set, last_map = current_map; returns current_map to be rewritten,
// after which the user calls bindist_keep_last.
int *bindist_begin(t_bindist &m);
void bindist_keep_last(t_bindist &m);

// setstate: count values, value_at(i) giving the i-th as an int. A list of
// another length than N2, or with a value outside 0 ... N2-1, is refused with
// a console line and changes nothing.
bool bindist_setstate_check(t_bindist &m, int count);
bool bindist_setstate_commit(t_bindist &m, const int *values);
template <class ValueAt>
void bindist_setstate(t_bindist &m, int count, ValueAt value_at)
{
    if (!bindist_setstate_check(m, count) || count == 0)
        return;
    // draw_pool is free scratch between shuffles.
    for (int i = 0; i < count; ++i)
        m.draw_pool[i] = value_at(i);
    bindist_setstate_commit(m, m.draw_pool);
}

}  // namespace vantorel
