/*
 * Parses pattern messages into attack lists. The group and grid readers share one step loop, which
 * moves the argument index and the running time forward for its caller, so consecutive groups
 * continue where the last one ended. Attacks are counted past the capacity but stored only below
 * it, and the final count is split into stored and dropped.
 */
#include "drumline.h"

#include "host.h"

#include <cmath>

namespace vantorel {

namespace {

// Stores attack `at` when it fits in the line.
inline void put(t_attack *attacks, int at, float time, float amplitude)
{
    if (attacks && at < max_attacks)
        attacks[at] = {static_cast<float>(to_int(time)), 1.0f, amplitude};
}

// Reads the amplitudes of one group of d beats in s steps from argument *i
// on (nothing for s <= 0); the non-zero ones become attacks from index n on.
// Returns how many were non-zero.
int read_steps(int argc, const t_atom *argv, int *i, float d, float s, float beat_samples, float *time,
               t_attack *attacks, int n)
{
    if (!(s > 0))
        return 0;
    // With d = 1, s = 3 and 100-sample beats the step is 33.33, so the stored triggers are 0, 33
    // and 66.
    const float step = (d / s) * beat_samples;
    int k = 0;
    int read = 0;
    do {
        if (*i >= argc)
            break;
        const float a = notation_arg((*i)++, argc, argv);
        ++read;
        // A rest still uses up a step and its time; only k, the attack index, stays put.
        if (a != 0) {
            put(attacks, n + k, *time, a);
            ++k;
        }
        *time = *time + step;
    } while (static_cast<double>(read) < static_cast<double>(s));
    return k;
}

inline t_lineread finished(int next, int n)
{
    // For n = 600 this gives 512 stored and 88 dropped.
    const int count = n < max_attacks ? n : max_attacks;
    return {next, count, n - count};
}

}  // namespace

float notation_arg(int i, int argc, const t_atom *argv)
{
    if (i < 0 || i >= argc || argv[i].a_type != A_FLOAT)
        return 0;
    return argv[i].a_w.w_float;
}

t_lineread notation_groups(int argc, const t_atom *argv, int i, float beats, float beat_samples, bool increments,
                           t_attack *attacks)
{
    float remaining = beats;
    float time = 0;
    int n = 0;
    while (remaining > 0 && i < argc) {
        const float d = notation_arg(i, argc, argv);
        const float s = notation_arg(i + 1, argc, argv);
        // Moving on by two in each pass ends the loop even when a duration of 0 leaves the
        // remaining beats unchanged. It can also step past argc when a group is cut short, hence
        // the clamp in the return.
        i += 2;
        const int k = read_steps(argc, argv, &i, d, s, beat_samples, &time, attacks, n);
        if (increments)
            for (int m = 0; m < k && i < argc; ++m, ++i)
                if (attacks && n + m < max_attacks)
                    attacks[n + m].increment = notation_arg(i, argc, argv);
        n += k;
        remaining = remaining - d;
    }
    return finished(i < argc ? i : argc, n);
}

t_lineread notation_grid(int argc, const t_atom *argv, int i, float steps, float beats, float beat_samples,
                         t_attack *attacks)
{
    float time = 0;
    const int n = read_steps(argc, argv, &i, beats, steps, beat_samples, &time, attacks, 0);
    return finished(i, n);
}

t_lineread notation_triples(int argc, const t_atom *argv, int i, int count, float beat_samples, t_attack *attacks)
{
    // With 8 arguments left, held is 2: a count of 5 reads two triples and returns argc, skipping
    // the 2 leftover atoms.
    const int held = i < argc ? (argc - i) / 3 : 0;
    const int n = count < 0 ? 0 : count < held ? count : held;
    for (int m = 0; m < n; ++m, i += 3)
        if (attacks && m < max_attacks)
            attacks[m] = {notation_trigger(notation_arg(i + 2, argc, argv), beat_samples),
                          notation_arg(i + 1, argc, argv), notation_arg(i, argc, argv)};
    return finished(count > held ? argc : i, n);
}

float notation_trigger(float beats, float beat_samples)
{
    const float t = beats * beat_samples;
    const float whole = std::round(t);
    // The tolerance grows with the trigger: about 0.00018 samples at 1000, and none at 0, where
    // only an exact 0 matches.
    if (std::fabs(static_cast<double>(t) - static_cast<double>(whole)) <=
        trigger_snap * std::fabs(static_cast<double>(whole)))
        return whole;
    return t;
}

}  // namespace vantorel
