// Polar conversion of a packed real spectrum into an amplitude/frequency frame,
// the analysis half of a phase vocoder.
//
// Sizes, owned by the caller and not checked here (N2 = half the FFT size):
//   S          2 * N2 floats: a packed real spectrum as the forward rdft leaves it
//              (slot 0 DC, slot 1 Nyquist, slots 2i and 2i+1 bin i).
//   C          2 * (N2 + 1) floats: C[2i] the amplitude and C[2i+1] the frequency
//              of bin i, i = 0 ... N2.
//   lastphase  N2 + 1 floats: each bin's previous phase (radians), read and
//              rewritten by every call; zero-filled by the caller at set-up.
// The callers' allocations:
//   prismoid~ oscillator bank: S = buffer, N floats; C = bank_frame, N + 2;
//       lastphase N2 + 1; N2 = N/2.
//   binprobe~: S = frame, 16384 floats; C = bins, 16384 + 2; lastphase 8192 + 1;
//       N2 = N/2 <= 8192.
//   tabsmith~ onset analysis: S = FFT buffer, M floats; C = one kept frame of
//       M + 2 floats (h + 1 pairs); lastphase h + 1; N2 = h = M/2.
//
// fundamental is the bin spacing (R/N, Hz) and factor turns a phase change per
// frame into a frequency offset (R/(2 pi D), D the hop in samples). The expected
// phase advance of a bin is not taken out here: callers frame with the rotating
// fold, which removes it.
#pragma once

#include "simd.h"

namespace vantorel {

// For every bin i = 0 ... N2: amplitude hypot(re, im); frequency i * fundamental
// plus the wrapped phase change since the previous frame times factor. A silent
// bin reads i * fundamental and keeps its lastphase. N2 < 0 does nothing.
// Every output bit is that of hypot and atan2 from the C library in double:
// bins are computed four at a time with a square root and a polynomial
// arctangent, each value kept only where it provably rounds to the library's
// float, the rest (about one bin in twenty thousand on noise, and bins with
// a non-finite part) through the library itself.
// Runs the wide build of the four-bin steps where the CPU has it.
void convert(const float* S, float* C, int N2, float* lastphase, float fundamental, float factor);

// convert with a chosen build of the four-bin steps, for tests and benchmarks.
void convert_with(const float* S, float* C, int N2, float* lastphase, float fundamental, float factor, simd kernel);

}  // namespace vantorel
