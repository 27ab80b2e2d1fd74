#include "multichannel.h"

namespace vantorel {

void add_signal_inlets(t_object *x, int count)
{
    for (int k = 0; k < count; ++k)
        inlet_new(x, &x->ob_pd, &s_signal, &s_signal);
}

void add_signal_outlets(t_object *x, int count)
{
    for (int k = 0; k < count; ++k)
        outlet_new(x, &s_signal);
}

bool add_vector_perform(t_perfroutine perform, void *owner, t_signal **sp, int inlets, int outlets)
{
    const int signals = inlets + outlets;
    const size_t words = static_cast<size_t>(signals) + 2;
    t_int *w = alloc_zeroed<t_int>(words);
    if (!w) {
        for (int k = inlets; k < signals; ++k)
            dsp_add_zero(sp[k]->s_vec, sp[k]->s_n);
        return false;
    }
    w[0] = reinterpret_cast<t_int>(owner);
    for (int k = 0; k < signals; ++k)
        w[1 + k] = reinterpret_cast<t_int>(sp[k]->s_vec);
    w[1 + signals] = static_cast<t_int>(sp[0]->s_n);
    dsp_addv(perform, static_cast<int>(words), w);
    free_block(w, words);
    return true;
}

}  // namespace vantorel
