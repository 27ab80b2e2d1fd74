// blipstay~: holds the last click. No arguments. Inlet: clicks. Outlet: the
// value of the last non-zero input sample, 0 until the first one, held across
// blocks until the next click.
#include "clickscan.h"
#include "host.h"

static t_class *blipstay_class;

struct t_blipstay {
    t_object x_obj;
    t_float x_f;  // main signal inlet
    float held;   // value of the last click
};

static t_int *blipstay_perform(t_int *w)
{
    t_blipstay *x = reinterpret_cast<t_blipstay *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    t_sample *out = reinterpret_cast<t_sample *>(w[3]);
    const int n = static_cast<int>(w[4]);
    x->held = vantorel::hold_clicks(in, out, n, x->held);
    return w + 5;
}

static void blipstay_dsp(t_blipstay *x, t_signal **sp)
{
    dsp_add(blipstay_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void *blipstay_new(void)
{
    t_blipstay *x = reinterpret_cast<t_blipstay *>(pd_new(blipstay_class));
    outlet_new(&x->x_obj, &s_signal);
    x->held = 0.0f;
    return x;
}

VANTOREL_SETUP blipstay_tilde_setup(void)
{
    blipstay_class = class_new(gensym("blipstay~"), vantorel::constructor(blipstay_new), nullptr,
                               sizeof(t_blipstay), 0, A_NULL);
    CLASS_MAINSIGNALIN(blipstay_class, t_blipstay, x_f);
    class_addmethod(blipstay_class, vantorel::method(blipstay_dsp), gensym("dsp"), A_CANT, 0);
    vantorel::banner("blipstay~");
}
