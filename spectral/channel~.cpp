// channel~: the input sample at one index of the block, held over the whole
// output block (one bin of a frame inside a re-blocked spectral subpatch, as
// a constant). Argument: the index (default 0). Inlet: the signal, and
// `channel` with a new index (negative values are ignored). Outlet: the
// sample; 0 while the index lies outside the block.
#include "host.h"

using namespace vantorel;

static t_class *channel_class;

struct t_channel {
    t_object x_obj;
    t_float x_f;  // main signal inlet
    int index;    // sample of the block that is held (0 = the first)
};

static t_int *channel_perform(t_int *w)
{
    t_channel *x = reinterpret_cast<t_channel *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    t_sample *out = reinterpret_cast<t_sample *>(w[3]);
    const int n = static_cast<int>(w[4]);
    // Read before the outlet, which may be the inlet's vector, is written.
    const t_sample v = x->index >= 0 && x->index < n ? in[x->index] : 0.0f;
    for (int i = 0; i < n; ++i)
        out[i] = v;
    return w + 5;
}

static void channel_dsp(t_channel *x, t_signal **sp)
{
    dsp_add(channel_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void channel_channel(t_channel *x, t_floatarg v)
{
    if (v >= 0)
        x->index = to_int(v);
}

static void *channel_new(t_symbol *, int argc, t_atom *argv)
{
    t_channel *x = reinterpret_cast<t_channel *>(pd_new(channel_class));
    x->index = to_int(atom_getfloatarg(0, argc, argv));
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

VANTOREL_SETUP channel_tilde_setup(void)
{
    channel_class = class_new(gensym("channel~"), reinterpret_cast<t_newmethod>(channel_new), nullptr,
                              sizeof(t_channel), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(channel_class, t_channel, x_f);
    class_addmethod(channel_class, reinterpret_cast<t_method>(channel_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(channel_class, reinterpret_cast<t_method>(channel_channel), gensym("channel"), A_FLOAT, 0);
    banner("channel~");
}
