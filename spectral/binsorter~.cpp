// binsorter~: deals the bins of the host's spectral frames among ch channels.
// It runs inside a re-blocked subpatch where each block of N samples is one
// frame (bin k = sample k) delivered by the host's FFT objects as a magnitude
// and a phase signal. The N/2 bins are dealt by a distribution (a permutation
// of the bins, cross-faded from the previous one, 128 stored slots); phases
// pass through unchanged. Argument: channel count, rounded up to a power of
// two, at least 2. Inlets (signals; the last three read once per block):
// magnitude, phase, index rotation, bin rotation (0.5 turns a full cycle),
// manual fade (0 plays the last distribution, 1 the current one). Outlets:
// ch pairs of magnitude and phase signals, the distribution as a list
// (showstate), and the fade position as a float after each block.
#include "bindist.h"
#include "host.h"
#include "inputcopy.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace vantorel;

namespace {

constexpr const char *class_name = "binsorter~";
constexpr int inlet_count = 5;      // magnitude, phase, index rotation, bin rotation, manual fade
constexpr int default_overlap = 8;

void binsorter_complain(const char *text) { error("%s", text); }

const t_bindist_rules binsorter_rules = {
    t_bindist_rules::Shuffle::exchange,
    t_bindist_rules::Rotation::per_full,
    t_bindist_rules::Combine::sum,
    t_bindist_rules::Law::quarter_sine,
    false,
    binsorter_complain,
};

}  // namespace

static t_class *binsorter_class;

struct t_binsorter {
    t_object x_obj;
    t_float x_f;                           // main signal inlet (magnitude)
    int N;                                 // frame length: the subpatch's block size (samples)
    static constexpr int max_frame = 1 << 17;  // largest frame: 128 slots of N/2 bins stay at 32 MB
    int N2;                                // N/2: bins dealt
    t_outlet *list_outlet;                 // showstate
    t_outlet *fade_outlet;                 // the fade position after each block
    t_atom *state_atoms;                   // N + 2 atoms; null until the first DSP start
    int state_capacity;                    // atoms in state_atoms
    t_inputcopy input_copies;              // inlet_count copies, one per signal inlet
    t_bindist model;                       // maps, slots, cross-fade, rotations, manual flag
    short bypass;                          // 1: every channel gets the whole frame at half magnitude
    short dsp_pending;                     // 1 until a DSP start has sized the model
    int overlap;                           // overlap of the subpatch, >= 2, used at the next DSP start
    float sr;                              // sample rate in use (Hz): the host's, not the subpatch's
    float fade_value;                      // last automatic fade position (0 ... 1), sent by the clock
    int hop;                               // samples of real time per block: N / overlap, at least 1
    t_clock *fade_clock;                   // sends fade_value after the block
    t_sample **magnitude_vectors;          // ch: the magnitude outlets' vectors of the current block
    static constexpr int max_channels = 1 << 12;  // ch at most: 2 * 4096 + 2 outlets
};

static t_int *binsorter_perform(t_int *w)
{
    t_binsorter *x = reinterpret_cast<t_binsorter *>(w[1]);
    const int ch = x->model.channel_count;
    const int n = static_cast<int>(w[2 * ch + 7]);
    t_int *const outs = w + 2 + inlet_count;  // magnitude 0, phase 0, magnitude 1, ...
    auto outlet = [outs](int i) { return reinterpret_cast<t_sample *>(outs[i]); };
    const size_t bytes = sizeof(t_sample) * static_cast<size_t>(n);

    // Every inlet is copied before any outlet is written: the host may hand
    // an outlet the memory of an inlet.
    const t_inputcopy &copies = x->input_copies;
    for (int i = 0; i < inlet_count; ++i)
        inputcopy_fill(copies, i, reinterpret_cast<t_sample *>(w[2 + i]), n);
    const t_float *magnitude = inputcopy_at(copies, 0);
    const t_float *phase = inputcopy_at(copies, 1);

    if (x->bypass) {
        for (int c = 0; c < ch; ++c) {
            t_sample *m = outlet(2 * c);
            for (int i = 0; i < n; ++i)
                m[i] = magnitude[i] * 0.5f;
            std::memcpy(outlet(2 * c + 1), phase, bytes);
        }
        return w + 2 * ch + 8;
    }
    for (int c = 0; c < ch; ++c) {
        x->magnitude_vectors[c] = outlet(2 * c);
        std::memset(outlet(2 * c), 0, bytes);
        std::memcpy(outlet(2 * c + 1), phase, bytes);
    }
    bindist_rotate(x->model, inputcopy_at(copies, 2)[0], inputcopy_at(copies, 3)[0]);
    const float fade = bindist_step(x->model, magnitude, x->magnitude_vectors, 1, x->hop, inputcopy_at(copies, 4)[0]);
    if (!x->model.manual_override) {
        x->fade_value = fade;
        clock_delay(x->fade_clock, 0);
    }
    return w + 2 * ch + 8;
}

static void binsorter_phaseout(t_binsorter *x) { outlet_float(x->fade_outlet, x->fade_value); }

// Sizes the model for frames of n samples at the host's rate: a fresh
// distribution, the slots kept only while N2 stays. False without memory
// (the model then has no bins and the next DSP start tries again).
static bool binsorter_allocate(t_binsorter *x, int n)
{
    x->dsp_pending = 1;
    x->sr = sys_getsr();
    const int atoms = n + 2;
    if (atoms != x->state_capacity) {
        t_atom *fresh = static_cast<t_atom *>(
            x->state_atoms ? resizebytes(x->state_atoms, sizeof(t_atom) * static_cast<size_t>(x->state_capacity),
                                         sizeof(t_atom) * static_cast<size_t>(atoms))
                           : getbytes(sizeof(t_atom) * static_cast<size_t>(atoms)));
        if (!fresh)
            return false;
        x->state_atoms = fresh;
        x->state_capacity = atoms;
    }
    x->N = n;
    x->N2 = n / 2;
    if (x->N2 < 1)
        bindist_release(x->model);  // a frame of one sample has no bins to deal
    else if (!bindist_allocate(x->model, x->N2, true))
        return false;
    x->dsp_pending = 0;
    return true;
}

static void binsorter_dsp(t_binsorter *x, t_signal **sp)
{
    const int ch = x->model.channel_count;
    const int n = sp[0]->s_n;
    // Outlets that get no perform routine still need zeros: the host reuses
    // signal buffers without clearing them.
    auto silence = [&]() {
        for (int i = 0; i < 2 * ch; ++i)
            dsp_add_zero(sp[inlet_count + i]->s_vec, n);
    };
    if (!(sp[0]->s_sr > 0.0f)) {
        error("%s: zero sample rate!", class_name);
        silence();
        return;
    }
    if (n > t_binsorter::max_frame) {
        error("%s: blocks of %d samples are more than %d", class_name, n, t_binsorter::max_frame);
        silence();
        return;
    }
    if (!inputcopy_reserve(x->input_copies, n)) {
        error("%s: no memory for blocks of %d samples", class_name, n);
        silence();
        return;
    }
    if (x->dsp_pending || x->sr != sys_getsr() || x->N != n) {
        if (!binsorter_allocate(x, n)) {
            error("%s: no memory for blocks of %d samples", class_name, n);
            silence();
            return;
        }
    }
    // An overlap beyond the frame length would give a hop of 0 and a
    // cross-fade that never ends.
    x->hop = x->N / x->overlap > 0 ? x->N / x->overlap : 1;

    const int words = 2 * ch + 7;
    t_int *args = static_cast<t_int *>(getbytes(sizeof(t_int) * static_cast<size_t>(words)));
    if (!args) {
        error("%s: no memory for blocks of %d samples", class_name, n);
        silence();
        return;
    }
    args[0] = reinterpret_cast<t_int>(x);
    for (int i = 0; i < inlet_count + 2 * ch; ++i)
        args[1 + i] = reinterpret_cast<t_int>(sp[i]->s_vec);
    args[words - 1] = static_cast<t_int>(n);
    dsp_addv(binsorter_perform, words, args);
    freebytes(args, sizeof(t_int) * static_cast<size_t>(words));
}

// Nothing before the first DSP start: there is no distribution yet.
static void binsorter_showstate(t_binsorter *x)
{
    if (x->dsp_pending)
        return;
    const int N2 = x->model.bin_count;
    for (int i = 0; i < N2; ++i)
        SETFLOAT(x->state_atoms + i, static_cast<t_float>(x->model.current_map[i]));
    outlet_list(x->list_outlet, &s_list, N2, x->state_atoms);
}

static void binsorter_scramble(t_binsorter *x) { bindist_scramble(x->model); }

// Bins dealt in turn: channel k owns bins k, k + ch, k + 2ch, ...
static void binsorter_spiral(t_binsorter *x)
{
    t_bindist &m = x->model;
    if (m.bin_count < 1)
        return;
    const int ch = m.channel_count;
    const int per = m.bin_count / ch;
    int *map = bindist_begin(m);
    for (int k = 0; k < ch; ++k)
        for (int j = 0; j < per; ++j)
            map[k * per + j] = j * ch + k;
    bindist_keep_last(m);
}

// Bands of q adjacent bins (q rounded up to a power of two, at least 2) dealt
// in turn: band b goes to channel b mod ch.
static void binsorter_squantize(t_binsorter *x, t_floatarg f)
{
    t_bindist &m = x->model;
    const int ch = m.channel_count;
    const int per = m.bin_count / ch;
    // NaN names no band width: it is refused like the widest.
    const long long q = std::isnan(f) ? static_cast<long long>(INT_MAX) : bindist_power_of_two(to_int(f));
    if (per < q) {
        error("%d is out of bounds - must be between 1 and %d", q < INT_MAX ? static_cast<int>(q) : INT_MAX, per);
        return;
    }
    const int band = static_cast<int>(q);
    const int groups = per / band;
    int *map = bindist_begin(m);
    for (int c = 0; c < ch; ++c)
        for (int g = 0; g < groups; ++g)
            for (int t = 0; t < band; ++t)
                map[c * per + g * band + t] = (g * ch + c) * band + t;
    bindist_keep_last(m);
}

static void binsorter_manual_override(t_binsorter *x, t_floatarg f) { bindist_set_manual(x->model, to_flag(f)); }

static void binsorter_bypass(t_binsorter *x, t_floatarg f) { x->bypass = to_flag(f); }

static void binsorter_store(t_binsorter *x, t_floatarg f) { bindist_store(x->model, to_int(f)); }

static void binsorter_recall(t_binsorter *x, t_floatarg f) { bindist_recall(x->model, to_int(f)); }

static void binsorter_overlap(t_binsorter *x, t_floatarg f)
{
    const int overlap = to_int(f);
    if (overlap < 2) {
        post("%s: illegal overlap %d", class_name, overlap);
        return;
    }
    x->overlap = overlap;
}

static void binsorter_setstate(t_binsorter *x, t_symbol *, int argc, t_atom *argv)
{
    bindist_setstate(x->model, argc, [argv](int i) { return to_int(atom_getfloat(argv + i)); });
}

// The length in ms (first number) at the rate sr.
static void binsorter_ramptime(t_binsorter *x, t_symbol *, int argc, t_atom *argv)
{
    bindist_ramptime(x->model, atom_getfloatarg(0, argc, argv), x->sr);
}

static void binsorter_dsp_free(t_binsorter *x);

static void *binsorter_new(t_symbol *, int argc, t_atom *argv)
{
    const long long wanted = bindist_power_of_two(to_int(atom_getfloatarg(0, argc, argv)));
    if (wanted > t_binsorter::max_channels) {
        error("%s: %lld channels are more than %d", class_name, wanted, t_binsorter::max_channels);
        return nullptr;
    }
    const int ch = static_cast<int>(wanted);
    t_binsorter *x = reinterpret_cast<t_binsorter *>(pd_new(binsorter_class));
    bindist_init(x->model, &binsorter_rules, ch);
    x->overlap = default_overlap;
    x->dsp_pending = 1;
    x->sr = sys_getsr();
    bindist_set_ramp(x->model, to_int(x->sr));  // one second
    inputcopy_init(x->input_copies, inlet_count);
    x->magnitude_vectors = static_cast<t_sample **>(getbytes(sizeof(t_sample *) * static_cast<size_t>(ch)));
    x->fade_clock = clock_new(x, reinterpret_cast<t_method>(binsorter_phaseout));
    if (!x->magnitude_vectors || !x->fade_clock) {
        error("%s: no memory for %d channels", class_name, ch);
        pd_free(&x->x_obj.ob_pd);  // runs binsorter_dsp_free on what was allocated
        return nullptr;
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int i = 1; i < inlet_count; ++i)
        inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    for (int i = 0; i < 2 * ch; ++i)
        outlet_new(&x->x_obj, &s_signal);
    x->list_outlet = outlet_new(&x->x_obj, &s_list);
    x->fade_outlet = outlet_new(&x->x_obj, &s_float);
    return x;
}

static void binsorter_dsp_free(t_binsorter *x)
{
    if (x->fade_clock)
        clock_free(x->fade_clock);
    x->fade_clock = nullptr;
    inputcopy_release(x->input_copies);
    if (x->magnitude_vectors)
        freebytes(x->magnitude_vectors, sizeof(t_sample *) * static_cast<size_t>(x->model.channel_count));
    x->magnitude_vectors = nullptr;
    bindist_release(x->model);
    if (x->state_atoms)
        freebytes(x->state_atoms, sizeof(t_atom) * static_cast<size_t>(x->state_capacity));
    x->state_atoms = nullptr;
}

VANTOREL_SETUP binsorter_tilde_setup(void)
{
    binsorter_class = class_new(gensym(class_name), reinterpret_cast<t_newmethod>(binsorter_new),
                                reinterpret_cast<t_method>(binsorter_dsp_free), sizeof(t_binsorter), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(binsorter_class, t_binsorter, x_f);
    class_addmethod(binsorter_class, reinterpret_cast<t_method>(binsorter_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(binsorter_class, reinterpret_cast<t_method>(binsorter_showstate), gensym("showstate"), A_NULL);
    class_addmethod(binsorter_class, reinterpret_cast<t_method>(binsorter_scramble), gensym("scramble"), A_NULL);
    class_addmethod(binsorter_class, reinterpret_cast<t_method>(binsorter_spiral), gensym("spiral"), A_NULL);
    class_addmethod(binsorter_class, reinterpret_cast<t_method>(binsorter_squantize), gensym("squantize"), A_FLOAT,
                    0);
    class_addmethod(binsorter_class, reinterpret_cast<t_method>(binsorter_manual_override),
                    gensym("manual_override"), A_FLOAT, 0);
    class_addmethod(binsorter_class, reinterpret_cast<t_method>(binsorter_bypass), gensym("bypass"), A_FLOAT, 0);
    class_addmethod(binsorter_class, reinterpret_cast<t_method>(binsorter_store), gensym("store"), A_FLOAT, 0);
    class_addmethod(binsorter_class, reinterpret_cast<t_method>(binsorter_recall), gensym("recall"), A_FLOAT, 0);
    class_addmethod(binsorter_class, reinterpret_cast<t_method>(binsorter_overlap), gensym("overlap"), A_FLOAT, 0);
    class_addmethod(binsorter_class, reinterpret_cast<t_method>(binsorter_setstate), gensym("setstate"), A_GIMME,
                    0);
    class_addmethod(binsorter_class, reinterpret_cast<t_method>(binsorter_ramptime), gensym("ramptime"), A_GIMME,
                    0);
    banner(class_name);
}
