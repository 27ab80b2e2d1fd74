// Drum lines of a pattern sequencer and the readers of their message notation.
//
// A drum line is an ordered list of attacks (trigger time in samples from the
// pattern start, increment, amplitude) that playback matches in list order.
// The readers turn one slot's worth of a message into attacks:
//   - groups (the `store` notation): duration d in beats, step count s, the
//     s amplitudes of its steps (s = 2.5 reads 3), then one increment for
//     each non-zero amplitude; groups follow each other until their
//     durations add up to the pattern's beats;
//   - a grid (`slotamps`): one group of s steps over the whole pattern;
//   - triples (`readraw`): amplitude, increment, trigger in beats.
// Step times accumulate in a float and only the stored trigger is truncated.
// Every reader stops at the last argument, stores at most max_attacks attacks
// and reads (consumes) the ones beyond, so the rest of the message stays
// aligned. A null attack list reads a slot's arguments without storing them.
// Nothing here calls the host.
#pragma once

#include <m_pd.h>

namespace vantorel {

constexpr int max_attacks = 512;  // attacks per drum line

struct t_attack {
    float trigger;    // samples from the pattern start; playback compares its integer part
    float increment;  // value held on the slot's increment outlet from this attack on
    float amplitude;  // click value (the notation stores no 0: a 0 there is a rest)
};

struct t_drumline {
    short active;      // non-zero: the slot plays in this pattern
    int attack_count;  // attacks in use, 0..max_attacks
    int play_index;    // next attack to match during playback
    t_attack attacks[max_attacks];
};

// What a reader did with one slot's arguments.
struct t_lineread {
    int next;     // index of the first argument not read
    int count;    // attacks stored, 0..max_attacks
    int dropped;  // attacks read beyond max_attacks and left out
};

// Argument i as a float: 0 outside the list or for an atom that is not a
// float (the host's atom_getfloatarg rule).
float notation_arg(int i, int argc, const t_atom *argv);

// Groups from argument i on, until their durations reach `beats` or the
// arguments end; `beat_samples` is the length of a beat. Without
// `increments` no increments are read and every attack gets 1.0; an
// increment the message lacks is also 1.0.
t_lineread notation_groups(int argc, const t_atom *argv, int i, float beats, float beat_samples, bool increments,
                           t_attack *attacks);

// `steps` amplitudes from argument i on, evenly over `beats` beats, every
// attack with increment 1.0.
t_lineread notation_grid(int argc, const t_atom *argv, int i, float steps, float beats, float beat_samples,
                         t_attack *attacks);

// `count` triples (amplitude, increment, trigger in beats) from argument i
// on; a negative count reads none, a count beyond the message reads the
// whole triples it holds and ends the message. Triggers come back through
// notation_trigger.
t_lineread notation_triples(int argc, const t_atom *argv, int i, int count, float beat_samples, t_attack *attacks);

// Relative distance (in units of float rounding) within which a reloaded
// trigger is taken for the whole sample it came from: a dump divides a whole
// trigger by the beat length and reloading multiplies it back, three
// roundings in all.
constexpr double trigger_snap = 3.0 / 16777216.0;

// The trigger (samples) of `beats` beats of `beat_samples` samples, snapped
// to the nearest whole sample when it lies within trigger_snap of it, so a
// dumped whole trigger comes back exactly (below 2^21 samples) and a
// trigger with a real fraction keeps it.
float notation_trigger(float beats, float beat_samples);

}  // namespace vantorel
