// spreader~: pans one input around a ring of N outputs. The pan signal (one
// turn from 0 to 1) times N is an output a and a fraction: the input sounds on
// outputs a and a + 1 (mod N) by the equal-power law (cos on a, sin on a + 1),
// every other output is 0. Pan 0 is output 0, pan k/N output k; the ring
// closes from output N - 1 back to output 0 as the pan nears 1. A pan below 0,
// at 1 or above, or NaN sends the input unscaled to output 0. Argument: N, the
// number of outputs (2 ... 1024; any other count reports and gives 1024).
// Inlets: the input, the pan. Outlets: outputs 0 ... N - 1.
#include "fades.h"
#include "host.h"
#include "inputcopy.h"
#include "multichannel.h"
#include "panlaw.h"

#include <cstring>

using namespace vantorel;

static t_class *spreader_class;

constexpr int spreader_max_count = 1024;  // outputs
constexpr int chunk = 64;                 // samples whose gains are found together

struct t_spreader {
    t_object x_obj;
    double quarter_turn;    // radians of the pair law: pi/2 to full precision
    t_float x_f;            // the input without a signal (this class keeps it after the quarter turn)
    int count;              // N: outputs, 2 ... spreader_max_count
    t_inputcopy copies;     // the input (copy 0) and the pan (copy 1), copied each block
};

static t_int *spreader_perform(t_int *w)
{
    t_spreader *x = reinterpret_cast<t_spreader *>(w[1]);
    const int count = x->count;
    const int signals = count + 2;
    const int n = vector_block(w, signals);
    const bool fits = inputcopy_fits(x->copies, n);
    // The inlets are copied before the outlets are cleared: they may share memory.
    const t_sample *input = fits ? inputcopy_fill(x->copies, 0, vector_at(w, 0), n) : nullptr;
    const t_sample *pan = fits ? inputcopy_fill(x->copies, 1, vector_at(w, 1), n) : nullptr;
    for (int m = 0; m < count; ++m)
        std::memset(vector_at(w, 2 + m), 0, sizeof(t_sample) * n);
    if (!fits)
        return vector_past(w, signals);

    const double ring = static_cast<double>(count);
    const double quarter = x->quarter_turn;
    // In chunks: the placements first, then the outputs of the whole chunk,
    // made by the pair law's fast path with the library's bits.
    int lower[chunk];     // output at or below the pan; -1: pan out of range
    double angle[chunk];  // radians beyond it
    float near[chunk];    // (float)(cos(angle) * input), for output `lower`
    float far[chunk];     // (float)(input * sin(angle)), for the output after it
    for (int start = 0; start < n; start += chunk) {
        const int m = n - start < chunk ? n - start : chunk;
        for (int j = 0; j < m; ++j) {
            const float q = pan[start + j];
            const bool inside = q >= 0.0f && q < 1.0f;  // false for NaN
            const t_outputplace place = output_place(inside ? static_cast<double>(q) * ring : 0.0, quarter);
            lower[j] = inside ? place.lower : -1;
            angle[j] = place.angle;
        }
        scaled_pairs(angle, input + start, m, near, far);
        for (int j = 0; j < m; ++j) {
            const int i = start + j;
            const int a = lower[j];
            if (a < 0) {
                vector_at(w, 2)[i] = input[i];
                continue;
            }
            vector_at(w, 2 + a)[i] = near[j];
            vector_at(w, 2 + (a + 1 < count ? a + 1 : 0))[i] = far[j];
        }
    }
    return vector_past(w, signals);
}

static void spreader_dsp(t_spreader *x, t_signal **sp)
{
    const int n = sp[0]->s_n;
    if (!inputcopy_reserve(x->copies, n))
        pd_error(x, "spreader~: no memory for blocks of %d samples", n);
    add_vector_perform(spreader_perform, x, sp, 2, x->count);
}

static void *spreader_new(t_symbol *, int argc, t_atom *argv)
{
    t_spreader *x = reinterpret_cast<t_spreader *>(pd_new(spreader_class));
    int count = to_int(atom_getfloatarg(0, argc, argv));
    if (count < 2 || count > spreader_max_count) {
        error("spreader~: output count %d exceeded range limits of 2 to %d", count, spreader_max_count);
        count = spreader_max_count;
    }
    x->count = count;
    add_signal_inlets(&x->x_obj, 1);
    add_signal_outlets(&x->x_obj, count);
    inputcopy_init(x->copies, 2);
    x->quarter_turn = exact_quarter_turn;
    return x;
}

static void spreader_free(t_spreader *x) { inputcopy_release(x->copies); }

VANTOREL_SETUP spreader_tilde_setup(void)
{
    spreader_class = class_new(gensym("spreader~"), constructor(spreader_new), method(spreader_free),
                               sizeof(t_spreader), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(spreader_class, t_spreader, x_f);
    class_addmethod(spreader_class, method(spreader_dsp), gensym("dsp"), A_CANT, 0);
    banner("spreader~");
}
