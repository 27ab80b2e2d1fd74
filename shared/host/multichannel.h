// Multi-channel plumbing for classes whose number of signal inlets or outlets
// follows from a creation argument: the further inlets and the outlets, and
// the perform routine added with dsp_addv on a word vector of the object, the
// signal vectors in the host's order (inlets, then outlets) and the block size.
//
//   _new       add_signal_inlets(&x->x_obj, count - 1);   // beyond the main inlet
//              add_signal_outlets(&x->x_obj, count);
//   _dsp       add_vector_perform(foo_perform, x, sp, inlets, outlets);
//   _perform   const int n = vector_block(w, signals);    // signals = inlets + outlets
//              const t_sample *in = vector_at(w, 0);
//              t_sample *out = vector_at(w, inlets);
//              ...
//              return vector_past(w, signals);
#pragma once

#include "host.h"

namespace vantorel {

// Adds `count` signal inlets (0 or less: none) after those the object has.
void add_signal_inlets(t_object *x, int count);

// Adds `count` signal outlets (0 or less: none).
void add_signal_outlets(t_object *x, int count);

// At a DSP start: adds `perform` with the words owner, the vectors of
// sp[0 .. inlets + outlets) and the block size sp[0]->s_n. The word vector is
// the host's to copy: it is freed before returning. Without memory for it no
// perform routine is added, the outlets (sp[inlets ...)) get zeros instead,
// and the result is false.
bool add_vector_perform(t_perfroutine perform, void *owner, t_signal **sp, int inlets, int outlets);

// In perform, on the words that add_vector_perform gave: signal vector i
// (inlets first), the block size, and the address past the words, which the
// perform routine returns. `signals` is inlets + outlets.
inline t_sample *vector_at(t_int *w, int i) { return reinterpret_cast<t_sample *>(w[2 + i]); }
inline int vector_block(t_int *w, int signals) { return static_cast<int>(w[2 + signals]); }
inline t_int *vector_past(t_int *w, int signals) { return w + signals + 3; }

}  // namespace vantorel
