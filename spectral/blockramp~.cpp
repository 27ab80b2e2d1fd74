// blockramp~: each sample's index within its block, 0 ... n-1, in every
// block: the bin number inside a re-blocked spectral subpatch. No arguments
// (any are ignored). Inlet: a signal, not read. Outlet: the ramp.
#include "host.h"

static t_class *blockramp_class;

struct t_blockramp {
    t_object x_obj;
    t_float x_f;  // main signal inlet (not read)
};

static t_int *blockramp_perform(t_int *w)
{
    t_sample *out = reinterpret_cast<t_sample *>(w[3]);
    const int n = static_cast<int>(w[4]);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<t_sample>(i);
    return w + 5;
}

static void blockramp_dsp(t_blockramp *x, t_signal **sp)
{
    dsp_add(blockramp_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void *blockramp_new(t_symbol *, int, t_atom *)
{
    t_blockramp *x = reinterpret_cast<t_blockramp *>(pd_new(blockramp_class));
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

VANTOREL_SETUP blockramp_tilde_setup(void)
{
    blockramp_class = class_new(gensym("blockramp~"), reinterpret_cast<t_newmethod>(blockramp_new), nullptr,
                                sizeof(t_blockramp), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(blockramp_class, t_blockramp, x_f);
    class_addmethod(blockramp_class, reinterpret_cast<t_method>(blockramp_dsp), gensym("dsp"), A_CANT, 0);
    vantorel::banner("blockramp~");
}
