#include "windows.h"

#include <cmath>
#include <cstring>

namespace vantorel {

namespace {

// The constants as written: not the doubles nearest to pi, 2 pi and 1/pi.
constexpr double pi_value = 3.14159265358979;
constexpr double two_pi_value = 6.2831853072;
constexpr double inv_pi_value = 0.318309886183791;

enum class Shape { hamming, hann };

void build_window_set(float* H, float* A, float* S, int Nw, int N, int I, int odd, Shape shape)
{
    if (Nw < 1)
        return;

    // 1. Shape, in double, one float stored into all three windows.
    const double q = Nw > 1 ? two_pi_value / (Nw - 1) : 0.0;
    for (int i = 0; i < Nw; ++i) {
        double w = shape == Shape::hamming ? 0.54 - 0.46 * std::cos(i * q)
                                           : 0.5 * (std::cos(i * q + pi_value) + 1.0);
        if (odd != 0)
            w = std::sqrt(w);
        H[i] = A[i] = S[i] = static_cast<float>(w);
    }

    // 2. Sinc stretch of A (and of S when I != 0) for a window longer than the
    // frame; x runs in float from (1 - Nw)/2, the centre element (x = 0) stays.
    if (Nw > N) {
        float x = static_cast<float>((1 - Nw) * 0.5);
        for (int i = 0; i < Nw; ++i, x += 1.0f) {
            if (x == 0.0f)
                continue;
            A[i] = static_cast<float>(A[i] * std::sin(pi_value * x / N) * (N * inv_pi_value) / x);
            if (I != 0)
                S[i] = static_cast<float>(S[i] * std::sin(pi_value * x / I) * (I * inv_pi_value) / x);
        }
    }

    // 3. Normalisation: A sums to 2. A shape that sums to 0 has no finite
    // factor and stays as it is.
    float sum = 0.0f;
    for (int i = 0; i < Nw; ++i)
        sum += A[i];
    if (sum == 0.0f)
        return;
    const float afac = 2.0f / sum;
    if (!std::isfinite(afac))
        return;
    if (Nw > N) {
        const float sfac = 1.0f / afac;
        for (int i = 0; i < Nw; ++i) {
            A[i] *= afac;
            S[i] *= sfac;
        }
        return;
    }
    for (int i = 0; i < Nw; ++i) {
        A[i] *= afac;
        S[i] *= afac;
    }
    if (I <= 0)
        return;
    // S is divided by its energy at the hop positions 0, I, 2I, ... so that
    // A * S overlap-added at hop I sums to about 1; an energy of 0 (every hop
    // position on a zero of the window) leaves S as it is.
    float e = 0.0f;
    for (long k = 0; k < Nw; k += I)
        e += S[k] * S[k];
    if (!(e > 0.0f))
        return;
    const float efac = 1.0f / e;
    if (!std::isfinite(efac))
        return;
    for (int i = 0; i < Nw; ++i)
        S[i] *= efac;
}

// n reduced into [0, N) with one remainder (same result as adding N until it
// is not negative, in constant time).
inline int rotation(int n, int N)
{
    n %= N;
    return n < 0 ? n + N : n;
}

}  // namespace

void makewindows(float* H, float* A, float* S, int Nw, int N, int I)
{
    build_window_set(H, A, S, Nw, N, I, 0, Shape::hamming);
}

void makehamming(float* H, float* A, float* S, int Nw, int N, int I, int odd)
{
    build_window_set(H, A, S, Nw, N, I, odd, Shape::hamming);
}

void makehanning(float* H, float* A, float* S, int Nw, int N, int I, int odd)
{
    build_window_set(H, A, S, Nw, N, I, odd, Shape::hann);
}

void fold(const float* input, const float* W, int Nw, float* frame, int N, int n)
{
    if (N < 1)
        return;
    std::memset(frame, 0, static_cast<size_t>(N) * sizeof(float));
    n = rotation(n, N);
    // Runs of the frame from slot n to its end, then from slot 0 on.
    int i = 0;
    while (i < Nw) {
        const int run = N - n < Nw - i ? N - n : Nw - i;
        float* out = frame + n;
        const float* in = input + i;
        const float* win = W + i;
        for (int j = 0; j < run; ++j)
            out[j] += in[j] * win[j];
        i += run;
        n = 0;
    }
}

void overlapadd(const float* frame, int N, const float* W, float* output, int Nw, int n)
{
    if (N < 1)
        return;
    n = rotation(n, N);
    int i = 0;
    while (i < Nw) {
        const int run = N - n < Nw - i ? N - n : Nw - i;
        const float* in = frame + n;
        const float* win = W + i;
        float* out = output + i;
        for (int j = 0; j < run; ++j)
            out[j] += in[j] * win[j];
        i += run;
        n = 0;
    }
}

}  // namespace vantorel
