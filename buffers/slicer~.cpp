// slicer~: loops random segments of a named host array. Free, it plays one
// random segment (start, length, increment, direction) once and then draws the
// next; locked, it repeats the current segment, perturbing its length, start
// and increment at every repeat when asked. Every pass is tapered linearly at
// both ends; 1024 slots store loops for recall, and a recall or a forced change
// first ramps the sound down over five samples. Argument: array name. No signal
// input; one signal outlet. The array is attached at each DSP start (the host
// rebuilds the DSP chain when a used array is resized or deleted).
#include "arrayref.h"
#include "host.h"
#include "loops.h"
#include "loopslots.h"
#include "random.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace vantorel;

namespace {

// The array reference's reports.
constexpr arrayref_texts slicer_texts{nullptr, "slicer~: %s: no such array", "%s: bad template for slicer~"};

constexpr float rand_scale = 1.0f / 32767.0f;  // single-precision 1/32767
constexpr float default_taper_time = 0.0001f;  // s
constexpr int min_taper = 2;                   // samples
constexpr int default_ramp = 5;                // samples of a recall or force ramp
constexpr float shortest_minseg = 0.03f;       // s
constexpr float longest_maxseg = 120.0f;       // s
constexpr float largest_max_incr = 4.0f;

// A read-index report found by the perform routine, printed by the clock after the tick.
enum t_slicer_report : short { report_none, report_free, report_locked };

}  // namespace

static t_class *slicer_class;

struct t_slicer {
    t_object x_obj;
    t_float x_f;               // main inlet (no signal is read)
    float increment;           // frames per output sample (negative: backwards)
    double position;           // read position (frames)
    float buffer_seconds;      // array frames / sr at the last change of the array (s)
    float minseg, maxseg;      // segment duration range (s)
    float min_incr, max_incr;  // increment range
    int span;                  // frames covered by the loop
    int samps2go;              // output samples left in the pass
    int start;                 // first frame of the loop
    int taper;                 // taper length (samples, at least 2)
    int minseg_samples;        // bounds of the length perturbation (samples)
    int maxseg_samples;
    float sr;                  // sample rate (Hz)
    int locked;                // 1: repeat the current loop
    int force;                 // 1: a forced change is pending
    int frames_seen;           // array frames seen by the last block
    short mute;                // 1: zeros, nothing moves
    short hosed;               // 1 while no usable array is attached
    t_loopslot *slots;         // loop_slot_count stored loops
    short first_block;         // 1: draw a loop at the next block
    short fixed;               // 1: new loops take fixed_value as increment
    float fixed_value;         // fixed increment
    float retro_odds;          // chance that a new loop runs backwards (0..1)
    float gain;                // taper gain of the last sample; a ramp's starting level
    int tloopsamps;            // length of one pass (output samples)
    float taper_time;          // taper used on a change of sample rate (s)
    int ramp_length;           // samples of a recall or force ramp
    int ramp_count;            // ramp samples left
    short recall;              // 1: a recall ramp is running
    float jitter, rdur, rinc;  // perturbation amounts (0..1)
    short increment_adjust;    // 1: a changed increment rescales the pass length
    short adjust_inverse;      // 1: ... by multiplying instead of dividing
    t_arrayref array;          // the sound array, named by the creation argument
    t_symbol *name;            // the array's name
    t_clock *report_clock;     // prints a read-index report after the tick
    short report;              // t_slicer_report pending, the first of its tick
    int report_index;          // the index that lay outside the array
    int report_samps2go;       // samps2go, tloopsamps and increment when it was found
    int report_tloopsamps;
    float report_increment;
};

// One coin: (rand() modulo 32767) / 32767 in single precision.
static float slicer_coin() { return static_cast<float>(std::rand() % 32767) * rand_scale; }

// The array's sample at frame k, 0 outside [0, frames) (NaN positions included).
static float slicer_sample(const t_slicer *x, double p)
{
    if (!(p >= 0.0 && p < static_cast<double>(x->array.frames)))
        return 0.0f;
    return x->array.samples[static_cast<int>(p)].w_float;
}

static bool slicer_outside(const t_slicer *x, double p)
{
    return !(p >= 0.0 && p < static_cast<double>(x->array.frames));
}

// Notes the first read-index report of the tick; the clock prints it.
static void slicer_note_report(t_slicer *x, t_slicer_report kind, double p)
{
    if (x->report != report_none)
        return;
    x->report = kind;
    x->report_index = to_int(p);
    x->report_samps2go = x->samps2go;
    x->report_tloopsamps = x->tloopsamps;
    x->report_increment = x->increment;
    clock_delay(x->report_clock, 0);
}

static void slicer_tick(t_slicer *x)
{
    if (x->report == report_free) {
        error("force loop: bindex %d is out of range", x->report_index);
        post("frames:%d start:%d, samps2go:%d, tloopsamps:%d, increment:%f", x->frames_seen, x->report_index,
             x->report_samps2go, x->report_tloopsamps, x->report_increment);
    } else if (x->report == report_locked) {
        error("lock_loop: bindex %d is out of range", x->report_index);
    }
    x->report = report_none;
}

// A new random loop, in its order of draws: increment, duration, start, direction.
static void slicer_randloop(t_slicer *x)
{
    const int frames = x->frames_seen;
    float i = x->fixed ? x->fixed_value : boundrand(x->min_incr, x->max_incr);
    const float d = boundrand(x->minseg, x->maxseg);
    const int n = to_int(x->sr * d);
    int s = to_int(x->sr * d * i);
    if (s < frames) {
        const int r = std::rand() % 32767;
        const int a = to_int(x->sr * rand_scale * (x->buffer_seconds - d) * static_cast<float>(r));
        x->start = static_cast<long long>(a) + s < frames ? a : frames - s;
    } else {
        s = frames - 1;
        x->start = 0;
    }
    if (slicer_coin() < x->retro_odds) {
        x->start = to_int(static_cast<double>(x->start) - 1.0 + s);
        i = -i;
    }
    // A duration longer than the array draws a start before its first frame.
    if (x->start < 0)
        x->start = 0;
    x->increment = i;
    x->span = s;
    x->samps2go = x->tloopsamps = n;
    x->position = x->start;
}

// The increment perturbation: a random factor up to 1 + rinc, or its inverse,
// kept within the increment range; the pass length follows with increment_adjust.
static void slicer_rincme(t_slicer *x)
{
    const int a = std::rand();
    const int b = std::rand();
    float g = 1.0f + static_cast<float>(a % 32767) * x->rinc * rand_scale;
    if (static_cast<float>(b % 32767) > 16383.5f)
        g = 1.0f / g;
    float next = x->increment * g;
    const float magnitude = std::fabs(x->increment);
    if (std::fabs(next) < x->min_incr) {
        g = x->min_incr / magnitude;
        next = x->increment * g;
    } else if (std::fabs(next) > x->max_incr) {
        g = x->max_incr / magnitude;
        next = x->increment * g;
    }
    double n = x->tloopsamps;
    if (x->increment_adjust)
        n = std::trunc(n / g);
    if (x->increment > 0.0f) {
        if (x->start + n >= x->frames_seen)
            n = static_cast<double>(x->frames_seen) - 1.0 - x->start;
    } else if (x->start - n < 0.0) {
        n = static_cast<double>(x->start) + 1.0;
    }
    x->tloopsamps = to_int(n);
    x->increment = next;
}

// The perturbations of a locked repeat, each only when its amount is not 0, in this order.
static void slicer_perturb(t_slicer *x)
{
    if (x->rdur != 0.0f) {
        const float w = slicer_coin();
        float len = (1.0f + x->rdur * (2.0f * w - 1.0f)) * static_cast<float>(x->tloopsamps);
        len = std::fmin(static_cast<float>(x->maxseg_samples), len);
        len = std::fmax(static_cast<float>(x->minseg_samples), len);
        x->tloopsamps = to_int(len);
    }
    if (x->jitter != 0.0f) {
        const float w = slicer_coin();
        const float v = (1.0f + x->jitter * (2.0f * w - 1.0f)) * static_cast<float>(x->start);
        if (v < 0.0f)
            x->start = 0;
        else if (static_cast<double>(x->tloopsamps) + v >= x->frames_seen) {
            const long long back = static_cast<long long>(x->frames_seen) - x->tloopsamps;
            if (back >= 0)
                x->start = static_cast<int>(back);
        } else
            x->start = to_int(v);
    }
    // A zero increment has no factor to take (bound / 0 would make the position NaN).
    if (x->rinc != 0.0f && x->increment != 0.0f)
        slicer_rincme(x);
}

// One sample of a recall or force ramp: the last gain faded out over ramp_length samples.
static float slicer_ramp_sample(t_slicer *x)
{
    --x->ramp_count;
    const float y = slicer_sample(x, x->position) *
                    (static_cast<float>(x->ramp_count) / static_cast<float>(x->ramp_length)) * x->gain;
    x->position += x->increment;
    return y;
}

// One step of the pass countdown; a count at or below 0 (a pass of 0 samples
// or fewer) stays at 0, where both forms end the pass.
static int slicer_count_down(t_slicer *x)
{
    x->samps2go = x->samps2go > 0 ? x->samps2go - 1 : 0;
    return x->samps2go;
}

static float slicer_free_sample(t_slicer *x)
{
    if (slicer_outside(x, x->position)) {
        slicer_note_report(x, report_free, x->position);
        slicer_randloop(x);
    }
    x->gain = taper_gain(x->tloopsamps, x->taper, x->samps2go);
    const float y = slicer_sample(x, x->position) * x->gain;
    x->position += x->increment;
    // A pass of 0 samples or fewer ends at once.
    if (slicer_count_down(x) <= 0)
        slicer_randloop(x);
    return y;
}

static float slicer_locked_sample(t_slicer *x)
{
    const int frames = x->array.frames;
    if (slicer_outside(x, x->position)) {
        slicer_note_report(x, report_locked, x->position);
        x->position = frames / 2;
    }
    if (slicer_count_down(x) > 0) {
        const double p = x->position;
        const double k = std::floor(p);
        const float f = static_cast<float>(p - k);
        const float a = slicer_sample(x, k);
        const float b = slicer_sample(x, k + 1.0);
        x->gain = taper_gain(x->tloopsamps, x->taper, x->samps2go);
        x->position = p + x->increment;
        return (a * (1.0f - f) + b * f) * x->gain;
    }
    slicer_perturb(x);
    x->samps2go = x->tloopsamps;
    x->position = x->start;
    x->gain = taper_gain(x->tloopsamps, x->taper, x->samps2go);
    return slicer_sample(x, x->position) * x->gain;
}

// The locked samples of a pass that stay well inside the pass and the array,
// up to `count`: the same reads, gains and steps as slicer_locked_sample, but
// with the tests for the array's ends and the pass's end made once for the
// whole stretch. Returns the samples written (0 when the stretch touches an
// end, which the per-sample form then handles).
static int slicer_locked_run(t_slicer *x, t_sample *out, int count)
{
    const long long left = static_cast<long long>(x->samps2go) - 1;  // samples whose countdown stays above 0
    const int m = static_cast<int>(left < count ? left : count);
    if (m < 1)
        return 0;
    const double p0 = x->position;
    const double inc = x->increment;
    const double last = p0 + inc * (m - 1);
    const double margin = std::fabs(inc) + 1.0;
    const double top = static_cast<double>(x->array.frames) - 1.0;
    if (!(p0 >= margin && last >= margin && p0 + margin < top && last + margin < top))
        return 0;
    const t_word *samples = x->array.samples;
    const int length = x->tloopsamps;
    const int taper = x->taper;
    int c = x->samps2go;
    double p = p0;
    float g = x->gain;
    for (int t = 0; t < m; ++t) {
        --c;
        const int k = static_cast<int>(p);  // p > 0: truncation is the floor
        const float f = static_cast<float>(p - k);
        const float a = samples[k].w_float;
        const float b = samples[k + 1].w_float;
        g = taper_gain(length, taper, c);
        out[t] = (a * (1.0f - f) + b * f) * g;
        p += inc;
    }
    x->samps2go = c;
    x->position = p;
    x->gain = g;
    return m;
}

static t_int *slicer_pd_perform(t_int *w)
{
    t_slicer *x = reinterpret_cast<t_slicer *>(w[1]);
    t_sample *out = reinterpret_cast<t_sample *>(w[2]);
    const int n = static_cast<int>(w[3]);

    if (x->mute) {
        std::memset(out, 0, sizeof(t_sample) * n);
        return w + 4;
    }
    if (x->array.frames < 1)
        x->hosed = 1;
    if (x->hosed) {
        std::memset(out, 0, sizeof(t_sample) * n);
        return w + 4;
    }
    if (x->array.frames != x->frames_seen) {
        x->frames_seen = x->array.frames;
        x->buffer_seconds = static_cast<float>(x->frames_seen) / x->sr;
        slicer_randloop(x);
    } else if (x->first_block) {
        slicer_randloop(x);
    }

    for (int j = 0; j < n; ++j) {
        if (x->recall) {
            out[j] = slicer_ramp_sample(x);
            if (x->ramp_count <= 0) {
                x->position = x->start;
                x->recall = 0;
            }
        } else if (x->force && !x->locked) {
            x->force = 0;
            out[j] = slicer_free_sample(x);
        } else if (x->force) {
            if (slicer_outside(x, x->position))
                x->position = x->array.frames / 2;
            if (x->samps2go < x->ramp_length) {
                out[j] = slicer_ramp_sample(x);
                if (x->ramp_count <= 0) {
                    slicer_randloop(x);
                    x->force = 0;
                }
            } else {
                slicer_randloop(x);
                x->force = 0;
                out[j] = slicer_locked_sample(x);
            }
        } else if (x->locked) {
            const int run = slicer_locked_run(x, out + j, n - j);
            if (run > 0) {
                j += run - 1;
                continue;
            }
            out[j] = slicer_locked_sample(x);
        } else {
            out[j] = slicer_free_sample(x);
        }
    }
    if (x->maxseg > x->buffer_seconds)
        x->maxseg = x->buffer_seconds;
    x->first_block = 0;
    return w + 4;
}

static void slicer_dsp(t_slicer *x, t_signal **sp)
{
    x->hosed = arrayref_attach(x, x->array, x->name, slicer_texts) ? 0 : 1;
    const float sr = sp[0]->s_sr;
    if (sr > 0.0f && sr != x->sr) {
        x->sr = sr;
        const int t = to_int(x->sr * x->taper_time);
        x->taper = t < min_taper ? min_taper : t;
    }
    dsp_add(slicer_pd_perform, 3, x, sp[0]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void slicer_mute(t_slicer *x, t_floatarg f) { x->mute = to_flag(f); }

static void slicer_taper(t_slicer *x, t_floatarg ms)
{
    const float t = ms * 0.001f;
    if (t > 0.0f)
        x->taper = to_int(t * x->sr);
    if (x->taper < min_taper)
        x->taper = min_taper;
}

static void slicer_fixed_increment(t_slicer *x, t_floatarg f)
{
    x->fixed_value = f;
    x->fixed = f != 0.0f ? 1 : 0;
    if (!x->locked || f == 0.0f)
        return;
    const float magnitude = std::fabs(f);
    const float span = static_cast<float>(x->span);
    const float n = x->adjust_inverse ? span * magnitude : span / magnitude;
    if (f > 0.0f && static_cast<float>(x->start) + n >= static_cast<float>(x->frames_seen))
        return;
    if (f < 0.0f && static_cast<float>(x->start) - n < 0.0f)
        return;
    x->increment = f;
    if (x->increment_adjust)
        x->tloopsamps = to_int(n);
}

static void slicer_retro_odds(t_slicer *x, t_floatarg f)
{
    x->retro_odds = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

static void slicer_show_loop(t_slicer *x)
{
    post("start: %d, samps: %d, increment: %f", x->start, x->tloopsamps, x->increment);
    post("minloop %f, maxloop %f", x->minseg, x->maxseg);
}

static void slicer_set_loop(t_slicer *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc < 3) {
        error("format: start samples increment");
        return;
    }
    x->start = to_int(atom_getfloatarg(0, argc, argv));
    x->span = x->samps2go = x->tloopsamps = to_int(atom_getfloatarg(1, argc, argv));
    x->increment = atom_getfloatarg(2, argc, argv);
    x->position = x->start;
}

static void slicer_store_loop(t_slicer *x, t_floatarg f)
{
    t_loopslot *slot = loopslots_at(x->slots, f);
    if (!slot)
        return;
    *slot = {x->start, x->tloopsamps, x->increment};
    post("storing loop %d: %d %d %f", to_int(f), x->start, x->tloopsamps, x->increment);
}

static void slicer_recall_loop(t_slicer *x, t_floatarg f)
{
    const t_loopslot *slot = loopslots_stored(x->slots, f);
    if (!slot)
        return;
    x->start = slot->start;
    x->tloopsamps = x->samps2go = slot->samples;
    if (x->minseg_samples > slot->samples)
        x->minseg_samples = slot->samples;
    if (x->maxseg_samples < slot->samples)
        x->maxseg_samples = slot->samples;
    x->increment = slot->increment;
    x->recall = 1;
    x->ramp_count = x->ramp_length;
}

static void slicer_increment_adjust(t_slicer *x, t_floatarg f) { x->increment_adjust = to_flag(f); }

static void slicer_adjust_inverse(t_slicer *x, t_floatarg f) { x->adjust_inverse = to_flag(f); }

static void slicer_jitter(t_slicer *x, t_floatarg f)
{
    const float j = f * 0.1f;
    if (j >= 0.0f && j <= 1.0f)
        x->jitter = j;
}

static void slicer_rdur(t_slicer *x, t_floatarg f)
{
    if (f >= 0.0f && f <= 1.0f)
        x->rdur = f;
}

static void slicer_rinc(t_slicer *x, t_floatarg f)
{
    if (f >= 0.0f && f <= 1.0f)
        x->rinc = f;
}

// Accepted for patches that send it; the lower increment bound stays 0.5.
static void slicer_set_minincr(t_slicer *, t_floatarg) {}

static void slicer_set_maxincr(t_slicer *x, t_floatarg f)
{
    x->max_incr = f > largest_max_incr ? largest_max_incr : f;
}

static void slicer_set_minseg(t_slicer *x, t_floatarg ms)
{
    float s = ms * 0.001f;
    if (s < shortest_minseg)
        s = shortest_minseg;
    x->minseg = s;
    x->minseg_samples = to_int(s * x->sr);
}

static void slicer_set_maxseg(t_slicer *x, t_floatarg ms)
{
    float s = ms * 0.001f;
    if (s > longest_maxseg)
        s = longest_maxseg;
    x->maxseg = s;
    x->maxseg_samples = to_int(s * x->sr);
}

static void slicer_lockme(t_slicer *x, t_floatarg f) { x->locked = to_int(f); }

static void slicer_force_new(t_slicer *x)
{
    x->force = 1;
    x->ramp_count = x->ramp_length;
}

static void slicer_seed(t_slicer *, t_floatarg f) { std::srand(static_cast<unsigned>(to_int(f))); }

static void slicer_testrand(t_slicer *) { post("random btwn 0.0 1.0: %f", slicer_coin()); }

static void *slicer_new(t_symbol *, int argc, t_atom *argv)
{
    t_slicer *x = reinterpret_cast<t_slicer *>(pd_new(slicer_class));
    x->slots = loopslots_new();
    x->report_clock = clock_new(x, reinterpret_cast<t_method>(slicer_tick));
    if (!x->slots || !x->report_clock) {
        error("slicer~: no memory for its loop slots");
        pd_free(&x->x_obj.ob_pd);  // runs slicer_free
        return nullptr;
    }
    outlet_new(&x->x_obj, &s_signal);
    x->name = atom_getsymbolarg(0, argc, argv);
    arrayref_init(x->array, x->name);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    x->sr = sys_getsr();
    if (x->sr == 0.0f) {
        error("zero sampling rate - set to 44100");
        x->sr = fallback_rate;
    }
    x->minseg = 0.1f;
    x->maxseg = 0.8f;
    x->min_incr = 0.5f;
    x->max_incr = 2.0f;
    x->taper_time = default_taper_time;
    const int t = to_int(x->sr * x->taper_time);
    x->taper = t < min_taper ? min_taper : t;
    x->minseg_samples = to_int(0.1f * x->sr);
    x->maxseg_samples = to_int(0.8f * x->sr);
    x->hosed = 1;
    x->first_block = 1;
    x->retro_odds = 0.5f;
    x->gain = 1.0f;
    x->ramp_length = default_ramp;
    return x;
}

static void slicer_free(t_slicer *x)
{
    loopslots_free(x->slots);
    if (x->report_clock)
        clock_free(x->report_clock);
}

VANTOREL_SETUP slicer_tilde_setup(void)
{
    slicer_class = class_new(gensym("slicer~"), constructor(slicer_new), method(slicer_free), sizeof(t_slicer), 0,
                             A_GIMME, 0);
    CLASS_MAINSIGNALIN(slicer_class, t_slicer, x_f);
    class_addmethod(slicer_class, method(slicer_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(slicer_class, method(slicer_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_taper), gensym("taper"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_fixed_increment), gensym("fixed_increment"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_retro_odds), gensym("retro_odds"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_show_loop), gensym("show_loop"), A_NULL);
    class_addmethod(slicer_class, method(slicer_set_loop), gensym("set_loop"), A_GIMME, 0);
    class_addmethod(slicer_class, method(slicer_store_loop), gensym("store_loop"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_recall_loop), gensym("recall_loop"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_increment_adjust), gensym("increment_adjust"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_adjust_inverse), gensym("adjust_inverse"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_jitter), gensym("jitter"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_rdur), gensym("rdur"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_rinc), gensym("rinc"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_set_minincr), gensym("set_minincr"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_set_maxincr), gensym("set_maxincr"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_set_minseg), gensym("set_minseg"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_set_maxseg), gensym("set_maxseg"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_lockme), gensym("lockme"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_force_new), gensym("force_new"), A_NULL);
    class_addmethod(slicer_class, method(slicer_seed), gensym("seed"), A_FLOAT, 0);
    class_addmethod(slicer_class, method(slicer_testrand), gensym("testrand"), A_NULL);
    banner("slicer~");
}
