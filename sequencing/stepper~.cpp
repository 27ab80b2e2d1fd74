// stepper~: a step sequencer with an envelope per step. It holds up to 1024
// values (313 511 71 at creation) and steps through them forward, backward or
// at random, on its own clock (a step of 60 / (divisions x tempo) seconds,
// truncated to whole samples, no fraction carried) or on clicks at its inlet.
// Arguments: tempo (BPM; not above 0 gives 120), divisions per beat (below 1
// gives 2), level (the envelope outlet's constant while the ADSR is off; not
// above 0 gives 0.5). Inlet: clicks that advance the sequence with the click
// clock (read only then). Outlets: the step's value held for the whole step,
// a linear ADSR envelope that restarts at every step, and a bang after the
// block in which the sequence wrapped (own clock) or a step played the first
// value (click clock). The clock choice takes effect at the next DSP start.
#include "deferred.h"
#include "host.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace vantorel;

namespace {

constexpr int max_values = 1024;          // values in the list; a longer list keeps its first 1024
constexpr float default_tempo = 120.0f;   // BPM
constexpr int default_divisions = 2;      // steps per beat
constexpr float default_level = 0.5f;     // envelope outlet while the ADSR is off
constexpr int own_clock = 1;              // `method`: steps of step_samples
constexpr int click_clock = 2;            // `method`: a step at every non-zero input sample

inline void fill(t_sample *out, int count, t_sample value)
{
    for (int k = 0; k < count; ++k)
        out[k] = value;
}

// out[k] = value(k) for k < count, eight at a time where it can (the fixed
// inner count lets the compiler use vector instructions at -O2).
template <class Value>
inline void ramp(t_sample *out, int count, Value value)
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
        for (int i = 0; i < 8; ++i)
            out[k + i] = value(k + i);
    for (; k < count; ++k)
        out[k] = value(k);
}

inline int shorter(long long a, int b) { return a < b ? static_cast<int>(a) : b; }

}  // namespace

static t_class *stepper_class;

struct t_stepper {
    t_object x_obj;
    t_float x_f;                     // main signal inlet: clicks (click clock only)
    float step_values[max_values];   // the value list
    int value_count;                 // values in use, 1..max_values
    int seqpt;                       // index of the current step's value
    short wrap_counter;              // steps taken modulo value_count (own clock)
    float tempo_bpm;                 // beats per minute; negative tempos are kept
    int divisions;                   // steps per beat, at least 1
    int step_samples;                // samples per step (negative or 0: every sample is a step)
    int step_phase;                  // samples since the current step began, at most INT_MAX
    float current_value;             // value of the current step
    t_deferred wrap;                 // the bang outlet on its zero-delay clock; its tick resets seqpt
    float level;                     // envelope while the ADSR is off
    short retro_on;                  // non-zero: step backwards
    int randstate;                   // non-zero: step at random
    float attack_seconds;            // s
    float decay_seconds;             // s
    float release_seconds;           // s
    int attack_samples;              // samples
    int decay_samples;               // samples
    int release_samples;             // samples
    long long decay_end;             // attack + decay (samples), in 64 bits
    long long release_start;         // phase at which the release begins: step - release (samples), in 64 bits
    float sustain_level;             // level between decay and release (not clamped)
    short adsr_on;                   // 0: the envelope outlet carries `level`
    short bang_on;                   // non-zero: send the wrap bang
    short muted;                     // non-zero: both outlets zero, the sequence and phase hold
    int rval;                        // last random draw
    int method;                      // own_clock or click_clock, chosen at the DSP start
    float sr;                        // sample rate (Hz)
};

// Step lengths from the tempo, divisions, envelope seconds and rate; every
// length saturates (a tempo of 1e-9 gives INT_MAX samples, not an undefined cast).
static void stepper_derive(t_stepper *x)
{
    const float step_seconds = static_cast<float>(60.0 / (static_cast<double>(x->divisions) * x->tempo_bpm));
    x->step_samples = to_int(step_seconds * x->sr);
    x->attack_samples = to_int(x->attack_seconds * x->sr);
    x->decay_samples = to_int(x->decay_seconds * x->sr);
    x->release_samples = to_int(x->sr * x->release_seconds);
    x->decay_end = static_cast<long long>(x->attack_samples) + x->decay_samples;
    x->release_start = static_cast<long long>(x->step_samples) - x->release_samples;
}

// Moves seqpt to the next step (random, backward or forward) and takes its value.
static void stepper_choose(t_stepper *x)
{
    const int count = x->value_count;
    if (x->randstate) {
        const int r = std::rand() % 32768;
        x->rval = to_int(static_cast<float>(r) / 32768.0f * static_cast<float>(count));
        x->seqpt = x->rval % count;
    } else if (x->retro_on) {
        const int back = (x->seqpt - 1) % count;
        x->seqpt = back < 0 ? count - 1 : back;
    } else {
        x->seqpt = (x->seqpt + 1) % count;
    }
    x->current_value = x->step_values[x->seqpt];
}

// Writes the envelope for `count` samples whose phases run from p (the last
// at most INT_MAX). Each sample gets the first matching rule:
// ADSR off: level; attack: rising from 0; decay: from 1 to the sustain level;
// sustain; release: falling to 0 at the step's end; past the step: 0. A
// segment's reciprocal is taken only inside it, where its length is positive.
static void stepper_envelope(const t_stepper *x, t_sample *out, long long p, int count)
{
    if (!x->adsr_on) {
        fill(out, count, x->level);
        return;
    }
    const float sustain = x->sustain_level;
    int k = 0;
    while (k < count) {
        const long long q = p + k;
        const int left = count - k;
        t_sample *o = out + k;
        int run;
        if (q < x->attack_samples) {
            run = shorter(x->attack_samples - q, left);
            const float step = 1.0f / static_cast<float>(x->attack_samples);
            const int from = static_cast<int>(q);  // q < attack_samples: in the int range
            ramp(o, run, [=](int i) { return static_cast<float>(from + i) * step; });
        } else if (q < x->decay_end) {
            run = shorter(x->decay_end - q, left);
            const float step = 1.0f / static_cast<float>(x->decay_samples);
            const int from = static_cast<int>(q - x->attack_samples);  // 0 <= from < decay_samples
            ramp(o, run, [=](int i) {
                const float f = static_cast<float>(from + i) * step;
                return static_cast<float>(1.0 - f + static_cast<double>(sustain * f));
            });
        } else if (q < x->release_start) {
            run = shorter(x->release_start - q, left);
            fill(o, run, sustain);
        } else if (q < x->step_samples) {
            run = shorter(x->step_samples - q, left);
            const float step = (1.0f / static_cast<float>(x->release_samples)) * sustain;
            const int to_end = static_cast<int>(x->step_samples - q);  // 0 < to_end <= step_samples
            ramp(o, run, [=](int i) { return static_cast<float>(to_end - i) * step; });
        } else {
            run = left;
            fill(o, run, 0.0f);
        }
        k += run;
    }
}

// While muted both outlets carry zeros; the sequence and the phase hold.
static void stepper_silence(t_sample *value, t_sample *envelope, int n)
{
    std::memset(value, 0, sizeof(t_sample) * static_cast<size_t>(n));
    std::memset(envelope, 0, sizeof(t_sample) * static_cast<size_t>(n));
}

// Own clock: a step begins whenever the phase reaches step_samples; the inlet is not read.
static t_int *stepper_perform(t_int *w)
{
    t_stepper *x = reinterpret_cast<t_stepper *>(w[1]);
    t_sample *value = reinterpret_cast<t_sample *>(w[3]);
    t_sample *envelope = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);
    if (x->muted) {
        stepper_silence(value, envelope, n);
        return w + 6;
    }
    const int step = x->step_samples;
    int phase = x->step_phase;
    int i = 0;
    while (i < n) {
        if (phase >= step) {
            x->wrap_counter = static_cast<short>((x->wrap_counter + 1) % x->value_count);
            stepper_choose(x);
            if (x->wrap_counter == 0 && x->bang_on)
                deferred_arm(x->wrap);
            phase = 0;
        }
        // The step's samples in this block: up to its end, at least this one.
        const long long left = static_cast<long long>(step) - phase;
        const int run = left < 1 ? 1 : shorter(left, n - i);
        fill(value + i, run, x->current_value);
        stepper_envelope(x, envelope + i, phase, run);
        phase += run;
        i += run;
    }
    x->step_phase = phase;
    return w + 6;
}

// Click clock: a step begins at every non-zero input sample. Each click is read
// before either outlet sample of its index is written (the host may hand an
// outlet the inlet's memory), so any block size works without a copy.
static t_int *stepper_perform_clickin(t_int *w)
{
    t_stepper *x = reinterpret_cast<t_stepper *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    t_sample *value = reinterpret_cast<t_sample *>(w[3]);
    t_sample *envelope = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);
    if (x->muted) {
        stepper_silence(value, envelope, n);
        return w + 6;
    }
    int phase = x->step_phase;
    int i = 0;
    while (i < n) {
        if (in[i] != 0.0f) {
            stepper_choose(x);
            if (x->seqpt == 0 && x->bang_on)
                deferred_arm(x->wrap);
            phase = 0;
        }
        int j = i + 1;
        while (j < n && in[j] == 0.0f)
            ++j;
        const int run = j - i;
        fill(value + i, run, x->current_value);
        // Without clicks the phase stops at INT_MAX, the envelope with it.
        const int rising = shorter(static_cast<long long>(INT_MAX) - phase + 1, run);
        stepper_envelope(x, envelope + i, phase, rising);
        if (rising < run)
            stepper_envelope(x, envelope + i + rising, INT_MAX, run - rising);
        phase = shorter(static_cast<long long>(phase) + run, INT_MAX);
        i = j;
    }
    x->step_phase = phase;
    return w + 6;
}

static void stepper_dsp(t_stepper *x, t_signal **sp)
{
    const int n = sp[0]->s_n;
    if (sp[0]->s_sr == 0) {
        dsp_add_zero(sp[1]->s_vec, n);
        dsp_add_zero(sp[2]->s_vec, n);
        return;
    }
    if (sp[0]->s_sr != x->sr) {
        // A new step begins at the next sample, with the new lengths; until a
        // click comes, the click clock's envelope is past its step (a negative
        // step length gives a phase past every segment, not a negative phase).
        x->sr = sp[0]->s_sr;
        stepper_derive(x);
        x->step_phase = x->step_samples < 0 ? INT_MAX : x->step_samples;
        x->current_value = x->step_values[0];
    }
    dsp_add(x->method == click_clock ? stepper_perform_clickin : stepper_perform, 5, x, sp[0]->s_vec,
            sp[1]->s_vec, sp[2]->s_vec, static_cast<t_int>(n));
}

// Run by the wrap clock's tick just before the bang: the sequence starts over.
static void stepper_tick(void *owner)
{
    t_stepper *x = static_cast<t_stepper *>(owner);
    if (x->seqpt != 0)
        x->seqpt = 0;
}

static void stepper_mute(t_stepper *x, t_floatarg f) { x->muted = to_flag(f); }

// The current step restarts at once with the first value; wrap_counter goes on.
static void stepper_list(t_stepper *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc < 1)
        return;
    const int count = argc < max_values ? argc : max_values;
    for (int i = 0; i < count; ++i)
        x->step_values[i] = atom_getfloatarg(i, argc, argv);
    x->value_count = count;
    x->seqpt = 0;
    x->step_phase = 0;
    x->current_value = x->step_values[0];
}

// attack ms, decay ms, release ms, sustain level.
static void stepper_adsr(t_stepper *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc != 4) {
        error("stepper~: bad arguments for adsr");
        return;
    }
    x->attack_seconds = static_cast<float>(atom_getfloatarg(0, argc, argv) * 0.001);
    x->decay_seconds = static_cast<float>(atom_getfloatarg(1, argc, argv) * 0.001);
    x->release_seconds = static_cast<float>(atom_getfloatarg(2, argc, argv) * 0.001);
    x->sustain_level = atom_getfloatarg(3, argc, argv);
    stepper_derive(x);
}

static void stepper_adsrgate(t_stepper *x, t_symbol *, int argc, t_atom *argv)
{
    x->adsr_on = to_flag(atom_getfloatarg(0, argc, argv));
}

static void stepper_banggate(t_stepper *x, t_symbol *, int argc, t_atom *argv)
{
    x->bang_on = to_flag(atom_getfloatarg(0, argc, argv));
}

// The phase and the current step are kept: a step already longer than the new one ends at the next sample.
static void stepper_tempo(t_stepper *x, t_symbol *, int argc, t_atom *argv)
{
    const float t = atom_getfloatarg(0, argc, argv);
    x->tempo_bpm = t == 0 ? default_tempo : t;
    stepper_derive(x);
}

static void stepper_retro(t_stepper *x, t_symbol *, int argc, t_atom *argv)
{
    x->retro_on = to_flag(atom_getfloatarg(0, argc, argv));
}

static void stepper_rand(t_stepper *x, t_symbol *, int argc, t_atom *argv)
{
    x->randstate = to_int(atom_getfloatarg(0, argc, argv));
}

static void stepper_report(t_stepper *x)
{
    post("randstate: %d", x->randstate);
    post("rval: %d", x->rval);
    post("seqpt: %d", x->seqpt);
    post("manual rnd pos: %d", x->rval % x->value_count);
    for (int i = 0; i < x->value_count; ++i)
        post("%f", static_cast<double>(x->step_values[i]));
}

// The next forward step plays the first value.
static void stepper_gozero(t_stepper *x)
{
    if (x->value_count > 0)
        x->seqpt = x->value_count - 1;
}

static void stepper_internal_clock(t_stepper *x, t_floatarg f) { x->method = to_flag(f) ? own_clock : click_clock; }

static void stepper_external_clock(t_stepper *x, t_floatarg f)
{
    x->method = to_flag(f) ? click_clock : own_clock;
    post("method is %d", x->method);
}

static void *stepper_new(t_symbol *, int argc, t_atom *argv)
{
    t_stepper *x = reinterpret_cast<t_stepper *>(pd_new(stepper_class));
    outlet_new(&x->x_obj, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    if (!deferred_init(x->wrap, outlet_new(&x->x_obj, &s_bang), deferred_bang, stepper_tick, x)) {
        error("stepper~: no memory for its clock");
        pd_free(&x->x_obj.ob_pd);  // runs stepper_free
        return nullptr;
    }
    std::srand(static_cast<unsigned>(std::clock()));

    const float tempo = atom_getfloatarg(0, argc, argv);
    x->tempo_bpm = tempo > 0 ? tempo : default_tempo;
    const int divisions = to_int(atom_getfloatarg(1, argc, argv));
    x->divisions = divisions < 1 ? default_divisions : divisions;
    const float level = atom_getfloatarg(2, argc, argv);
    x->level = level > 0 ? level : default_level;
    x->sr = creation_rate();

    x->step_values[0] = 313.0f;
    x->step_values[1] = 511.0f;
    x->step_values[2] = 71.0f;
    x->value_count = 3;
    x->seqpt = 0;
    x->wrap_counter = 0;
    x->retro_on = 0;
    x->randstate = 0;
    x->attack_seconds = 0.005f;
    x->decay_seconds = 0.01f;
    x->release_seconds = 0.2f;
    x->sustain_level = 0.707f;
    x->adsr_on = 1;
    x->bang_on = 0;
    x->muted = 0;
    x->rval = 0;
    x->method = own_clock;
    stepper_derive(x);
    // The first sample begins a step: the forward order opens with the second value.
    x->step_phase = x->step_samples;
    x->current_value = x->step_values[0];
    return x;
}

static void stepper_free(t_stepper *x) { deferred_free(x->wrap); }

VANTOREL_SETUP stepper_tilde_setup(void)
{
    stepper_class = class_new(gensym("stepper~"), constructor(stepper_new), method(stepper_free),
                              sizeof(t_stepper), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(stepper_class, t_stepper, x_f);
    class_addmethod(stepper_class, method(stepper_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(stepper_class, method(stepper_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(stepper_class, method(stepper_list), gensym("list"), A_GIMME, 0);
    class_addmethod(stepper_class, method(stepper_adsr), gensym("adsr"), A_GIMME, 0);
    class_addmethod(stepper_class, method(stepper_adsrgate), gensym("adsrgate"), A_GIMME, 0);
    class_addmethod(stepper_class, method(stepper_banggate), gensym("banggate"), A_GIMME, 0);
    class_addmethod(stepper_class, method(stepper_tempo), gensym("tempo"), A_GIMME, 0);
    class_addmethod(stepper_class, method(stepper_retro), gensym("retro"), A_GIMME, 0);
    class_addmethod(stepper_class, method(stepper_rand), gensym("rand"), A_GIMME, 0);
    class_addmethod(stepper_class, method(stepper_report), gensym("report"), A_NULL);
    class_addmethod(stepper_class, method(stepper_gozero), gensym("gozero"), A_NULL);
    class_addmethod(stepper_class, method(stepper_internal_clock), gensym("internal_clock"), A_FLOAT, 0);
    class_addmethod(stepper_class, method(stepper_external_clock), gensym("external_clock"), A_FLOAT, 0);
    banner("stepper~");
}
