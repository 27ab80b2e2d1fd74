// blipcue~: turns clicks into bangs: one bang after each block that held
// clicks, sent from a zero-delay clock after the DSP tick. No arguments.
// Inlet: clicks. Outlet: the bangs. Deleting the object cancels a bang still
// pending.
#include "clickscan.h"
#include "deferred.h"
#include "host.h"

using namespace vantorel;

static t_class *blipcue_class;

struct t_blipcue {
    t_object x_obj;
    t_float x_f;        // main signal inlet
    t_deferred report;  // the outlet and its clock
};

static t_int *blipcue_perform(t_int *w)
{
    t_blipcue *x = reinterpret_cast<t_blipcue *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    const int n = static_cast<int>(w[3]);
    // Re-arming a pending clock only moves it: arming once, for the block's
    // last click, sends what arming at every click would.
    const int last = last_click(in, n);
    if (last >= 0)
        deferred_arm(x->report);
    return w + 4;
}

static void blipcue_dsp(t_blipcue *x, t_signal **sp)
{
    dsp_add(blipcue_perform, 3, x, sp[0]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void *blipcue_new(void)
{
    t_blipcue *x = reinterpret_cast<t_blipcue *>(pd_new(blipcue_class));
    if (!deferred_init(x->report, outlet_new(&x->x_obj, &s_bang), deferred_bang)) {
        error("blipcue~: no memory for its clock");
        pd_free(&x->x_obj.ob_pd);  // runs blipcue_free
        return nullptr;
    }
    return x;
}

static void blipcue_free(t_blipcue *x) { deferred_free(x->report); }

VANTOREL_SETUP blipcue_tilde_setup(void)
{
    blipcue_class =
        class_new(gensym("blipcue~"), constructor(blipcue_new), method(blipcue_free), sizeof(t_blipcue), 0, A_NULL);
    CLASS_MAINSIGNALIN(blipcue_class, t_blipcue, x_f);
    class_addmethod(blipcue_class, method(blipcue_dsp), gensym("dsp"), A_CANT, 0);
    banner("blipcue~");
}
