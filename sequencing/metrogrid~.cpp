// metrogrid~: a sample-accurate metronome with 1 to 256 click streams that
// share one tempo. Arguments: tempo (BPM, default 120), then one divisor of the
// beat per stream. Inlet: synchronisation clicks (any non-zero sample restarts
// every stream there). Outlets: one signal per stream, 1.0 at every sample
// where its period ends; the fractional remainder of a period carries into the
// next, so long runs stay exact on average. Periods can be given in beats,
// divisors, milliseconds, samples or fractions of a whole note; the streams can
// be paused, armed, resumed and muted.
#include "countdown.h"
#include "host.h"
#include "inputcopy.h"

#include <climits>
#include <cmath>
#include <cstring>

using namespace vantorel;

namespace {

constexpr int max_streams = 256;
constexpr int default_block = 64;        // samples, when the host reports no block size
constexpr double default_tempo = 120.0;  // BPM

// A block size as the short field holds it: sizes beyond its range saturate
// instead of wrapping (the input copy keeps the true size).
inline short metrogrid_short(int n) { return static_cast<short>(n > SHRT_MAX ? SHRT_MAX : n); }

// Samples in one beat at `tempo` BPM and `sr` Hz.
inline double beat_length(double tempo, float sr) { return (60.0 / tempo) * static_cast<double>(sr); }

}  // namespace

static t_class *metrogrid_class;

struct t_metrogrid {
    t_object x_obj;
    t_float x_f;            // main signal inlet
    double tempo_bpm;       // beats per minute
    double beat_samples;    // samples in one beat
    double *stream_samples; // per stream: period (samples)
    double *stream_beats;   // per stream: period (beats); the lasting description
    double *countdown;      // per stream: samples left until the next click, plus one
    int stream_count;       // streams and signal outlets, 1..256
    float sr;               // sample rate (Hz)
    short paused;           // non-zero: streams hold and write zeros
    short muted;            // non-zero: outputs are zeros and nothing is read
    t_inputcopy input_copy; // private copy of the input block
    short vector_size;      // block size of the last DSP start (samples), saturated at SHRT_MAX
};

static t_int *metrogrid_perform(t_int *w)
{
    t_metrogrid *x = reinterpret_cast<t_metrogrid *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    const int count = x->stream_count;
    t_sample **outs = reinterpret_cast<t_sample **>(w + 3);
    const int n = static_cast<int>(w[count + 3]);
    t_int *next = w + count + 4;

    if (x->muted || !inputcopy_fits(x->input_copy, n)) {
        for (int i = 0; i < count; ++i)
            std::memset(outs[i], 0, sizeof(t_sample) * static_cast<size_t>(n));
        return next;
    }
    const t_sample *copy = inputcopy_fill(x->input_copy, 0, in, n);
    bool clicked = false;
    for (int j = 0; j < n && !clicked; ++j)
        clicked = copy[j] != 0.0f;

    const bool paused = x->paused != 0;
    for (int i = 0; i < count; ++i) {
        t_sample *out = outs[i];
        double c = x->countdown[i];
        const double period = x->stream_samples[i];
        std::memset(out, 0, sizeof(t_sample) * static_cast<size_t>(n));
        if (paused) {
            if (clicked)
                c = 1.0;
        } else {
            auto click = [out](int j) { out[j] = 1.0f; };
            c = clicked ? countdown_run_synced(c, period, copy, n, click) : countdown_run(c, period, n, click);
        }
        x->countdown[i] = c;
    }
    return next;
}

static void metrogrid_rederive(t_metrogrid *x)
{
    x->beat_samples = beat_length(x->tempo_bpm, x->sr);
    for (int i = 0; i < x->stream_count; ++i)
        x->stream_samples[i] = x->stream_beats[i] * x->beat_samples;
}

static void metrogrid_dsp(t_metrogrid *x, t_signal **sp)
{
    // Without memory for the copy the perform routine writes zeros.
    const int n = sp[0]->s_n;
    if (inputcopy_reserve(x->input_copy, n))
        x->vector_size = metrogrid_short(n);
    else
        pd_error(x, "metrogrid~: no memory for blocks of %d samples", n);
    if (sp[0]->s_sr != x->sr) {
        // Every stream fires at the next sample, one sample early on its next interval.
        x->sr = sp[0]->s_sr;
        metrogrid_rederive(x);
        for (int i = 0; i < x->stream_count; ++i)
            x->countdown[i] = 0.0;
    }
    t_int args[max_streams + 3];
    args[0] = reinterpret_cast<t_int>(x);
    for (int i = 0; i <= x->stream_count; ++i)
        args[i + 1] = reinterpret_cast<t_int>(sp[i]->s_vec);
    args[x->stream_count + 2] = static_cast<t_int>(n);
    dsp_addv(metrogrid_perform, x->stream_count + 3, args);
}

static void metrogrid_mute(t_metrogrid *x, t_floatarg f) { x->muted = to_flag(f); }

static void metrogrid_tempo(t_metrogrid *x, t_floatarg f)
{
    if (f <= 0) {
        error("illegal tempo: %f", static_cast<double>(f));
        return;
    }
    const double ratio = x->tempo_bpm / static_cast<double>(f);
    x->tempo_bpm = f;
    metrogrid_rederive(x);
    for (int i = 0; i < x->stream_count; ++i)
        x->countdown[i] *= ratio;
}

static void metrogrid_beatinfo(t_metrogrid *x)
{
    post("tempo %.10f", x->tempo_bpm);
    post("samples in one beat: %.10f", x->beat_samples);
    for (int i = 0; i < x->stream_count; ++i)
        post("%d: relative duration %.10f, samples %.10f samples ratio to 1 beat: %.10f", i, x->stream_beats[i],
             x->stream_samples[i], x->beat_samples / x->stream_samples[i]);
}

// Checks a period message's argument count; on a mismatch reports and refuses.
static bool metrogrid_count_matches(t_metrogrid *x, int argc, int expected)
{
    if (argc == expected)
        return true;
    error("%s: arguments did not match metro count %d", "metrogrid~", x->stream_count);
    return false;
}

// Sets stream i's period, restarting it at the next sample processed.
static void metrogrid_set(t_metrogrid *x, int i, double beats, double samples)
{
    x->stream_beats[i] = beats;
    x->stream_samples[i] = samples;
    x->countdown[i] = 1.0;
}

static void metrogrid_beats(t_metrogrid *x, t_symbol *, int argc, t_atom *argv)
{
    if (!metrogrid_count_matches(x, argc, x->stream_count))
        return;
    for (int i = 0; i < x->stream_count; ++i) {
        double v = atom_getfloatarg(i, argc, argv);
        if (v == 0) {
            error("%s: zero divisor given for beat stream %d", "metrogrid~", i + 1);
            v = 1.0;
        }
        metrogrid_set(x, i, v, v * x->beat_samples);
    }
}

static void metrogrid_divbeats(t_metrogrid *x, t_symbol *, int argc, t_atom *argv)
{
    if (!metrogrid_count_matches(x, argc, x->stream_count))
        return;
    for (int i = 0; i < x->stream_count; ++i) {
        const double v = atom_getfloatarg(i, argc, argv);
        double beats = 1.0;
        if (v == 0)
            error("%s: zero divisor given for beat stream %d", "metrogrid~", i + 1);
        else
            beats = 1.0 / v;
        metrogrid_set(x, i, beats, beats * x->beat_samples);
    }
}

static void metrogrid_msbeats(t_metrogrid *x, t_symbol *, int argc, t_atom *argv)
{
    if (!metrogrid_count_matches(x, argc, x->stream_count))
        return;
    for (int i = 0; i < x->stream_count; ++i) {
        double v = atom_getfloatarg(i, argc, argv);
        if (v <= 0) {
            error("%s: illegal duration for beat stream %d", "metrogrid~", i + 1);
            v = 1000.0;
        }
        const double samples = static_cast<double>(x->sr) * 0.001 * v;
        metrogrid_set(x, i, samples / x->beat_samples, samples);
    }
}

static void metrogrid_sampbeats(t_metrogrid *x, t_symbol *, int argc, t_atom *argv)
{
    if (!metrogrid_count_matches(x, argc, x->stream_count))
        return;
    for (int i = 0; i < x->stream_count; ++i) {
        double v = atom_getfloatarg(i, argc, argv);
        if (v <= 0) {
            error("%s: illegal duration for beat stream %d", "metrogrid~", i + 1);
            v = x->sr;
        }
        metrogrid_set(x, i, v / x->beat_samples, v);
    }
}

// Pairs (numerator, denominator) of a whole note of four beats.
static void metrogrid_ratiobeats(t_metrogrid *x, t_symbol *, int argc, t_atom *argv)
{
    if (!metrogrid_count_matches(x, argc, 2 * x->stream_count))
        return;
    for (int i = 0; i < x->stream_count; ++i) {
        const double num = atom_getfloatarg(2 * i, argc, argv);
        double den = atom_getfloatarg(2 * i + 1, argc, argv);
        if (den == 0) {
            error("%s: zero divisor given for beat stream %d", "metrogrid~", i + 1);
            den = 1.0;
        }
        const double beats = 4.0 * num / den;
        metrogrid_set(x, i, beats, beats * x->beat_samples);
    }
}

static void metrogrid_pause(t_metrogrid *x, t_symbol *, int, t_atom *) { x->paused = 1; }

static void metrogrid_arm(t_metrogrid *x, t_symbol *, int, t_atom *)
{
    x->paused = 1;
    for (int i = 0; i < x->stream_count; ++i)
        x->countdown[i] = 1.0;
}

static void metrogrid_resume(t_metrogrid *x, t_symbol *, int, t_atom *) { x->paused = 0; }

static void *metrogrid_new(t_symbol *, int argc, t_atom *argv)
{
    if (argc < 2) {
        error("%s: there must be at least 1 beat stream", "metrogrid~");
        return nullptr;
    }
    if (argc > max_streams + 1) {
        error("%s: exceeded maximum of %d beat values", "metrogrid~", max_streams);
        return nullptr;
    }
    t_metrogrid *x = reinterpret_cast<t_metrogrid *>(pd_new(metrogrid_class));
    x->stream_count = argc - 1;
    for (int i = 0; i < x->stream_count; ++i)
        outlet_new(&x->x_obj, &s_signal);

    x->sr = sys_getsr();
    x->paused = 0;
    x->muted = 0;
    int block = sys_getblksize();
    if (block < 1)
        block = default_block;
    x->vector_size = metrogrid_short(block);
    inputcopy_init(x->input_copy, 1);
    const size_t streams = static_cast<size_t>(x->stream_count);
    x->stream_samples = alloc_zeroed<double>(streams);
    x->stream_beats = alloc_zeroed<double>(streams);
    x->countdown = alloc_zeroed<double>(streams);
    if (!x->stream_samples || !x->stream_beats || !x->countdown) {
        error("%s: no memory for %d beat streams", "metrogrid~", x->stream_count);
        pd_free(&x->x_obj.ob_pd);  // runs metrogrid_free
        return nullptr;
    }

    if (x->sr == 0) {
        x->sr = fallback_rate;
        post("sr autoset to 44100");
    }
    const double tempo = atom_getfloatarg(0, argc, argv);
    if (tempo <= 0) {
        x->tempo_bpm = default_tempo;
        post("tempo autoset to 120 BPM");
    } else {
        x->tempo_bpm = tempo;
    }
    x->beat_samples = beat_length(x->tempo_bpm, x->sr);
    for (int i = 0; i < x->stream_count; ++i) {
        const double d = atom_getfloatarg(i + 1, argc, argv);
        if (d == 0) {
            error("%s: zero divisor given for beat stream %d", "metrogrid~", i + 1);
            x->stream_beats[i] = 1.0;
        } else {
            x->stream_beats[i] = 1.0 / d;
        }
        x->stream_samples[i] = x->stream_beats[i] * x->beat_samples;
        x->countdown[i] = 1.0;
    }
    return x;
}

static void metrogrid_free(t_metrogrid *x)
{
    inputcopy_release(x->input_copy);
    const size_t streams = static_cast<size_t>(x->stream_count);
    free_block(x->stream_samples, streams);
    free_block(x->stream_beats, streams);
    free_block(x->countdown, streams);
}

VANTOREL_SETUP metrogrid_tilde_setup(void)
{
    metrogrid_class = class_new(gensym("metrogrid~"), constructor(metrogrid_new), method(metrogrid_free),
                                sizeof(t_metrogrid), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(metrogrid_class, t_metrogrid, x_f);
    class_addmethod(metrogrid_class, method(metrogrid_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(metrogrid_class, method(metrogrid_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(metrogrid_class, method(metrogrid_tempo), gensym("tempo"), A_FLOAT, 0);
    class_addmethod(metrogrid_class, method(metrogrid_beatinfo), gensym("beatinfo"), A_NULL);
    class_addmethod(metrogrid_class, method(metrogrid_beats), gensym("beats"), A_GIMME, 0);
    class_addmethod(metrogrid_class, method(metrogrid_divbeats), gensym("divbeats"), A_GIMME, 0);
    class_addmethod(metrogrid_class, method(metrogrid_msbeats), gensym("msbeats"), A_GIMME, 0);
    class_addmethod(metrogrid_class, method(metrogrid_sampbeats), gensym("sampbeats"), A_GIMME, 0);
    class_addmethod(metrogrid_class, method(metrogrid_ratiobeats), gensym("ratiobeats"), A_GIMME, 0);
    class_addmethod(metrogrid_class, method(metrogrid_pause), gensym("pause"), A_GIMME, 0);
    class_addmethod(metrogrid_class, method(metrogrid_arm), gensym("arm"), A_GIMME, 0);
    class_addmethod(metrogrid_class, method(metrogrid_resume), gensym("resume"), A_GIMME, 0);
    banner("metrogrid~");
}
