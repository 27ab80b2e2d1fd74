// Sums onto outputs: a scaled input added onto an output vector, the sum
// formed in double from the float output and stored back as a float, as the
// panners that add several inputs onto one output do it:
//
//   add_scaled      out[j] = (float)((double)out[j] + (double)in[j] * gain)
//   assign_scaled   out[j] = (float)(0.0 + (double)in[j] * gain)      the same onto an output of 0
//
// for j = 0 ... n - 1.
// Written once and compiled twice: a plain variant and one for CPUs with
// AVX2, chosen once at run time (the same bits: every lane does the scalar
// arithmetic, no fused multiply-add).
//
// The users: funnel~ (the fixed gains of its inner inputs).
#pragma once

namespace vantorel {

void add_scaled(const float *in, double gain, float *out, int n);
void assign_scaled(const float *in, double gain, float *out, int n);

// The variants, for their tests.
void add_scaled_plain(const float *in, double gain, float *out, int n);
void add_scaled_avx2(const float *in, double gain, float *out, int n);
void assign_scaled_plain(const float *in, double gain, float *out, int n);
void assign_scaled_avx2(const float *in, double gain, float *out, int n);

}  // namespace vantorel
