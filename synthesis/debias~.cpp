// debias~: removes DC with a fixed cascade of three second-order sections
// followed by a fixed gain (a high-pass whose response stays within about
// 0.6% of 1 down to 50 Hz at 44100 Hz). One argument, not used. Inlet: the
// signal. Outlet: the filtered signal.
#include "dcblock.h"
#include "host.h"

#include <cmath>

using namespace vantorel;

namespace {

constexpr int max_stages = 20;  // room of the section arrays
constexpr int used_stages = 3;
constexpr float cascade_gain = 0.9972533f;

// Per section: the weights of the previous and second previous input (b1,
// b2) and output (a1, a2); the current input has weight 1.
constexpr float section_b1[used_stages] = {-1.9999995f, -1.9999996f, -2.0f};
constexpr float section_b2[used_stages] = {1.0f, 1.0f, 1.0f};
constexpr float section_a1[used_stages] = {-1.9997407f, -1.9988353f, -1.9959219f};
constexpr float section_a2[used_stages] = {0.9997425f, 0.99883795f, 0.99592775f};

}  // namespace

static t_class *debias_class;

struct t_debias {
    t_object x_obj;
    t_float x_f;            // signal inlet without a signal
    float x1[max_stages];   // per section: previous input
    float x2[max_stages];   // per section: second previous input
    float y1[max_stages];   // per section: previous output
    float y2[max_stages];   // per section: second previous output
    float b1[max_stages];   // per section: weight of the previous input
    float a1[max_stages];   // per section: weight of the previous output
    float b2[max_stages];   // per section: weight of the second previous input
    float a2[max_stages];   // per section: weight of the second previous output
    int stage_count;        // sections in the cascade (used_stages)
    float gain;             // output gain
};

// One section of the cascade, its state in locals for the block.
struct t_section {
    float b1, b2, a1, a2;
    float x1, x2, y1, y2;

    float step(float v)
    {
        const float w = v + ((b2 * x2 + b1 * x1) - (a2 * y2 + a1 * y1));
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = w;
        return w;
    }
};

static t_section debias_load(const t_debias *x, int j)
{
    return {x->b1[j], x->b2[j], x->a1[j], x->a2[j], x->x1[j], x->x2[j], x->y1[j], x->y2[j]};
}

// Stores a section's state after a block: tiny values become exactly 0, and a
// section that holds an infinity or NaN (left by a non-finite input) starts
// again from 0, since nothing else would ever clear it.
static void debias_store(t_debias *x, int j, const t_section &s)
{
    const bool finite = std::isfinite(s.x1) && std::isfinite(s.x2) && std::isfinite(s.y1) && std::isfinite(s.y2);
    x->x1[j] = finite ? flushed(s.x1) : 0.0f;
    x->x2[j] = finite ? flushed(s.x2) : 0.0f;
    x->y1[j] = finite ? flushed(s.y1) : 0.0f;
    x->y2[j] = finite ? flushed(s.y2) : 0.0f;
}

static t_int *debias_perform(t_int *w)
{
    t_debias *x = reinterpret_cast<t_debias *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    t_sample *out = reinterpret_cast<t_sample *>(w[3]);
    const int n = static_cast<int>(w[4]);

    // The three sections in one pass: each sample's later sections overlap
    // with the next sample's earlier ones.
    t_section s0 = debias_load(x, 0);
    t_section s1 = debias_load(x, 1);
    t_section s2 = debias_load(x, 2);
    const float gain = x->gain;
    for (int i = 0; i < n; ++i)
        out[i] = s2.step(s1.step(s0.step(in[i]))) * gain;
    debias_store(x, 0, s0);
    debias_store(x, 1, s1);
    debias_store(x, 2, s2);
    return w + 5;
}

static void debias_dsp(t_debias *x, t_signal **sp)
{
    dsp_add(debias_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void *debias_new(t_symbol *)
{
    t_debias *x = reinterpret_cast<t_debias *>(pd_new(debias_class));
    x->stage_count = used_stages;
    x->gain = cascade_gain;
    for (int j = 0; j < used_stages; ++j) {
        x->b1[j] = section_b1[j];
        x->b2[j] = section_b2[j];
        x->a1[j] = section_a1[j];
        x->a2[j] = section_a2[j];
    }
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

VANTOREL_SETUP debias_tilde_setup(void)
{
    debias_class = class_new(gensym("debias~"), constructor(debias_new), nullptr, sizeof(t_debias), 0,
                             A_DEFSYM, 0);
    CLASS_MAINSIGNALIN(debias_class, t_debias, x_f);
    class_addmethod(debias_class, method(debias_dsp), gensym("dsp"), A_CANT, 0);
    banner("debias~");
}
