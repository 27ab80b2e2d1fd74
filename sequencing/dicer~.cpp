// dicer~: random clicks. Arguments: minimum, maximum and odds (0 when
// absent). At every sample it fires with probability `odds` (0 never, 1 or
// more always), and a fired click carries a value drawn uniformly between the
// minimum and the maximum. Creation reseeds the C runtime's generator with the
// time. Inlet: not read. Outlet: the clicks. Messages: mute (zeros while
// non-zero), min, max, odds.
#include "host.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace vantorel;

namespace {

// A uniform draw in [0, 1) from the C runtime's generator, divided in double:
// RAND_MAX + 1 overflows int.
inline double dicer_uniform() { return std::rand() / (static_cast<double>(RAND_MAX) + 1.0); }

}  // namespace

static t_class *dicer_class;

struct t_dicer {
    t_object x_obj;
    t_float x_f;    // main signal inlet (not read)
    short mute;     // non-zero: zeros
    float minimum;  // value of a click drawn at 0
    float maximum;  // value a click's draw approaches at 1
    float odds;     // probability of a click per sample
};

static t_int *dicer_perform(t_int *w)
{
    t_dicer *x = reinterpret_cast<t_dicer *>(w[1]);
    t_sample *out = reinterpret_cast<t_sample *>(w[2]);
    const int n = static_cast<int>(w[3]);
    if (x->mute) {
        std::memset(out, 0, sizeof(t_sample) * static_cast<size_t>(n));
        return w + 4;
    }
    const double odds = x->odds;
    const float span = x->maximum - x->minimum;
    for (int i = 0; i < n; ++i) {
        if (odds > dicer_uniform()) {
            const float u = static_cast<float>(dicer_uniform());
            out[i] = u * span + x->minimum;
        } else {
            out[i] = 0.0f;
        }
    }
    return w + 4;
}

static void dicer_dsp(t_dicer *x, t_signal **sp)
{
    dsp_add(dicer_perform, 3, x, sp[1]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void dicer_mute(t_dicer *x, t_floatarg f) { x->mute = to_flag(f); }

static void dicer_min(t_dicer *x, t_floatarg f) { x->minimum = f; }

static void dicer_max(t_dicer *x, t_floatarg f) { x->maximum = f; }

static void dicer_odds(t_dicer *x, t_floatarg f) { x->odds = f; }

static void *dicer_new(t_symbol *, int argc, t_atom *argv)
{
    t_dicer *x = reinterpret_cast<t_dicer *>(pd_new(dicer_class));
    outlet_new(&x->x_obj, &s_signal);
    x->mute = 0;
    x->minimum = atom_getfloatarg(0, argc, argv);
    x->maximum = atom_getfloatarg(1, argc, argv);
    x->odds = atom_getfloatarg(2, argc, argv);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return x;
}

// The object owns no memory.
static void dicer_free(t_dicer *) {}

VANTOREL_SETUP dicer_tilde_setup(void)
{
    dicer_class =
        class_new(gensym("dicer~"), constructor(dicer_new), method(dicer_free), sizeof(t_dicer), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(dicer_class, t_dicer, x_f);
    class_addmethod(dicer_class, method(dicer_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(dicer_class, method(dicer_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(dicer_class, method(dicer_min), gensym("min"), A_FLOAT, 0);
    class_addmethod(dicer_class, method(dicer_max), gensym("max"), A_FLOAT, 0);
    class_addmethod(dicer_class, method(dicer_odds), gensym("odds"), A_FLOAT, 0);
    banner("dicer~");
}
