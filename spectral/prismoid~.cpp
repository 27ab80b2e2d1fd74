// prismoid~: spectral splitter. Analyses its input with a short-time Fourier
// transform of N = block size x overlap points, one frame per block, deals the
// N/2 bins of every frame among ch channels by a distribution (a permutation
// of the bins, cross-faded from the previous one, 128 stored slots), and
// resynthesises each channel with its own oscillator bank at its own
// transposition. Argument: channel count, rounded up to a power of two, at
// least 2. Inlets (signals; all but the first read once per block): audio,
// ch transposition factors, synthesis threshold, index rotation, bin rotation
// (1.0 turns a full cycle), manual fade (1 plays the last distribution, 0 the
// current one). Outlets: ch channels, the fade value as a signal, and the
// distribution as a list (showstate).
#include "bindist.h"
#include "host.h"
#include "inputcopy.h"
#include "obank.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace vantorel;

namespace {

constexpr const char *class_name = "prismoid~";
constexpr int default_overlap = 8;
// Size limits (the size rule of shared/host/host.h): a creation argument, an
// overlap message or a DSP start asking for more is refused with a text.
constexpr long long max_channels = 1024;           // channels (banks, inlets and outlets)
constexpr long long max_overlap = 1LL << 20;       // overlap factor: an FFT of at most 2^20 points at [block~ 1]
constexpr long long max_fft_points = 1LL << 20;    // N, the FFT size
constexpr long long max_bank_points = 1LL << 22;   // ch x N: the points all banks of one DSP start hold
constexpr float band_low = 0.0f;                  // Hz, the band every re-allocation restores
constexpr float band_high = obank_default_top;    // Hz

void prismoid_complain(const char *text) { error("%s", text); }

const t_bindist_rules prismoid_rules = {
    t_bindist_rules::Shuffle::draw,
    t_bindist_rules::Rotation::per_half,
    t_bindist_rules::Combine::keep,
    t_bindist_rules::Law::reversed,
    true,
    prismoid_complain,
};

}  // namespace

static t_class *prismoid_class;

struct t_prismoid {
    t_object x_obj;
    t_float x_f;              // main signal inlet
    t_obank **banks;          // ch records, each allocated alone; bank 0 also analyses (ch <= max_channels)
    int N;                    // FFT size (points) = block size x overlap, at most max_fft_points;
                              // 0 before the first DSP start
    int N2;                   // N/2: bins dealt
    int R;                    // sample rate (Hz, truncated); 0 before the first DSP start
    int overlap;              // overlap factor, a power of two from 2 to max_overlap, used at the next DSP start
    t_outlet *list_outlet;    // showstate
    t_atom *state_atoms;      // N + 2 atoms
    t_bindist model;          // the distribution: maps, slots, cross-fade, rotations, flags
    float *source_amps;       // N + 2: analysed amplitudes of bins 0 ... N2-1
    short dsp_pending;        // 1 until a DSP start has allocated the analysis
    short mute;               // 1: all outlets write zeros, the state stays frozen
    int hop;                  // samples per block = N / overlap
    t_inputcopy input_copies; // ch + 5 copies, one per signal inlet
    float **frames;           // ch: every bank's bank_frame, the destinations of the step
};

static t_int *prismoid_perform(t_int *w)
{
    t_prismoid *x = reinterpret_cast<t_prismoid *>(w[1]);
    const int ch = x->model.channel_count;
    const int ins = ch + 5;
    const int n = static_cast<int>(w[2 * ch + 8]);
    t_int *const outs = w + 2 + ins;  // ch channels, then the sync outlet
    auto outlet = [outs](int i) { return reinterpret_cast<t_sample *>(outs[i]); };

    if (x->mute) {
        for (int i = 0; i <= ch; ++i)
            std::memset(outlet(i), 0, sizeof(t_sample) * static_cast<size_t>(n));
        return w + 2 * ch + 9;
    }
    // Every inlet is copied before any outlet is written: the host may hand
    // an outlet the memory of an inlet.
    const t_inputcopy &copies = x->input_copies;
    for (int i = 0; i < ins; ++i)
        inputcopy_fill(copies, i, reinterpret_cast<t_sample *>(w[2 + i]), n);
    const float *audio = inputcopy_at(copies, 0);
    const float threshold = inputcopy_at(copies, 1 + ch)[0];
    const float index_rotation = inputcopy_at(copies, 2 + ch)[0];
    const float bin_rotation = inputcopy_at(copies, 3 + ch)[0];
    const float manual = inputcopy_at(copies, 4 + ch)[0];

    for (int c = 0; c < ch; ++c) {
        pvkit_obank_transpose(x->banks[c], inputcopy_at(copies, 1 + c)[0]);
        pvkit_obank_threshold(x->banks[c], threshold);
    }
    bindist_rotate(x->model, index_rotation, bin_rotation);

    t_obank *analyser = x->banks[0];
    pvkit_shiftin(analyser, audio);
    pvkit_obank_analyze(analyser);
    const int N2 = x->N2;
    const float *analysed = analyser->bank_frame;
    for (int k = 0; k < N2; ++k)
        x->source_amps[k] = analysed[2 * k];
    for (int c = 0; c < ch; ++c) {
        float *frame = x->frames[c];
        for (int k = 0; k < N2; ++k)
            frame[2 * k] = 0.0f;
    }

    const float fade = bindist_step(x->model, x->source_amps, x->frames, 2, n, manual);
    t_sample *sync = outlet(ch);
    for (int i = 0; i < n; ++i)
        sync[i] = fade;

    // Every bank sounds the analysed frequencies.
    for (int c = 1; c < ch; ++c) {
        float *frame = x->frames[c];
        for (int k = 0; k < N2; ++k)
            frame[2 * k + 1] = analysed[2 * k + 1];
    }
    for (int c = 0; c < ch; ++c) {
        pvkit_obank_synthesize(x->banks[c]);
        pvkit_shiftout(x->banks[c], outlet(c));
    }
    return w + 2 * ch + 9;
}

// Atoms of state_atoms and floats of source_amps for the FFT size N.
static size_t prismoid_frame_points(int N) { return static_cast<size_t>(N) + 2; }

// Releases everything sized by N; the next DSP start allocates again.
static void prismoid_release(t_prismoid *x)
{
    bindist_release(x->model);
    free_block(x->source_amps, prismoid_frame_points(x->N));
    free_block(x->state_atoms, prismoid_frame_points(x->N));
    if (x->banks)
        for (int c = 0; c < x->model.channel_count; ++c)
            pvkit_obank_release(x->banks[c]);
    x->N = x->N2 = 0;
    x->hop = 0;
    x->dsp_pending = 1;
}

// Sizes the analysis, the distribution and every bank for blocks of n samples
// at rate R: a fresh distribution, empty slots, silent oscillators, the band
// 0 ... 15000 Hz. False (everything released) when N or ch x N is beyond its
// limit or the memory cannot be had.
static bool prismoid_allocate(t_prismoid *x, long long N, int R, int n)
{
    prismoid_release(x);
    if (N > max_fft_points || N * x->model.channel_count > max_bank_points)
        return false;
    x->N = static_cast<int>(N);
    x->N2 = x->N / 2;
    x->R = R;
    x->state_atoms = alloc_zeroed<t_atom>(prismoid_frame_points(x->N));
    x->source_amps = alloc_zeroed<float>(prismoid_frame_points(x->N));
    bool ok = x->state_atoms && x->source_amps && bindist_allocate(x->model, x->N2, false);
    for (int c = 0; ok && c < x->model.channel_count; ++c) {
        ok = pvkit_obank_initialize(x->banks[c], band_low, band_high, x->overlap, R, n, x->N);
        x->frames[c] = x->banks[c]->bank_frame;
    }
    if (!ok) {
        prismoid_release(x);
        return false;
    }
    x->dsp_pending = 0;
    return true;
}

static void prismoid_dsp(t_prismoid *x, t_signal **sp)
{
    const int ch = x->model.channel_count;
    const int ins = ch + 5;
    const int n = sp[0]->s_n;
    // Outlets that get no perform routine still need zeros: the host reuses
    // signal buffers without clearing them.
    auto silence = [&]() {
        for (int i = 0; i <= ch; ++i)
            dsp_add_zero(sp[ins + i]->s_vec, n);
    };
    // A rate below 1 Hz truncates to 0: no bin spacing, no increments.
    const float sr = sp[0]->s_sr;
    if (!(sr >= 1.0f)) {
        error("%s: zero sample rate! Perhaps no audio driver is selected.", class_name);
        silence();
        return;
    }
    const int R = to_int(sr);
    const long long N = static_cast<long long>(n) * x->overlap;
    if (x->dsp_pending || R != x->R || N != x->N) {
        if ((x->dsp_pending || R != x->R) && x->model.ramp_samples == 0)
            bindist_set_ramp(x->model, R);  // one second
        if (!prismoid_allocate(x, N, R, n)) {
            error("%s: no memory for an FFT size of %lld", class_name, N);
            silence();
            return;
        }
    }
    if (!inputcopy_reserve(x->input_copies, n)) {
        error("%s: no memory for blocks of %d samples", class_name, n);
        silence();
        return;
    }
    x->hop = x->N / x->overlap;

    const int words = 2 * ch + 8;
    t_int *args = alloc_zeroed<t_int>(static_cast<size_t>(words));
    if (!args) {
        error("%s: no memory for blocks of %d samples", class_name, n);
        silence();
        return;
    }
    args[0] = reinterpret_cast<t_int>(x);
    for (int i = 0; i < ins + ch + 1; ++i)
        args[1 + i] = reinterpret_cast<t_int>(sp[i]->s_vec);
    args[words - 1] = static_cast<t_int>(n);
    dsp_addv(prismoid_perform, words, args);
    free_block(args, static_cast<size_t>(words));
}

static void prismoid_showstate(t_prismoid *x)
{
    const int N2 = x->model.bin_count;
    for (int i = 0; i < N2; ++i)
        SETFLOAT(x->state_atoms + i, static_cast<t_float>(x->model.current_map[i]));
    outlet_list(x->list_outlet, &s_list, N2, x->state_atoms);
}

static void prismoid_manual_override(t_prismoid *x, t_floatarg f) { bindist_set_manual(x->model, to_flag(f)); }

static void prismoid_store(t_prismoid *x, t_floatarg f) { bindist_store(x->model, to_int(f)); }

static void prismoid_mute(t_prismoid *x, t_floatarg f) { x->mute = to_flag(f); }

static void prismoid_recall(t_prismoid *x, t_floatarg f) { bindist_recall(x->model, to_int(f)); }

static void prismoid_setstate(t_prismoid *x, t_symbol *, int argc, t_atom *argv)
{
    bindist_setstate(x->model, argc, [argv](int i) { return to_int(atom_getfloat(argv + i)); });
}

// The length in ms (first number) at the rate R: 0 before the first DSP start.
static void prismoid_ramptime(t_prismoid *x, t_symbol *, int argc, t_atom *argv)
{
    bindist_ramptime(x->model, atom_getfloatarg(0, argc, argv), static_cast<float>(x->R));
}

static void prismoid_powerfade(t_prismoid *x, t_floatarg f) { bindist_set_powerfade(x->model, to_flag(f)); }

static void prismoid_maxfreq(t_prismoid *x, t_floatarg f)
{
    for (int c = 0; c < x->model.channel_count; ++c)
        pvkit_obank_topfreq(x->banks[c], f);
}

static void prismoid_minfreq(t_prismoid *x, t_floatarg f)
{
    for (int c = 0; c < x->model.channel_count; ++c)
        pvkit_obank_bottomfreq(x->banks[c], f);
}

static void prismoid_overlap(t_prismoid *x, t_floatarg f)
{
    const long long p = bindist_power_of_two(to_int(f));
    if (p > max_overlap) {
        error("%s: no memory for an overlap of %lld", class_name, p);
        return;
    }
    x->overlap = static_cast<int>(p);
}

static void prismoid_scramble(t_prismoid *x) { bindist_scramble(x->model); }

static void prismoid_fftinfo(t_prismoid *x)
{
    post("FFT size: %d", x->N);
    post("Overlap Factor: %d", x->overlap);
    post("Hop size: %d", x->hop);
}

static void prismoid_free(t_prismoid *x);

static void *prismoid_new(t_symbol *, int argc, t_atom *argv)
{
    const long long wanted = bindist_power_of_two(to_int(atom_getfloatarg(0, argc, argv)));
    if (wanted > max_channels) {
        error("%s: no memory for %lld channels", class_name, wanted);
        return nullptr;
    }
    const int ch = static_cast<int>(wanted);
    t_prismoid *x = reinterpret_cast<t_prismoid *>(pd_new(prismoid_class));
    bindist_init(x->model, &prismoid_rules, ch);
    x->overlap = default_overlap;
    x->dsp_pending = 1;
    inputcopy_init(x->input_copies, ch + 5);
    x->banks = alloc_zeroed<t_obank *>(static_cast<size_t>(ch));
    x->frames = alloc_zeroed<float *>(static_cast<size_t>(ch));
    bool ok = x->banks && x->frames;
    for (int c = 0; ok && c < ch; ++c)
        ok = (x->banks[c] = pvkit_obank_new()) != nullptr;
    if (!ok) {
        error("%s: no memory for %d channels", class_name, ch);
        pd_free(&x->x_obj.ob_pd);  // runs prismoid_free on what was allocated
        return nullptr;
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int i = 0; i < ch + 4; ++i)
        inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    for (int i = 0; i <= ch; ++i)
        outlet_new(&x->x_obj, &s_signal);
    x->list_outlet = outlet_new(&x->x_obj, &s_list);
    return x;
}

static void prismoid_free(t_prismoid *x)
{
    prismoid_release(x);
    inputcopy_release(x->input_copies);
    const size_t ch = static_cast<size_t>(x->model.channel_count);
    if (x->banks)
        for (size_t c = 0; c < ch; ++c)
            pvkit_obank_destroy(x->banks[c]);
    free_block(x->banks, ch);
    free_block(x->frames, ch);
}

VANTOREL_SETUP prismoid_tilde_setup(void)
{
    prismoid_class = class_new(gensym(class_name), constructor(prismoid_new), method(prismoid_free),
                               sizeof(t_prismoid), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(prismoid_class, t_prismoid, x_f);
    class_addmethod(prismoid_class, method(prismoid_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(prismoid_class, method(prismoid_showstate), gensym("showstate"), A_NULL);
    class_addmethod(prismoid_class, method(prismoid_manual_override), gensym("manual_override"), A_FLOAT, 0);
    class_addmethod(prismoid_class, method(prismoid_store), gensym("store"), A_FLOAT, 0);
    class_addmethod(prismoid_class, method(prismoid_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(prismoid_class, method(prismoid_recall), gensym("recall"), A_FLOAT, 0);
    class_addmethod(prismoid_class, method(prismoid_setstate), gensym("setstate"), A_GIMME, 0);
    class_addmethod(prismoid_class, method(prismoid_ramptime), gensym("ramptime"), A_GIMME, 0);
    class_addmethod(prismoid_class, method(prismoid_powerfade), gensym("powerfade"), A_FLOAT, 0);
    class_addmethod(prismoid_class, method(prismoid_maxfreq), gensym("maxfreq"), A_FLOAT, 0);
    class_addmethod(prismoid_class, method(prismoid_minfreq), gensym("minfreq"), A_FLOAT, 0);
    class_addmethod(prismoid_class, method(prismoid_overlap), gensym("overlap"), A_FLOAT, 0);
    class_addmethod(prismoid_class, method(prismoid_scramble), gensym("scramble"), A_NULL);
    class_addmethod(prismoid_class, method(prismoid_fftinfo), gensym("fftinfo"), A_NULL);
    banner(class_name);
}
