// Dynamic stochastic synthesis: one period of the waveform is a polyline from
// (0, 0) to (1, 0) in normalised time and amplitude through a few points; at
// the end of every period each inner point takes a random step in amplitude
// and in time, scaled per point and globally and clamped, and the points are
// sorted by time again. Every draw goes through boundrand, on the C runtime's
// process-wide generator. Knows nothing of the host.
#pragma once

namespace vantorel {

// Entries of each point array (the most points, 64, and two spare).
inline constexpr int stochastic_capacity = 66;
inline constexpr int stochastic_fewest_points = 2;
inline constexpr int stochastic_most_points = 64;
// The longest period (samples): the quotient rate / frequency is clamped here
// before it becomes an int.
inline constexpr double stochastic_longest_period = 1073741824.0;  // 2^30

// The points of one period. The five arrays hold stochastic_capacity entries
// each; the first `count` are in use. After every draw and walk: norm_breaks
// is non-decreasing from 0 (point 0) to 1 (the last point), both end points
// have amplitude 0, inner times lie in [0.05, 0.95], and breaks[i] is
// norm_breaks[i] times the period, truncated.
struct StochasticPolyline {
    int count;             // points in use, 2 ... 64
    double *values;        // amplitude of each point, -1 ... 1 (-0.95 ... 0.95 after a walk)
    int *breaks;           // sample offset of each point within the period
    double *norm_breaks;   // time of each point, 0 ... 1
    double *x_deviations;  // per-point scale of time steps, 0 ... 0.99
    double *y_deviations;  // per-point scale of amplitude steps, 0 ... 0.99
};

// Samples per period for a rate and a frequency (Hz): the double quotient
// truncated, at most 2^30. A frequency that is not above 0 (NaN included)
// keeps `current`.
int stochastic_period(double sr, double frequency, int current);

// A new random polyline: point 0 at time 0 and the last at time 1, both at
// amplitude 0; each inner point draws an amplitude in [-1, 1) and then a time
// in [0.05, 0.95); the times (not the amplitudes) are sorted; the breaks are
// placed for `period`; then every point draws its amplitude deviation and its
// time deviation in [0, 0.99).
void stochastic_draw(StochasticPolyline &line, int period);

// The walk at the end of a period: every inner point's amplitude, then every
// inner point's time, takes the step u * deviation * global (u in [-1, 1)),
// the product rounded to single precision and the sum too; amplitudes are
// clamped to at most 0.95 then at least -0.95, times to at least 0.05 then at
// most 0.95. A step that is not a number (a NaN global scale, or 0 times an
// infinite one) leaves its value where it was. Then the points are sorted by
// time, carrying their amplitudes; the breaks are left to stochastic_place.
void stochastic_walk(StochasticPolyline &line, double devx, double devy);

// breaks[i] = norm_breaks[i] * period, truncated, for every point.
void stochastic_place(StochasticPolyline &line, int period);

// With three or more points, every inner point draws a new amplitude in
// [-0.95, 0.95); times and breaks stay.
void stochastic_new_amps(StochasticPolyline &line);

}  // namespace vantorel
