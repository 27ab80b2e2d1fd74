/*
 * Folds stray read positions back into a table and fills caller-owned float tables with one
 * waveform period. Given at least one amplitude, the additive builders overwrite the old contents
 * and leave the sum unscaled, so bringing the peak to 1 takes a separate normalise call
 * afterwards. No state is kept between calls.
 */
#include "wavetable.h"

namespace vantorel {

double wrap_position_far(double v, double length)
{
    // fmod of an infinity is NaN, which would pass the sign test below and reach the int cast in
    // wrap_index.
    if (!std::isfinite(v))
        return 0.0;
    v = std::fmod(v, length);  // exact, with the sign of v
    // With length 512, -1300 leaves -276 and becomes 236.
    if (v < 0.0) {
        v += length;
        if (v >= length)  // a tiny negative position rounds up to the length itself
            v = 0.0;
    }
    return v;
}

void harmonic_table(float *table, int length, const float *amplitudes, int count, float two_pi)
{
    if (count < 1)
        return;
    for (int i = 0; i < length; ++i)
        table[i] = amplitudes[0];
    const float inverse_length = 1.0f / static_cast<float>(length);
    for (int k = 1; k < count; ++k) {
        const float a = amplitudes[k];
        if (a == 0.0f)
            continue;
        const float step = (static_cast<float>(k) * two_pi) * inverse_length;  // radians per point
        for (int i = 1; i < length; ++i) {
            const float angle = static_cast<float>(i) * step;
            table[i] = static_cast<float>(table[i] + a * std::sin(static_cast<double>(angle)));
        }
    }
}

void phased_table(float *table, int length, const float *amplitudes, const float *phases, int count,
                  float two_pi)
{
    if (count < 1)
        return;
    for (int i = 0; i < length; ++i)
        table[i] = amplitudes[0];
    const float inverse_length = 1.0f / static_cast<float>(length);
    for (int k = 1; k < count; ++k) {
        const float a = amplitudes[k];
        if (a == 0.0f)
            continue;
        // Phase is added in cycles before scaling to radians: with length 8, k = 2 and p = 0.25,
        // point 1 sits at 0.5 cycle. Point 0 is included because a phase can make its sine
        // non-zero.
        const float step = static_cast<float>(k) * inverse_length;  // cycles per point
        const float p = phases[k];
        for (int i = 0; i < length; ++i) {
            const float angle = (static_cast<float>(i) * step + p) * two_pi;
            table[i] = static_cast<float>(table[i] + a * std::sin(static_cast<double>(angle)));
        }
    }
}

void sine_period(float *table, int log2_length)
{
    const int length = 1 << log2_length;
    const float scale = std::ldexp(1.0f, -log2_length);  // exact: a power of two
    for (int i = 0; i < length; ++i) {
        const float fraction = static_cast<float>(i) * scale;
        table[i] = static_cast<float>(std::sin(static_cast<double>(fraction) * 6.2831853072));
    }
}

float normalise(float *table, int length)
{
    float peak = 0.0f;
    for (int i = 0; i < length; ++i)
        if (std::fabs(table[i]) > peak)
            peak = std::fabs(table[i]);
    // A silent table would give an infinite scale, and 0 times infinity is NaN.
    if (peak != 0.0f) {
        const float scale = 1.0f / peak;
        for (int i = 0; i < length; ++i)
            table[i] *= scale;
    }
    return peak;
}

}  // namespace vantorel
