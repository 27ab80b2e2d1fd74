// funnel~: spreads IN inputs evenly along a line of OUT outputs. Input 0 goes
// to output 0 and input IN - 1 to output OUT - 1 at full gain; every inner
// input j sits at j * (OUT - 1) / (IN - 1) outputs along the line, between
// the two outputs nearest to it by the equal-power law (cos on the lower one,
// sin on the next). The gains are found once, at creation. Arguments: IN and
// OUT (2 ... 4096 each; any other count refuses the object). Inlets: inputs
// 0 ... IN - 1. Outlets: outputs 0 ... OUT - 1.
#include "fades.h"
#include "host.h"
#include "inputcopy.h"
#include "mix.h"
#include "multichannel.h"

#include <cstring>

using namespace vantorel;

static t_class *funnel_class;

// Inputs, and outputs, of one object: beyond this the object is refused.
constexpr int funnel_max_count = 4096;

struct t_funnel {
    t_object x_obj;
    t_float x_f;           // input 0 without a signal
    int in_count;          // IN: inputs, 2 ... funnel_max_count
    int out_count;         // OUT: outputs, 2 ... funnel_max_count
    double quarter_turn;   // radians of the pair law
    double spacing;        // (OUT - 1) / (IN - 1): output steps per input step
    double *near_gains;    // IN entries; inner input j's cos gain onto its lower output
    double *far_gains;     // IN entries; its sin gain onto the next output
    int *lower_outputs;    // IN entries; inner input j's lower output
    unsigned char *first_terms;  // IN entries; bit 0: inner input j's term is the first on its lower
                                 // output, bit 1: the first on the next; OUT entries past them:
                                 // 1 for an output no input reaches
    t_inputcopy copies;    // the IN inputs, copied each block
};

static t_int *funnel_perform(t_int *w)
{
    t_funnel *x = reinterpret_cast<t_funnel *>(w[1]);
    const int ins = x->in_count;
    const int outs = x->out_count;
    const int signals = ins + outs;
    const int n = vector_block(w, signals);
    if (!inputcopy_fits(x->copies, n)) {
        for (int o = 0; o < outs; ++o)
            std::memset(vector_at(w, ins + o), 0, sizeof(t_sample) * n);
        return vector_past(w, signals);
    }
    // Every inlet is copied before any outlet is written: they may share memory.
    for (int k = 0; k < ins; ++k)
        inputcopy_fill(x->copies, k, vector_at(w, k), n);
    const unsigned char *silent = x->first_terms + ins;
    for (int o = 1; o < outs - 1; ++o)
        if (silent[o])
            std::memset(vector_at(w, ins + o), 0, sizeof(t_sample) * n);
    std::memcpy(vector_at(w, ins), inputcopy_at(x->copies, 0), sizeof(t_sample) * n);
    std::memcpy(vector_at(w, ins + outs - 1), inputcopy_at(x->copies, ins - 1), sizeof(t_sample) * n);
    // Inner inputs in turn, each onto its two outputs (onto the edge values
    // where those are the first or last output). Input by input over the
    // block adds onto each output in the same order as sample by sample; the
    // first term on an inner output (which starts at 0) is added onto 0
    // without reading the output.
    for (int j = 1; j < ins - 1; ++j) {
        const int lower = x->lower_outputs[j];
        const t_sample *in = inputcopy_at(x->copies, j);
        const unsigned char first = x->first_terms[j];
        (first & 1 ? assign_scaled : add_scaled)(in, x->near_gains[j], vector_at(w, ins + lower), n);
        (first & 2 ? assign_scaled : add_scaled)(in, x->far_gains[j], vector_at(w, ins + lower + 1), n);
    }
    return vector_past(w, signals);
}

static void funnel_dsp(t_funnel *x, t_signal **sp)
{
    const int n = sp[0]->s_n;
    if (!inputcopy_reserve(x->copies, n))
        pd_error(x, "funnel~: no memory for blocks of %d samples", n);
    add_vector_perform(funnel_perform, x, sp, x->in_count, x->out_count);
}

static void funnel_release(t_funnel *x)
{
    free_block(x->near_gains, x->in_count);
    free_block(x->far_gains, x->in_count);
    free_block(x->lower_outputs, x->in_count);
    free_block(x->first_terms, static_cast<size_t>(x->in_count) + x->out_count);
    inputcopy_release(x->copies);
}

static void *funnel_new(t_symbol *, int argc, t_atom *argv)
{
    const int ins = to_int(atom_getfloatarg(0, argc, argv));
    const int outs = to_int(atom_getfloatarg(1, argc, argv));
    if (outs < 2 || ins < 2 || outs > funnel_max_count || ins > funnel_max_count) {
        error("%s: illegal channel count: [in = %d] [out = %d]", "funnel~", ins, outs);
        return nullptr;
    }
    t_funnel *x = reinterpret_cast<t_funnel *>(pd_new(funnel_class));
    x->in_count = ins;
    x->out_count = outs;
    x->quarter_turn = panner_quarter_turn;
    x->spacing = static_cast<double>(outs - 1) / static_cast<double>(ins - 1);
    x->near_gains = alloc_zeroed<double>(ins);
    x->far_gains = alloc_zeroed<double>(ins);
    x->lower_outputs = alloc_zeroed<int>(ins);
    x->first_terms = alloc_zeroed<unsigned char>(static_cast<size_t>(ins) + outs);
    inputcopy_init(x->copies, ins);
    if (!x->near_gains || !x->far_gains || !x->lower_outputs || !x->first_terms) {
        error("funnel~: no memory for %d inputs", ins);
        pd_free(&x->x_obj.ob_pd);  // runs funnel_free
        return nullptr;
    }
    // Inner input j at j * spacing outputs along the line (below OUT - 1).
    unsigned char *silent = x->first_terms + ins;
    for (int o = 1; o < outs - 1; ++o)
        silent[o] = 1;
    for (int j = 1; j < ins - 1; ++j) {
        const t_outputpair pair = output_pair(static_cast<double>(j) * x->spacing, x->quarter_turn);
        const int lower = pair.lower;
        x->lower_outputs[j] = lower;
        x->near_gains[j] = pair.gains.from;
        x->far_gains[j] = pair.gains.to;
        x->first_terms[j] = static_cast<unsigned char>(silent[lower] | silent[lower + 1] << 1);
        silent[lower] = 0;
        silent[lower + 1] = 0;
    }
    add_signal_inlets(&x->x_obj, ins - 1);
    add_signal_outlets(&x->x_obj, outs);
    return x;
}

static void funnel_free(t_funnel *x) { funnel_release(x); }

VANTOREL_SETUP funnel_tilde_setup(void)
{
    funnel_class = class_new(gensym("funnel~"), constructor(funnel_new), method(funnel_free), sizeof(t_funnel), 0,
                             A_GIMME, 0);
    CLASS_MAINSIGNALIN(funnel_class, t_funnel, x_f);
    class_addmethod(funnel_class, method(funnel_dsp), gensym("dsp"), A_CANT, 0);
    banner("funnel~");
}
