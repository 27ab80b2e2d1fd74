// picker~: routes clicks by value. Arguments: the values to pick, one outlet
// each (a symbol reads as 0). Inlet: clicks. Outlets: one signal per value, in
// argument order: 1.0 at every sample whose input equals that value exactly
// (single precision), 0 elsewhere. An input of 0 never fires, even when 0 is
// among the values; equal values all fire together.
#include "host.h"

#include <cstring>

using namespace vantorel;

namespace {

// Creation values (and signal outlets) one object takes.
constexpr long long max_values = 1LL << 16;

}  // namespace

static t_class *picker_class;

struct t_picker {
    t_object x_obj;
    t_float x_f;    // main signal inlet
    float *values;  // the creation values in order; null when there are none
    int count;      // values and outlets, at most max_values
};

static t_int *picker_perform(t_int *w)
{
    t_picker *x = reinterpret_cast<t_picker *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    const int count = x->count;
    t_sample **outs = reinterpret_cast<t_sample **>(w + 3);
    const int n = static_cast<int>(w[count + 3]);
    const float *values = x->values;

    // Sample by sample: each input sample is read before any outlet of the
    // same index is written (an outlet may be the inlet's memory).
    for (int i = 0; i < n; ++i) {
        const float v = in[i];
        for (int k = 0; k < count; ++k)
            outs[k][i] = (v != 0.0f && v == values[k]) ? 1.0f : 0.0f;
    }
    return w + count + 4;
}

static void picker_dsp(t_picker *x, t_signal **sp)
{
    const int n = sp[0]->s_n;
    if (sp[0]->s_sr == 0) {
        for (int k = 0; k < x->count; ++k)
            dsp_add_zero(sp[k + 1]->s_vec, n);
        return;
    }
    const size_t words = static_cast<size_t>(x->count) + 3;
    t_int *vector = alloc_zeroed<t_int>(words);
    if (!vector) {
        pd_error(x, "picker~: no memory for %d outlets", x->count);
        for (int k = 0; k < x->count; ++k)
            dsp_add_zero(sp[k + 1]->s_vec, n);
        return;
    }
    vector[0] = reinterpret_cast<t_int>(x);
    for (int k = 0; k <= x->count; ++k)
        vector[k + 1] = reinterpret_cast<t_int>(sp[k]->s_vec);
    vector[x->count + 2] = static_cast<t_int>(n);
    dsp_addv(picker_perform, static_cast<int>(words), vector);
    free_block(vector, words);
}

static void *picker_new(t_symbol *, int argc, t_atom *argv)
{
    if (static_cast<long long>(argc) > max_values) {
        error("picker~: no memory for %d values", argc);
        return nullptr;
    }
    t_picker *x = reinterpret_cast<t_picker *>(pd_new(picker_class));
    x->count = argc;
    if (argc > 0) {
        x->values = alloc_zeroed<float>(static_cast<size_t>(argc));
        if (!x->values) {
            error("picker~: no memory for %d values", argc);
            x->count = 0;
            pd_free(&x->x_obj.ob_pd);
            return nullptr;
        }
    }
    for (int k = 0; k < argc; ++k) {
        x->values[k] = atom_getfloatarg(k, argc, argv);
        outlet_new(&x->x_obj, &s_signal);
    }
    return x;
}

static void picker_free(t_picker *x) { free_block(x->values, static_cast<size_t>(x->count)); }

VANTOREL_SETUP picker_tilde_setup(void)
{
    picker_class = class_new(gensym("picker~"), constructor(picker_new), method(picker_free), sizeof(t_picker), 0,
                             A_GIMME, 0);
    CLASS_MAINSIGNALIN(picker_class, t_picker, x_f);
    class_addmethod(picker_class, method(picker_dsp), gensym("dsp"), A_CANT, 0);
    banner("picker~");
}
