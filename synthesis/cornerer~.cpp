// cornerer~: places one input inside a square whose corners are four outputs,
// by two position signals, with a linear distance law: each corner's gain is
// 1 minus the distance from the point to that corner, at least 0. x runs left
// to right and y bottom to top, each clamped to 0 ... 1. No arguments.
// Inlets: the input, x, y. Outlets: the corners (0, 1), (1, 1), (1, 0),
// (0, 0): top left, top right, bottom right, bottom left.
#include "host.h"
#include "multichannel.h"

#include <cmath>

using namespace vantorel;

static t_class *cornerer_class;

struct t_cornerer {
    t_object x_obj;
    t_float x_f;  // the input without a signal
};

// A corner's distance: the square root in double of the single-precision sum
// of squares, back in float, at most 1.
static float cornerer_distance(float squares)
{
    const float d = static_cast<float>(std::sqrt(static_cast<double>(squares)));
    return d > 1.0f ? 1.0f : d;
}

static float cornerer_clamp(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

static t_int *cornerer_perform(t_int *w)
{
    const t_sample *input = reinterpret_cast<t_sample *>(w[2]);
    const t_sample *x_in = reinterpret_cast<t_sample *>(w[3]);
    const t_sample *y_in = reinterpret_cast<t_sample *>(w[4]);
    t_sample *top_left = reinterpret_cast<t_sample *>(w[5]);
    t_sample *top_right = reinterpret_cast<t_sample *>(w[6]);
    t_sample *bottom_right = reinterpret_cast<t_sample *>(w[7]);
    t_sample *bottom_left = reinterpret_cast<t_sample *>(w[8]);
    const int n = static_cast<int>(w[9]);
    for (int i = 0; i < n; ++i) {
        // All three inlets are read at i before any outlet is written there:
        // they may share memory.
        const float in = input[i];
        const float y = cornerer_clamp(y_in[i]);
        const float x = cornerer_clamp(x_in[i]);
        const float a = (1.0f - x) * (1.0f - x);
        const float b = (1.0f - y) * (1.0f - y);
        const float d01 = cornerer_distance(x * x + b);
        const float d11 = cornerer_distance(a + b);
        const float d10 = cornerer_distance(y * y + a);
        const float d00 = cornerer_distance(x * x + y * y);
        top_left[i] = in * (1.0f - d01);
        top_right[i] = in * (1.0f - d11);
        bottom_right[i] = (1.0f - d10) * in;
        bottom_left[i] = (1.0f - d00) * in;
    }
    return w + 10;
}

static void cornerer_dsp(t_cornerer *x, t_signal **sp)
{
    if (sp[0]->s_sr == 0.0f) {
        // No perform routine at a rate of 0: zeros on the outlets, which the host reuses uncleared.
        for (int k = 3; k < 7; ++k)
            dsp_add_zero(sp[k]->s_vec, sp[k]->s_n);
        return;
    }
    dsp_add(cornerer_perform, 9, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, sp[4]->s_vec,
            sp[5]->s_vec, sp[6]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void *cornerer_new(t_symbol *, int, t_atom *)
{
    t_cornerer *x = reinterpret_cast<t_cornerer *>(pd_new(cornerer_class));
    add_signal_inlets(&x->x_obj, 2);
    add_signal_outlets(&x->x_obj, 4);
    return x;
}

VANTOREL_SETUP cornerer_tilde_setup(void)
{
    cornerer_class =
        class_new(gensym("cornerer~"), constructor(cornerer_new), nullptr, sizeof(t_cornerer), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(cornerer_class, t_cornerer, x_f);
    class_addmethod(cornerer_class, method(cornerer_dsp), gensym("dsp"), A_CANT, 0);
    banner("cornerer~");
}
