// counter~: counts clicks. Arguments: minimum (default 1; below 2 it is 1) and
// maximum (default 10; when not above the minimum it is 10). Inlet: clicks.
// Outlet: at every click the current count as the click's value, 0 elsewhere;
// the count then steps by the direction, wrapping from the maximum to the
// minimum counting up and from the minimum to the maximum counting down.
// Messages: minmax (taken when min < max and min >= 1), direction (1 or -1),
// setnext (the next click's count, within the range); other values are
// ignored silently.
#include "argreaders.h"
#include "host.h"

using namespace vantorel;

static t_class *counter_class;

struct t_counter {
    t_object x_obj;
    t_float x_f;      // main signal inlet
    int count;        // value the next click outputs
    int minimum;      // lowest count, at least 1
    int maximum;      // highest count
    short direction;  // +1 counts up, -1 counts down
};

// The count after `count`: the wrap is tested before the step, so no count
// in the int range can overflow (the same counts as stepping first and
// wrapping a count beyond the range).
static int counter_next(const t_counter *x, int count)
{
    if (x->direction > 0)
        return count >= x->maximum ? x->minimum : count + 1;
    return count <= x->minimum ? x->maximum : count - 1;
}

static t_int *counter_perform(t_int *w)
{
    t_counter *x = reinterpret_cast<t_counter *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    t_sample *out = reinterpret_cast<t_sample *>(w[3]);
    const int n = static_cast<int>(w[4]);
    int count = x->count;
    for (int i = 0; i < n; ++i) {
        if (in[i] == 0.0f) {
            out[i] = 0.0f;
            continue;
        }
        out[i] = static_cast<t_sample>(count);
        count = counter_next(x, count);
    }
    x->count = count;
    return w + 5;
}

static void counter_dsp(t_counter *x, t_signal **sp)
{
    dsp_add(counter_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void counter_minmax(t_counter *x, t_floatarg lo, t_floatarg hi)
{
    if (lo < hi && lo >= 1.0f) {
        x->minimum = to_int(lo);
        x->maximum = to_int(hi);
    }
}

static void counter_direction(t_counter *x, t_floatarg f)
{
    if (f == 1.0f || f == -1.0f)
        x->direction = static_cast<short>(f);
}

static void counter_setnext(t_counter *x, t_floatarg f)
{
    if (static_cast<float>(x->minimum) <= f && f <= static_cast<float>(x->maximum))
        x->count = to_int(f);
}

static void *counter_new(t_symbol *, int argc, t_atom *argv)
{
    t_counter *x = reinterpret_cast<t_counter *>(pd_new(counter_class));
    outlet_new(&x->x_obj, &s_signal);
    x->direction = 1;
    t_float lo = 1.0f;
    t_float hi = 10.0f;
    atom_arg_getfloat(&lo, 0, argc, argv);
    atom_arg_getfloat(&hi, 1, argc, argv);
    x->minimum = to_int(lo);
    x->maximum = to_int(hi);
    if (x->minimum < 2)
        x->minimum = 1;
    if (x->maximum <= x->minimum)
        x->maximum = 10;
    x->count = x->minimum;
    return x;
}

VANTOREL_SETUP counter_tilde_setup(void)
{
    counter_class = class_new(gensym("counter~"), constructor(counter_new), nullptr, sizeof(t_counter), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(counter_class, t_counter, x_f);
    class_addmethod(counter_class, method(counter_minmax), gensym("minmax"), A_FLOAT, A_FLOAT, 0);
    class_addmethod(counter_class, method(counter_direction), gensym("direction"), A_FLOAT, 0);
    class_addmethod(counter_class, method(counter_setnext), gensym("setnext"), A_FLOAT, 0);
    class_addmethod(counter_class, method(counter_dsp), gensym("dsp"), A_CANT, 0);
    banner("counter~");
}
