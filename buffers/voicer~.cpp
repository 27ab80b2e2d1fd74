// voicer~: plays one note at a time from a named host array. Arguments: the
// array's name and the taper (ms; 0 or below gives 5 ms). A list "skip
// duration increment amplitude" (ms, ms, frames per output sample, gain)
// starts a note from idle: it begins skip ms into the array, lasts duration ms
// of output, reads at the increment (backwards when negative) and is shaped by
// linear fades of the taper's length at both ends. Inlet: a signal inlet that
// is not read, and the note lists. Outlet: the note, read with linear
// interpolation. The array is attached again at each DSP start, in every
// block and on each list; a note ends as soon as its read index leaves the
// array (a resize shortens it under the note).
#include "arrayread.h"
#include "arrayref.h"
#include "host.h"

#include <cstring>

using namespace vantorel;

namespace {

// The array reference's reports.
constexpr arrayref_texts voicer_texts{"voicer~", "%s: %s: no such array", "%s: bad array for %s"};
constexpr float default_taper_s = 0.005f;  // the taper when the argument is 0 or below
constexpr int note_values = 4;             // skip, duration, increment, amplitude

}  // namespace

static t_class *voicer_class;

struct t_voicer {
    t_object x_obj;
    t_float x_f;              // main signal inlet (not read)
    t_symbol *name;           // the array played
    t_arrayref array;         // the array as the last attach found it
    float taper;              // fade length (s)
    int sr;                   // sample rate (Hz)
    float notes[note_values]; // skip (s), duration (s), increment, amplitude of the last list
    int active;               // 1 while a note sounds
    int taper_length;         // fade length (samples): taper * sr, truncated; may be 0
    float amplitude;          // gain of the sounding note
    int start;                // first frame of the note
    int length;               // frames the note covers (negative backwards)
    int end;                  // frame at which the note ends: start + length
    float increment;          // frames per output sample
    float phase;              // read position (frames)
    int read_index;           // integer part of the phase (frames)
    short verbose;            // 1: rejected lists are reported
    short mute;               // 1: zeros, the note holds where it stands
};

static int voicer_attach(t_voicer *x) { return arrayref_attach(x, x->array, x->name, voicer_texts); }

static t_int *voicer_perform_mono(t_int *w)
{
    t_voicer *x = reinterpret_cast<t_voicer *>(w[1]);
    t_sample *out = reinterpret_cast<t_sample *>(w[2]);
    const int n = static_cast<int>(w[3]);

    if (!voicer_attach(x)) {
        post("invalid buffer");
        std::memset(out, 0, sizeof(t_sample) * n);
        return w + 4;
    }
    if (!x->active || x->mute) {
        std::memset(out, 0, sizeof(t_sample) * n);
        return w + 4;
    }
    const t_word *s = x->array.samples;
    const int frames = x->array.frames;
    const float a = x->amplitude;
    const int taper = x->taper_length;
    const float t = static_cast<float>(taper);
    const float start = static_cast<float>(x->start);
    const float end = static_cast<float>(x->end);
    const float inc = x->increment;
    const int last = x->end;
    float phase = x->phase;
    int ip = x->read_index;

    for (int k = 0; k < n; ++k) {
        const bool inside = ip >= 0 && ip < frames;
        float gain;
        if (inside && inc > 0.0f && ip < last) {
            if (taper > 0 && phase < start + t)
                gain = (phase - start) * a / t;
            else if (taper > 0 && phase > end - t)
                gain = (end - phase) * a / t;
            else
                gain = a;
        } else if (inside && inc < 0.0f && ip > last) {
            if (taper > 0 && phase > start - t)
                gain = (start - phase) * a / t;
            else if (taper > 0 && phase < end + t)
                gain = (phase - end) * a / t;
            else
                gain = a;
        } else {
            x->active = 0;
            std::memset(out + k, 0, sizeof(t_sample) * (n - k));
            break;
        }
        out[k] = read_linear(s, frames, phase, true) * gain;
        ip = to_int(phase + inc);
        phase += inc;
    }
    x->read_index = ip;
    x->phase = phase;
    return w + 4;
}

static void voicer_dsp(t_voicer *x, t_signal **sp)
{
    voicer_attach(x);
    const int sr = to_int(sp[0]->s_sr);
    if (sr != x->sr) {
        x->sr = sr;
        x->taper_length = to_int(x->taper * static_cast<float>(sr));
    }
    dsp_add(voicer_perform_mono, 3, x, sp[1]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void voicer_notelist(t_voicer *x, t_symbol *, int argc, t_atom *argv)
{
    if (x->active) {
        if (x->verbose)
            error("object still playing - cannot add note!");
        return;
    }
    if (!voicer_attach(x)) {
        post("%s: no valid buffer yet", "voicer~");
        return;
    }
    if (argc != note_values && x->verbose) {
        post("improper note data");
        post("notelist parameters: skiptime, duration, increment, amplitude");
    }
    x->notes[0] = atom_getfloatarg(0, argc, argv) * 0.001f;
    x->notes[1] = atom_getfloatarg(1, argc, argv) * 0.001f;
    x->notes[2] = atom_getfloatarg(2, argc, argv);
    x->notes[3] = atom_getfloatarg(3, argc, argv);
    const float rate = static_cast<float>(x->sr);
    x->start = to_int(x->notes[0] * rate);
    x->phase = static_cast<float>(x->start);
    x->read_index = x->start;
    x->increment = x->notes[2];
    x->amplitude = x->notes[3];
    if (x->increment == 0.0f) {
        if (x->verbose)
            post("zero increment!");
        return;
    }
    x->length = to_int(rate * x->increment * x->notes[1]);
    // In 64 bits: a saturated length added to a start must not wrap.
    const long long end = static_cast<long long>(x->start) + x->length;
    const int frames = x->array.frames;
    if (x->start < 0 || x->start >= frames) {
        if (x->verbose)
            post("%s: bad start time", "voicer~");
        return;
    }
    if (end < 0 || end >= frames) {
        if (x->verbose)
            post("%s: bad end time", "voicer~");
        return;
    }
    x->end = static_cast<int>(end);
    x->active = 1;
}

static void voicer_verbose(t_voicer *x, t_floatarg f) { x->verbose = to_flag(f); }

static void voicer_mute(t_voicer *x, t_floatarg f) { x->mute = to_flag(f); }

static void voicer_taper(t_voicer *x, t_floatarg f)
{
    if (!(f > 0.0f))
        return;
    x->taper = f * 0.001f;
    x->taper_length = to_int(x->taper * static_cast<float>(x->sr));
}

static void *voicer_new(t_symbol *name, t_floatarg taper_ms)
{
    t_voicer *x = reinterpret_cast<t_voicer *>(pd_new(voicer_class));
    x->name = name;
    arrayref_init(x->array, name);
    outlet_new(&x->x_obj, &s_signal);
    x->sr = to_int(sys_getsr());
    if (x->sr == 0) {
        error("zero sampling rate - set to 44100");
        x->sr = 44100;
    }
    x->taper = taper_ms * 0.001f;
    if (!(x->taper > 0.0f))
        x->taper = default_taper_s;
    x->taper_length = to_int(x->taper * static_cast<float>(x->sr));
    return x;
}

static void voicer_dsp_free(t_voicer *x) { arrayref_forget(x->array); }

VANTOREL_SETUP voicer_tilde_setup(void)
{
    voicer_class = class_new(gensym("voicer~"), constructor(voicer_new), method(voicer_dsp_free),
                             sizeof(t_voicer), 0, A_SYMBOL, A_FLOAT, 0);
    CLASS_MAINSIGNALIN(voicer_class, t_voicer, x_f);
    class_addmethod(voicer_class, method(voicer_dsp), gensym("dsp"), A_CANT, 0);
    class_addlist(voicer_class, method(voicer_notelist));
    class_addmethod(voicer_class, method(voicer_verbose), gensym("verbose"), A_FLOAT, 0);
    class_addmethod(voicer_class, method(voicer_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(voicer_class, method(voicer_taper), gensym("taper"), A_FLOAT, 0);
    banner("voicer~");
}
