// Single-period wavetables: additive builds from harmonic lists, peak
// normalisation, and the bounded wraps that bring a read position (table
// points) back into [0, length).
//
// The wraps reduce with fmod, so their cost never depends on the input; for a
// position within one length of the table they give exactly what one
// subtraction or addition of the length gives. Infinite and NaN positions read
// as 0. wrap_position works in double and guards before rounding to a float
// position; wrap_position_float, for positions kept in float, guards after
// the float addition.
#pragma once

#include <cmath>

namespace vantorel {

// The reductions of the wraps below for positions beyond one length of the
// table (and infinities and NaN); out of line, as they are rare.
[[gnu::cold]] double wrap_position_far(double v, double length);
[[gnu::cold]] float wrap_position_float_far(float v, float length);

// The wrap of a position in Real (double or float) into [0, length), length
// > 0: within one length either side one subtraction or addition of the
// length in Real (the subtraction is exact, the addition rounds), and a tiny
// negative position, which that addition rounds up to the length itself,
// gives 0; beyond, fmod's exact reduction, which gives what repeating the
// subtraction or addition gives.
template <class Real>
inline Real wrapped(Real v, Real length)
{
    if (__builtin_expect(v >= Real(0) && v < length, 1))
        return v;
    if (v >= length && v < Real(2) * length)
        return v - length;
    if (v < Real(0) && v >= -length) {
        v += length;
        return v < length ? v : Real(0);
    }
    if constexpr (sizeof(Real) == sizeof(float))
        return wrap_position_float_far(v, length);
    else
        return wrap_position_far(v, length);
}

// A position (points) in [0, length), worked in double: a caller that keeps
// its position in float rounds after this guard.
inline double wrap_position(double v, double length) { return wrapped(v, length); }

// A position kept in float: the guard comes after the float addition, so a
// position just below 0 never becomes the length itself.
inline float wrap_position_float(float v, float length) { return wrapped(v, length); }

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

// Scales the table so that its largest absolute value becomes 1 and returns
// that value before scaling; an all-zero table is left alone and gives 0.
float normalise(float *table, int length);

}  // namespace vantorel
