// Creation-argument readers and the power-of-two predicate.
//
// The readers let a constructor preset each setting to its default and then
// overwrite it only with an argument that is present and of the right kind:
// an index at or beyond argc (or below 0), or an atom of the other kind (a
// symbol where a float is read, a float where a symbol is read), leaves the
// destination unchanged. Nothing here calls the host, so the routines can be
// tested without it.
#pragma once

#include <m_pd.h>

namespace vantorel {

// *dst = argument `index` when it exists and is a float; otherwise *dst stays.
void atom_arg_getfloat(t_float *dst, int index, int argc, const t_atom *argv);

// *dst = argument `index` when it exists and is a symbol; otherwise *dst stays.
void atom_arg_getsym(t_symbol **dst, int index, int argc, const t_atom *argv);

// 1 when n is a power of two (1, 2, 4, ... 2^30), 0 otherwise; 0 and every
// negative n give 0.
int power_of_two(int n);

}  // namespace vantorel
