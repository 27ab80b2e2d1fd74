// Reads from a host array (or any vector of sample slots, see samples.h) at a
// fractional position, and the rule that frees the voices of a player whose
// positions an array no longer holds.
//
// Positions are in frames (fractional). `frames` is the array's length as the
// last attach gave it (t_arrayref::frames): a user re-attaches by name, then
// releases the voices outside the array (release_outside) before any read, so
// that no read ever uses a position the array has lost by a resize.
//
//   Reader                 Positions it takes        Users
//   read_linear            0 <= phase < frames       player~ (and the array players to come)
//   read_4point            any (clamped inside)      readers that interpolate like the host's tabread4~
//   read_linear_inner      0 <= position < frames    cloudfile~'s grain and envelope reads
//   release_outside        any                       every user with voices on an array, after each attach
#pragma once

#include "samples.h"
#include "saturate.h"

namespace vantorel {

// True when a position (frames) lies in [0, frames); NaN lies outside. The
// comparison is made in the position's own type (float positions against the
// length as a float). (player~'s voice loops write this test out against a
// length converted once: GCC allocates their registers worse through the call.)
template <class Position>
inline bool inside_array(Position position, int frames)
{
    return position >= Position(0) && position < static_cast<Position>(frames);
}

// Linear interpolation at `phase` with player~'s direction rule, in single
// precision. With ip = (int)phase and f = phase - ip:
//   forward (increment > 0):  s[ip] + f * (s[ip + 1] - s[ip]); the last frame alone, s[frames - 1];
//   backward (otherwise):     s[ip - 1] + f * (s[ip] - s[ip - 1]); frame 0 alone, s[0].
// So a forward read never reaches past the last frame and a backward read
// never before frame 0. The caller keeps 0 <= phase < frames (inside_array).
template <class Word>
inline float read_linear(const Word *s, int frames, float phase, bool forward)
{
    const int ip = static_cast<int>(phase);
    const float frac = phase - static_cast<float>(ip);
    if (forward)
        return ip == frames - 1 ? slot(s[ip]) : between(slot(s[ip]), slot(s[ip + 1]), frac);
    return ip == 0 ? slot(s[0]) : between(slot(s[ip - 1]), slot(s[ip]), frac);
}

// Linear interpolation at `position` between its frame k = trunc(position)
// and the next, in single precision: s[k] + f * (s[k + 1] - s[k]) with f the
// fraction, except at the first and the last frame and where f is 0, which
// read s[k] alone. The caller keeps 0 <= position < frames.
template <class Word>
inline float read_linear_inner(const Word *s, int frames, float position)
{
    const int k = static_cast<int>(position);
    const float frac = position - static_cast<float>(k);
    if (k == 0 || k == frames - 1 || frac == 0.0f)
        return slot(s[k]);
    return between(slot(s[k]), slot(s[k + 1]), frac);
}

// 4-point interpolation at `position` (frames), clamped like the host's
// tabread4~: the read needs the points i - 1 ... i + 2, so the position is
// held to [1, frames - 2] (frame 0 and the last frame are only neighbours).
// Arrays of fewer than 4 frames read 0. With i = trunc(position) (saturating,
// NaN as 0) and f = position - i rounded to float:
//   i < 1: i = 1, f = 0;   i > frames - 3: i = frames - 3, f = 1
//   a, b, c, d = s[i - 1], s[i], s[i + 1], s[i + 2]
//   b + f * ((c - b) - 0.1666667 * (1 - f) * ((d - a - 3 (c - b)) * f + (d + 2a - 3b)))
// the inner sums in single precision, 1 - f and everything it multiplies in
// double, rounded to float at the end: the host's tabread4~ as its source
// writes it. (The host binary is built with fast-math and reassociates: its
// results agree in positions and clamping, and within a few units in the
// last place in value.)
template <class Word>
inline float read_4point(const Word *s, int frames, double position)
{
    if (frames < 4)
        return 0.0f;
    const int last = frames - 3;
    int i = to_int(position);
    float f;
    if (i < 1) {
        i = 1;
        f = 0.0f;
    } else if (i > last) {
        i = last;
        f = 1.0f;
    } else {
        f = static_cast<float>(position - i);
    }
    const float a = slot(s[i - 1]), b = slot(s[i]), c = slot(s[i + 1]), d = slot(s[i + 2]);
    const float c_minus_b = c - b;
    return static_cast<float>(
        b + f * (c_minus_b - 0.1666667f * (1.0 - f) * ((d - a - 3.0f * c_minus_b) * f + (d + 2.0f * a - 3.0f * b))));
}

// After a re-attach: every voice of voices[0 .. count) for which sounding(v)
// holds and whose position(v) (frames) lies outside [0, frames) goes to
// release(v), which frees it in the user's own way. Returns the number released.
//   release_outside(x->voices, x->voice_count, x->array.frames,
//                   [](const t_voice &v) { return v.status == voice_sounding; },
//                   [](const t_voice &v) { return v.phase; },
//                   [](t_voice &v) { v.status = voice_free; ... });
template <class Voice, class Sounding, class Position, class Release>
inline int release_outside(Voice *voices, int count, int frames, Sounding sounding, Position position,
                           Release release)
{
    int released = 0;
    for (int v = 0; v < count; ++v)
        if (sounding(voices[v]) && !inside_array(position(voices[v]), frames)) {
            release(voices[v]);
            ++released;
        }
    return released;
}

}  // namespace vantorel
