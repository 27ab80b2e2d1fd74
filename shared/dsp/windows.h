// Window sets, fold and overlap-add: the framing of short-time analysis and
// resynthesis. Nw is the window length, N the frame (FFT) size, I the hop in
// samples, n a rotation in samples. Nothing here allocates or checks a size:
// every array belongs to the caller, who keeps to the sizes below.
//
// A window set is three arrays of Nw floats filled by one builder call:
//   H  the plain window shape;
//   A  the analysis window: the shape, sinc-stretched when Nw > N, scaled to sum 2;
//   S  the synthesis window: the shape, stretched when Nw > N and I != 0, scaled
//      so that A * S overlap-added at hop I gives about unit gain when Nw <= N.
// Limits the callers respect: N >= 1, I >= 0, a Hann window at least 3 long.
// Outside them nothing is undefined and every window stays finite: a shape
// that sums to 0 (Hann of length 1 or 2) is left unscaled; a synthesis window
// whose energy at the hop positions is 0 (Hann with I >= Nw - 1) keeps the
// analysis scaling only, as does any S for a negative I; fold and overlapadd
// with N < 1 do nothing.
//
// The callers' sizes:
//   evener~:  makehanning(H, A, S, Nw, N, D, 0) with Nw = N = 4D (D the block
//       size), each window Nw floats; every block fold(input_buffer of Nw,
//       A, Nw, frame of N, N, input_count) and overlapadd(frame of N, N, S,
//       output_buffer of Nw, Nw, input_count).
//   prismoid~ oscillator bank: makehanning with Nw = N, hop D, odd 0, each
//       window N floats; fold(input_buffer of N, A, N, buffer of N, N, input_count).
//   binprobe~: makehanning with Nw = winfac * N <= 65536, N <= 16384, hop D,
//       odd 0, each window 65536 floats; fold(input_buffer of 65536, A, Nw,
//       frame of 16384, N, input_count + D).
//   tabsmith~ onset analysis: makewindows(H, A, S, M, M, M/2), each window M
//       floats; fold(input frame of M, A, M, FFT buffer of M, M, -M).
#pragma once

namespace vantorel {

// Hamming window set: makehamming with odd = 0.
void makewindows(float* H, float* A, float* S, int Nw, int N, int I);

// Hamming shape 0.54 - 0.46 cos(2 pi i / (Nw - 1)); odd != 0 stores its square
// root. Nw < 1 writes nothing.
void makehamming(float* H, float* A, float* S, int Nw, int N, int I, int odd);

// Hann shape 0.5 (1 - cos(2 pi i / (Nw - 1))); odd != 0 stores its square root.
// Nw < 1 writes nothing.
void makehanning(float* H, float* A, float* S, int Nw, int N, int I, int odd);

// Clears frame[0 .. N-1] and adds input[i] * W[i] into frame[(n + i) mod N] for
// i = 0 ... Nw-1 (time aliasing when Nw > N). input and W: Nw floats; frame: N.
void fold(const float* input, const float* W, int Nw, float* frame, int N, int n);

// Adds frame[(n + i) mod N] * W[i] into output[i] for i = 0 ... Nw-1; output
// is not cleared. frame: N floats; W and output: Nw floats. The same n as the
// fold undoes its rotation.
void overlapadd(const float* frame, int N, const float* W, float* output, int Nw, int n);

}  // namespace vantorel
