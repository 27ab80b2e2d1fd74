// distortion~: a piecewise-linear distortion with a knee and a cut taken
// sample by sample from two signal inlets. Below the knee the signal passes
// unchanged; from the knee up its magnitude follows knee + (cut - knee) *
// (|x| - knee), divided by the cut. Arguments: knee, cut (checked and kept;
// the knee and cut inlets start at 0 all the same). Inlets: the signal, knee
// (signal), cut (signal); `mute`. Outlet: the distorted signal.
#include "host.h"

#include <cmath>
#include <cstring>

using namespace vantorel;

namespace {

constexpr float default_knee = 0.1f;
constexpr float default_cut = 0.3f;
constexpr float default_inverse_cut = 3.3333333f;
constexpr double smallest_cut = 1e-6;  // a cut at or below it divides by 1

}  // namespace

static t_class *distortion_class;

struct t_distortion {
    t_object x_obj;
    t_float x_f;        // signal inlet without a signal
    float knee;         // knee from the arguments (magnitude)
    float cut;          // cut from the arguments (magnitude)
    float inverse_cut;  // 1 / cut
    short muted;        // 1: zeros
};

static t_int *distortion2_perform(t_int *w)
{
    t_distortion *x = reinterpret_cast<t_distortion *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    const t_sample *knee = reinterpret_cast<t_sample *>(w[3]);
    const t_sample *cut = reinterpret_cast<t_sample *>(w[4]);
    t_sample *out = reinterpret_cast<t_sample *>(w[5]);
    const int n = static_cast<int>(w[6]);

    if (x->muted) {
        std::memset(out, 0, sizeof(t_sample) * n);
        return w + 7;
    }
    for (int i = 0; i < n; ++i) {
        const float v = in[i];
        const float k = knee[i];
        const float c = cut[i];
        const float e = static_cast<double>(c) > smallest_cut ? 1.0f / c : 1.0f;
        const float magnitude = std::fabs(v);
        const float d = magnitude - k;
        const float shaped = v > 0.0f ? ((c - k) * d + k) * e : ((k - c) * d - k) * e;
        out[i] = k > magnitude ? v : shaped;
    }
    return w + 7;
}

static void distortion_dsp(t_distortion *x, t_signal **sp)
{
    dsp_add(distortion2_perform, 6, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec,
            static_cast<t_int>(sp[0]->s_n));
}

static void distortion_mute(t_distortion *x, t_floatarg f) { x->muted = to_flag(f); }

static void *distortion_new(t_floatarg knee, t_floatarg cut)
{
    t_distortion *x = reinterpret_cast<t_distortion *>(pd_new(distortion_class));
    // A knee at or above the cut, or either not positive, takes the defaults
    // without a message.
    if (knee > 0.0f && cut > 0.0f && knee < cut) {
        x->knee = knee;
        x->cut = cut;
        x->inverse_cut = 1.0f / cut;
    } else {
        x->knee = default_knee;
        x->cut = default_cut;
        x->inverse_cut = default_inverse_cut;
    }
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

VANTOREL_SETUP distortion_tilde_setup(void)
{
    distortion_class = class_new(gensym("distortion~"), constructor(distortion_new), nullptr,
                                 sizeof(t_distortion), 0, A_DEFFLOAT, A_DEFFLOAT, 0);
    CLASS_MAINSIGNALIN(distortion_class, t_distortion, x_f);
    class_addmethod(distortion_class, method(distortion_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(distortion_class, method(distortion_mute), gensym("mute"), A_FLOAT, 0);
    banner("distortion~");
}
