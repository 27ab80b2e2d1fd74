// blipnum~: turns clicks into float messages: after each block that held
// clicks, the value of its last click, sent from a zero-delay clock after the
// DSP tick (at most one message per block). No arguments. Inlet: clicks.
// Outlet: the floats. Deleting the object cancels a message still pending.
#include "clickscan.h"
#include "deferred.h"
#include "host.h"

using namespace vantorel;

static t_class *blipnum_class;

struct t_blipnum {
    t_object x_obj;
    t_float x_f;        // main signal inlet
    t_deferred report;  // the outlet and its clock
};

static t_int *blipnum_perform(t_int *w)
{
    t_blipnum *x = reinterpret_cast<t_blipnum *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    const int n = static_cast<int>(w[3]);
    // Re-arming a pending clock only moves it: arming once, for the block's
    // last click, sends what arming at every click would.
    const int last = last_click(in, n);
    if (last >= 0)
        deferred_arm(x->report, in[last]);
    return w + 4;
}

static void blipnum_dsp(t_blipnum *x, t_signal **sp)
{
    dsp_add(blipnum_perform, 3, x, sp[0]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void *blipnum_new(void)
{
    t_blipnum *x = reinterpret_cast<t_blipnum *>(pd_new(blipnum_class));
    if (!deferred_init(x->report, outlet_new(&x->x_obj, &s_float), deferred_float)) {
        error("blipnum~: no memory for its clock");
        pd_free(&x->x_obj.ob_pd);  // runs blipnum_free
        return nullptr;
    }
    return x;
}

static void blipnum_free(t_blipnum *x) { deferred_free(x->report); }

VANTOREL_SETUP blipnum_tilde_setup(void)
{
    blipnum_class =
        class_new(gensym("blipnum~"), constructor(blipnum_new), method(blipnum_free), sizeof(t_blipnum), 0, A_NULL);
    CLASS_MAINSIGNALIN(blipnum_class, t_blipnum, x_f);
    class_addmethod(blipnum_class, method(blipnum_dsp), gensym("dsp"), A_CANT, 0);
    banner("blipnum~");
}
