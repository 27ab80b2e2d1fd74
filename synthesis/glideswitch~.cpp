// glideswitch~: passes one of N inputs to its output and cross-fades to a
// newly selected input with the equal-power law, so that switching never
// clicks. A fade of L samples (the fade time times the rate) runs L + 1
// samples from all old input to all new. Arguments: N, the number of inputs
// (2 ... 64, default 8), and the fade time (ms, default 50; 0 or less: 50).
// Inlets: inputs 0 ... N - 1. Outlet: the selected input. Messages:
// `channel` (0 ... N - 1), `fadetime` (ms, 0.1 ... 1000000).
#include "host.h"
#include "multichannel.h"
#include "panlaw.h"

using namespace vantorel;

static t_class *glideswitch_class;

constexpr int glideswitch_max_count = 64;  // inputs
constexpr int chunk = 64;                  // fade samples whose gains are found together

struct t_glideswitch {
    t_object x_obj;
    t_float x_f;             // input 0 without a signal
    short current;           // input now selected, 0-based
    short previous;          // input being faded out
    int counter;             // samples left in the running fade; negative when none runs
    int fade_length;         // L (samples): the fade time times the rate, in single precision, truncated
    float fade_time;         // seconds
    float quarter_turn;      // pi/2 in single precision (radians)
    float sr;                // rate the fade length was found for (Hz)
    int count;               // N: inputs, 2 ... glideswitch_max_count
};

static void glideswitch_length(t_glideswitch *x) { x->fade_length = to_int(x->fade_time * x->sr); }

static t_int *glideswitch_perform(t_int *w)
{
    t_glideswitch *x = reinterpret_cast<t_glideswitch *>(w[1]);
    const int count = x->count;
    const int signals = count + 1;
    const int n = vector_block(w, signals);
    const t_sample *cur = vector_at(w, x->current);
    const t_sample *prev = vector_at(w, x->previous);
    t_sample *out = vector_at(w, count);
    // A fade of length 0 switches at once: its one step is at p = 0 (theta = pi/2).
    const float r = x->fade_length > 0 ? 1.0f / static_cast<float>(x->fade_length) : 0.0f;
    const double quarter = x->quarter_turn;
    int counter = x->counter;
    float angle[chunk];   // theta of each fade sample (radians)
    float near[chunk];    // (float)cos theta, on the previous input
    float far[chunk];     // (float)sin theta, on the current input
    for (int start = 0; start < n; start += chunk) {
        const int m = n - start < chunk ? n - start : chunk;
        // The fade's samples of this chunk (the first `fading`), their gains
        // found together with the library's bits.
        int fading = 0;
        for (; fading < m && counter - fading >= 0; ++fading) {
            const float p = static_cast<float>(counter - fading) * r;
            angle[fading] = static_cast<float>((1.0 - p) * quarter);
        }
        single_pairs(angle, fading, near, far);
        // Both inputs are read at i before the output is written there: they may share memory.
        for (int j = 0; j < fading; ++j) {
            const int i = start + j;
            out[i] = near[j] * prev[i] + far[j] * cur[i];
        }
        for (int j = fading; j < m; ++j)
            out[start + j] = cur[start + j];
        counter -= fading;
    }
    x->counter = counter < 0 ? -1 : counter;
    return vector_past(w, signals);
}

static void glideswitch_dsp(t_glideswitch *x, t_signal **sp)
{
    if (sp[0]->s_sr != x->sr) {
        x->sr = sp[0]->s_sr;
        x->counter = 0;
        glideswitch_length(x);
    }
    add_vector_perform(glideswitch_perform, x, sp, x->count, 1);
}

static void glideswitch_fadetime(t_glideswitch *x, t_floatarg ms)
{
    const float t = static_cast<float>(static_cast<double>(ms) * 0.001);
    if (t > 1000.0f || t < 0.0001f) {
        error("fade time is constrained to 0.1 - 1000000, but you wanted %f", ms);
        return;
    }
    x->fade_time = t;
    x->counter = 0;
    glideswitch_length(x);
}

static void glideswitch_channel(t_glideswitch *x, t_floatarg f)
{
    const int c = to_int(f);
    if (c < 0 || c >= x->count) {
        post("%s: channel %d out of range", "glideswitch~", c);
        return;
    }
    if (c == x->current)
        return;
    x->previous = x->current;
    x->current = static_cast<short>(c);
    x->counter = x->fade_length;
}

static void *glideswitch_new(t_symbol *, int argc, t_atom *argv)
{
    const int count = argc > 0 ? to_int(atom_getfloatarg(0, argc, argv)) : 8;
    if (count < 2 || count > glideswitch_max_count) {
        error("%s: %d is illegal number of inlets", "glideswitch~", count);
        return nullptr;
    }
    t_glideswitch *x = reinterpret_cast<t_glideswitch *>(pd_new(glideswitch_class));
    x->count = count;
    x->fade_time = 0.05f;
    if (argc > 1) {
        const float t = static_cast<float>(static_cast<double>(atom_getfloatarg(1, argc, argv)) * 0.001);
        x->fade_time = t > 0.0f ? t : 0.05f;
    }
    add_signal_inlets(&x->x_obj, count - 1);
    add_signal_outlets(&x->x_obj, 1);
    x->sr = creation_rate();
    x->quarter_turn = static_cast<float>(1.5707963267948966);
    glideswitch_length(x);
    x->current = 0;
    x->previous = 0;
    x->counter = 0;
    return x;
}

VANTOREL_SETUP glideswitch_tilde_setup(void)
{
    glideswitch_class = class_new(gensym("glideswitch~"), constructor(glideswitch_new), nullptr,
                                  sizeof(t_glideswitch), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(glideswitch_class, t_glideswitch, x_f);
    class_addmethod(glideswitch_class, method(glideswitch_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(glideswitch_class, method(glideswitch_fadetime), gensym("fadetime"), A_FLOAT, 0);
    class_addmethod(glideswitch_class, method(glideswitch_channel), gensym("channel"), A_FLOAT, 0);
    banner("glideswitch~");
}
