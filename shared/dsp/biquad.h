// Second-order (biquad) filter sections in double precision: coefficients,
// state, one step of the transposed direct form II, and the designs by the
// bilinear transform that the sound processes and later filters use.
//
// A section computes y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
// Frequencies are in Hz at the rate `sr` (Hz); a design clamps its frequency
// to the open range (0, sr / 2) so that every section it returns is stable.
#pragma once

#include <cmath>

namespace vantorel {

struct biquad {
    double b0, b1, b2;  // feed-forward
    double a1, a2;      // feedback (a0 = 1)
};

struct biquad_state {
    double s1, s2;  // the two delayed sums of the transposed direct form II
};

inline constexpr biquad biquad_identity{1.0, 0.0, 0.0, 0.0, 0.0};

inline void biquad_clear(biquad_state &s) { s.s1 = s.s2 = 0.0; }

inline double biquad_step(const biquad &c, biquad_state &s, double x)
{
    const double y = c.b0 * x + s.s1;
    s.s1 = c.b1 * x - c.a1 * y + s.s2;
    s.s2 = c.b2 * x - c.a2 * y;
    return y;
}

// State that has decayed below `tiny` becomes exactly 0.
inline void biquad_flush(biquad_state &s, double tiny = 1e-30)
{
    if (std::fabs(s.s1) < tiny)
        s.s1 = 0.0;
    if (std::fabs(s.s2) < tiny)
        s.s2 = 0.0;
}

// A frequency (Hz) brought into [1e-6 * sr, 0.499 * sr]; NaN gives the lower end.
double biquad_clamp_frequency(double f, double sr);

// Second-order Butterworth low-pass and high-pass at the -3 dB frequency f.
biquad butterworth_lowpass(double f, double sr);
biquad butterworth_highpass(double f, double sr);

// Second-order Butterworth band-pass (from the first-order low-pass
// prototype): gain 1 at the centre f, 0 at DC and at sr / 2, and -3 dB
// points exactly `bandwidth` Hz apart (clamped like a frequency).
biquad butterworth_bandpass(double f, double bandwidth, double sr);

// Gain |H| of a section at frequency f (Hz).
double biquad_gain(const biquad &c, double f, double sr);

}  // namespace vantorel
