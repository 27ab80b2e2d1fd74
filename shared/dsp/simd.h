// The run-time choice between the two builds of a hot loop: plain (SSE2, which
// every x86-64 CPU has, and what the whole library is compiled for) and wide
// (AVX2, compiled for that target in the one function that needs it and run
// only where the CPU and its operating system have it). Both builds of every
// loop give the same output bits; no build of the library assumes AVX2.
#pragma once

namespace vantorel {

enum class simd { plain, wide };

// Whether this CPU runs the wide loops (checked once).
bool simd_wide_available();

// The wide build where it runs, else the plain one.
inline simd simd_best() { return simd_wide_available() ? simd::wide : simd::plain; }

// The build asked for, or the plain one where the wide one does not run.
inline simd simd_usable(simd asked) { return asked == simd::wide && !simd_wide_available() ? simd::plain : asked; }

}  // namespace vantorel
