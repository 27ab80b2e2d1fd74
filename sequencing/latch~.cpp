// latch~: holds each click's value for a set time. Argument: the hold time in
// milliseconds (1 ms when 1 or less). Inlets: clicks; the hold time in
// milliseconds as a signal, which replaces the hold from each sample where it
// is above 0. Outlet: each click's value for exactly the hold length, the
// click's own sample included (a hold of 0 or 1 sample passes the click
// unchanged), then 0; a new click restarts the hold with its own value.
#include "host.h"

using namespace vantorel;

namespace {

// Hold length when the host reports a rate of 0 (samples).
constexpr int fallback_hold = 44100;

}  // namespace

static t_class *latch_class;

struct t_latch {
    t_object x_obj;
    t_float x_f;       // main signal inlet
    float held;        // value now on the output
    int counter;       // samples since the last click, stopped at the hold length
    int hold_length;   // samples a click's value stays on the output
    int rate;          // the host rate truncated to an integer (Hz)
    float hold_time;   // seconds, from the creation argument
};

// Samples in `seconds` at `rate` Hz, in single precision and truncated.
static int latch_length(int rate, float seconds) { return to_int(static_cast<float>(rate) * seconds); }

static t_int *latch_perform(t_int *w)
{
    t_latch *x = reinterpret_cast<t_latch *>(w[1]);
    const t_sample *click = reinterpret_cast<t_sample *>(w[2]);
    const t_sample *hold_ms = reinterpret_cast<t_sample *>(w[3]);
    t_sample *out = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);
    const float rate = static_cast<float>(x->rate);
    float held = x->held;
    int counter = x->counter;
    int length = x->hold_length;
    for (int i = 0; i < n; ++i) {
        const float ms = hold_ms[i];
        const float c = click[i];
        if (ms > 0.0f)
            length = to_int(static_cast<double>(ms * rate) * 0.001);
        if (c != 0.0f) {
            counter = 0;
            held = c;
        } else {
            // The count stops at the hold length: past it the output stays 0
            // until the next click, and the counter cannot overflow.
            if (counter < length)
                ++counter;
            if (counter >= length)
                held = 0.0f;
        }
        out[i] = held;
    }
    x->held = held;
    x->counter = counter;
    x->hold_length = length;
    return w + 6;
}

static void latch_dsp(t_latch *x, t_signal **sp)
{
    const int rate = to_int(sp[0]->s_sr);
    if (rate != x->rate) {
        x->rate = rate;
        x->hold_length = latch_length(rate, x->hold_time);
    }
    dsp_add(latch_perform, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void *latch_new(t_floatarg ms)
{
    t_latch *x = reinterpret_cast<t_latch *>(pd_new(latch_class));
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    x->hold_time = ms <= 1.0f ? 0.001f : static_cast<float>(static_cast<double>(ms) * 0.001);
    x->rate = to_int(sys_getsr());
    x->hold_length = x->rate == 0 ? fallback_hold : latch_length(x->rate, x->hold_time);
    return x;
}

VANTOREL_SETUP latch_tilde_setup(void)
{
    latch_class = class_new(gensym("latch~"), constructor(latch_new), nullptr, sizeof(t_latch), 0, A_FLOAT, 0);
    CLASS_MAINSIGNALIN(latch_class, t_latch, x_f);
    class_addmethod(latch_class, method(latch_dsp), gensym("dsp"), A_CANT, 0);
    banner("latch~");
}
