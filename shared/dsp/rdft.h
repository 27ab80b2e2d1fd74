// Real FFT in single precision: Ooura-style radix-4 real DFT with its tables.
//
// Packed real spectrum of n points (forward result, inverse input):
//   a[0] = sum x[j]                     (DC)
//   a[1] = sum (-1)^j x[j]              (Nyquist)
//   a[2k] = sum x[j] cos(2 pi j k / n), a[2k+1] = +sum x[j] sin(2 pi j k / n), 0 < k < n/2
// i.e. the real and imaginary parts of sum x[j] e^(+2 pi i j k / n). Unscaled:
// the inverse returns n/2 times the signal, callers that want it back scale by 2/n.
//
// Sizes, owned by the caller and not checked here (n a power of two, n >= 2):
//   a   n floats, transformed in place.
//   ip  at least 2 + 2^floor((log2(n) - 1) / 2) ints (ip[0] = nw, ip[1] = nc,
//       from ip[2] on bit-reversal scratch rewritten by every transform; never
//       more than 2 + sqrt(n/2)). One ip serves one transform at a time.
//   w   at least n/2 floats: n/4 twiddles, then n/4 half-cosines.
// The callers' allocations (all within these bounds):
//   prismoid~ oscillator bank: forward, n = N (its FFT size); ip 2N ints, w 2N
//       floats, buffer N floats.
//   convolver~: forward and inverse, n = N = 2H (H up to 2^26); work and impulse
//       spectrum N + 2 floats each, ip N/2 ints, w N/2 floats (N >= 4).
//   binprobe~: forward, n = N <= 16384; frame 16384 floats, ip and w 32768 each.
//   tabsmith~ onset analysis: forward, n = M (its FFT size); FFT buffer M floats,
//       ip 2M ints, w 2M floats.
//
// Every butterfly is single precision; only the table builders use double.
// Kept in a namespace (and built with hidden visibility): the host exports
// double-precision routines with these names.
#pragma once

namespace vantorel {

// Fills ip[0], ip[1] and the tables in w for length n. Call once per length.
void init_rdft(int n, int* ip, float* w);

// In-place real DFT of length n: forward when isgn >= 0, inverse when isgn < 0.
// ip and w from init_rdft(n, ...). Allocation-free.
void rdft(int n, int isgn, float* a, int* ip, float* w);

// ip[0] = nw, ip[1] = 1; builds nw twiddles (bit-reversed pairs) into w when nw > 2.
void makewt(int nw, int* ip, float* w);

// ip[1] = nc; builds nc half-cosines into c when nc > 1.
void makect(int nc, int* ip, float* c);

// Reorders the n/2 complex pairs of a into bit-reversed order; ip is scratch
// (2^floor((log2(n) - 1) / 2) ints), ip[0] = 0 afterwards.
void bitrv2(int n, int* ip, float* a);

// In-place complex FFT, sum z[j] e^(+2 pi i j k / (n/2)), of the n/2 interleaved
// pairs of a, input in bit-reversed order, output in natural order.
void cftsub(int n, float* a, const float* w);

// The real-transform post-processing butterflies (both directions), with the
// nc half-cosines c.
void rftsub(int n, float* a, int nc, const float* c);

}  // namespace vantorel
