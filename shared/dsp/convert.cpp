#include "convert.h"

#include <cmath>

namespace vantorel {

namespace {

// The wrap limit and the turn subtracted, as written (not the doubles nearest
// to pi and 2 pi).
constexpr double wrap_limit = 3.14159265358979;
constexpr double turn = 6.2831853072;

// Brings a phase change into [-wrap_limit, wrap_limit], one turn at a time, each
// step in double and stored as a float. Two phases from atan2 differ by at most
// 2 (float)pi, so one step suffices; a lastphase beyond that (a state the caller
// never zeroed) is first reduced with the exact remainder, so the steps stay
// bounded and a huge value cannot spin.
float wrap_phase(float d)
{
    if (!(std::fabs(d) <= 4 * turn))
        d = static_cast<float>(std::remainder(static_cast<double>(d), turn));
    while (d > wrap_limit)
        d = static_cast<float>(d - turn);
    while (d < -wrap_limit)
        d = static_cast<float>(d + turn);
    return d;
}

}  // namespace

void convert(const float* S, float* C, int N2, float* lastphase, float fundamental, float factor)
{
    for (int i = 0; i <= N2; ++i) {
        float re;
        float im;
        if (i == 0) {
            re = S[0];
            im = 0.0f;
        } else if (i == N2) {
            re = S[1];
            im = 0.0f;
        } else {
            re = S[2 * i];
            im = S[2 * i + 1];
        }
        const float amp = static_cast<float>(std::hypot(static_cast<double>(re), static_cast<double>(im)));
        C[2 * i] = amp;
        if (amp == 0.0f) {
            C[2 * i + 1] = i * fundamental;
            continue;
        }
        const float phase = -static_cast<float>(std::atan2(static_cast<double>(im), static_cast<double>(re)));
        const float d = wrap_phase(phase - lastphase[i]);
        lastphase[i] = phase;
        C[2 * i + 1] = i * fundamental + d * factor;
    }
}

}  // namespace vantorel
