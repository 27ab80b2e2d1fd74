/*
 * Each design clamps its frequencies, maps them through a tangent and returns coefficients already
 * divided by the leading feedback term, as biquad_step expects; biquad_gain evaluates such a
 * section on the unit circle.
 */
#include "biquad.h"

#include <algorithm>
#include <complex>

namespace vantorel {

namespace {

constexpr double pi = 3.14159265358979323846;

}  // namespace

double biquad_clamp_frequency(double f, double sr)
{
    // These limits keep pi * f / sr inside (0, pi/2), where the tangent is finite and non-zero.
    const double low = 1e-6 * sr;
    const double high = 0.499 * sr;
    // Negated so that NaN takes this branch too.
    if (!(f > low))
        return low;
    return std::min(f, high);
}

biquad butterworth_lowpass(double f, double sr)
{
    // At f = sr / 4, c is 1, giving a0 about 0.293, a1 = 0 and a2 about 0.172.
    const double c = 1.0 / std::tan(pi * biquad_clamp_frequency(f, sr) / sr);
    const double a0 = 1.0 / (1.0 + std::sqrt(2.0) * c + c * c);
    return {a0, 2.0 * a0, a0, 2.0 * (1.0 - c * c) * a0, (1.0 - std::sqrt(2.0) * c + c * c) * a0};
}

biquad butterworth_highpass(double f, double sr)
{
    const double c = std::tan(pi * biquad_clamp_frequency(f, sr) / sr);
    const double a0 = 1.0 / (1.0 + std::sqrt(2.0) * c + c * c);
    return {a0, -2.0 * a0, a0, 2.0 * (c * c - 1.0) * a0, (1.0 - std::sqrt(2.0) * c + c * c) * a0};
}

biquad butterworth_bandpass(double f, double bandwidth, double sr)
{
    const double centre = biquad_clamp_frequency(f, sr);
    const double width = biquad_clamp_frequency(bandwidth, sr);
    // The width alone sets a0 and a2; the centre enters only a1, through d.
    const double c = 1.0 / std::tan(pi * width / sr);
    const double d = 2.0 * std::cos(2.0 * pi * centre / sr);
    const double a0 = 1.0 / (1.0 + c);
    return {a0, 0.0, -a0, -c * d * a0, (c - 1.0) * a0};
}

double biquad_gain(const biquad &c, double f, double sr)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * f / sr);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

}  // namespace vantorel
