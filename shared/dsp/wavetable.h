// Single-period wavetables: additive builds from harmonic lists, plain sine
// periods, peak normalisation, and the bounded wraps that bring a read position (table
// points) back into [0, length).
//
// The wraps reduce with fmod, so their cost never depends on the input; for a
// position within one length of the table they give exactly what one
// subtraction or addition of the length gives. Infinite and NaN positions read
// as 0.
#pragma once

#include <cmath>

namespace vantorel {

// The reduction of wrap_position for positions beyond one length of the
// table (and infinities and NaN); out of line, as it is rare.
[[gnu::cold]] double wrap_position_far(double v, double length);

// A position (points) in [0, length), length > 0.
inline double wrap_position(double v, double length)
{
    if (__builtin_expect(v >= 0.0 && v < length, 1))
        return v;
    if (v >= length && v < 2.0 * length)
        return v - length;  // exact, as fmod gives
    if (v < 0.0 && v >= -length) {
        v += length;
        return v < length ? v : 0.0;  // a tiny negative position rounds up to the length itself
    }
    return wrap_position_far(v, length);
}

// wrap_position for a position kept in single precision (points) in
// [0, length): the wrap in double rounded to float, where a tiny negative
// position plus the length rounds up to the length itself, which reads as 0.
// Within one length of the table it gives what one float addition or
// subtraction of the length gives, save that edge.
inline float wrap_position_float(float v, float length)
{
    if (__builtin_expect(v >= 0.0f && v < length, 1))
        return v;
    const float w = static_cast<float>(wrap_position(static_cast<double>(v), static_cast<double>(length)));
    return w < length ? w : 0.0f;
}

// The point a truncating read takes: v truncated toward zero, then wrapped
// into 0 ... length - 1.
inline int wrap_index(double v, int length)
{
    const double p = wrap_position(std::trunc(v), static_cast<double>(length));
    return static_cast<int>(p);
}

// Sets every point of table to amplitudes[0] (DC), then adds amplitudes[k] *
// sin(i * k * 2pi / length) for each harmonic k = 1 ... count - 1 with a
// non-zero amplitude at the points i = 1 ... length - 1 (point 0 keeps the DC).
// The angle step and the angle are formed in single precision, the sine and
// the sum in double. count < 1 leaves the table unchanged.
void harmonic_table(float *table, int length, const float *amplitudes, int count, float two_pi);

// Like harmonic_table, with a starting phase phases[k] (cycles) for each
// harmonic: every point i = 0 ... length - 1 adds amplitudes[k] *
// sin((i * k / length + phases[k]) * 2pi), the argument in single precision.
// phases[0] is not used.
void phased_table(float *table, int length, const float *amplitudes, const float *phases, int count,
                  float two_pi);

// One sine period of 2^log2_length points: point i is sin(i * 2^-log2_length
// * 6.2831853072), the fraction i * 2^-log2_length in single precision, the
// rest in double; point 0 is 0.
void sine_period(float *table, int log2_length);

// Scales the table so that its largest absolute value becomes 1 and returns
// that value before scaling; an all-zero table is left alone and gives 0.
float normalise(float *table, int length);

}  // namespace vantorel
