// swirler~: a flanger. The input runs through two delay lines in series, each
// read at a tap that a slow sweep of its own (an LFO read from a table of
// values between 0.04 and 0.98) moves over the line, with feedback from both
// line outputs into the first. Arguments: maximum delay (ms, default 50;
// 0.1 ms ... 360 s), then feedback, the two LFO speeds (Hz) and the depth,
// which are only kept for `report`: the sound takes them from the inlets.
// Inlets: the input, feedback, LFO 1 speed (Hz), LFO 2 speed (Hz), depth
// (1e-4 ... 1), all signals; `mute`, `protect` (feedback held to +-0.425,
// on at creation), `report`. Outlet: (input + second line's output) * 0.2.
#include "dcblock.h"
#include "delayline.h"
#include "host.h"
#include "wavetable.h"

#include <cmath>
#include <cstring>

using namespace vantorel;

namespace {

constexpr const char *class_name = "swirler~";
constexpr int lfo_points = 65536;              // entries of the LFO table
constexpr float default_max_delay = 0.05f;     // seconds
constexpr float lowest_max_delay = 1e-4f;      // seconds
constexpr float highest_max_delay = 360.0f;    // seconds
constexpr long long max_line_samples = 69120000LL;  // samples of a line: 360 s at 192 kHz
constexpr float default_feedback = 0.7f;
constexpr float default_speed1 = 0.136f;       // Hz
constexpr float default_speed2 = 0.183f;       // Hz
constexpr float default_depth = 1.0f;
constexpr float protected_feedback = 0.425f;   // the feedback's bound while `protect` is on
constexpr float lowest_depth = 1e-4f;
constexpr int chunk = 64;                      // samples whose controls are read before their lines run

}  // namespace

static t_class *swirler_class;
static float swirler_lfo[lfo_points];  // the LFO shape every object reads, built at setup

struct t_swirler {
    t_object x_obj;
    t_float x_f;             // input inlet without a signal
    const float *lfo;        // the LFO table: lfo_points entries in 0.04 ... 0.98
    float table_factor;      // LFO entries per sample for 1 Hz: lfo_points / sr
    float phase1;            // read position of LFO 1 (entries), in [0, lfo_points)
    float si1;               // speed1 * table_factor (entries per sample), for report
    float phase2;            // read position of LFO 2 (entries), in [0, lfo_points)
    float si2;               // table_factor * speed2 (entries per sample), for report
    float speed1;            // LFO 1 speed from the arguments (Hz), for report
    float speed2;            // LFO 2 speed from the arguments (Hz), for report
    float feedback;          // feedback from the arguments, for report
    float max_delay;         // longest delay (s), lowest_max_delay ... highest_max_delay
    float depth;             // depth from the arguments, for report
    float *line1;            // first delay line: line_capacity floats, length1 in use
    int length1;             // samples in line 1, 1 ... max_line_samples
    int write1;              // next slot of line 1 to write
    float *line2;            // second delay line, sized as line 1
    int length2;             // samples in line 2 (always length1)
    int write2;              // next slot of line 2 to write (always write1)
    int line_capacity;       // floats allocated per line: length + 2
    float output1;           // last sample read from line 1
    float output2;           // last sample read from line 2
    int protect;             // 1: the feedback is held to +-protected_feedback
    short mute;              // 1: zeros, and everything else holds
    float sr;                // rate the lines are sized for (Hz)
};

// Feedback while `protect` is on: held to +-0.425, NaN as 0.
static float swirler_protected(float g)
{
    if (g != g)
        return 0.0f;
    return g > protected_feedback ? protected_feedback : g < -protected_feedback ? -protected_feedback : g;
}

// Depth held to 1e-4 ... 1, NaN as 1e-4.
static float swirler_depth(float d)
{
    if (!(d >= lowest_depth))
        return lowest_depth;
    return d > 1.0f ? 1.0f : d;
}

static t_int *swirler_perform(t_int *w)
{
    t_swirler *x = reinterpret_cast<t_swirler *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    const t_sample *feedback = reinterpret_cast<t_sample *>(w[3]);
    const t_sample *speed1 = reinterpret_cast<t_sample *>(w[4]);
    const t_sample *speed2 = reinterpret_cast<t_sample *>(w[5]);
    const t_sample *depth = reinterpret_cast<t_sample *>(w[6]);
    t_sample *out = reinterpret_cast<t_sample *>(w[7]);
    const int n = static_cast<int>(w[8]);

    if (x->mute) {
        std::memset(out, 0, sizeof(t_sample) * n);
        return w + 9;
    }
    const float *lfo = x->lfo;
    const float factor = x->table_factor;
    const float lfo_length = static_cast<float>(lfo_points);
    const bool protect = x->protect != 0;
    const int length = x->length1;
    const float length_f = static_cast<float>(length);
    float *line1 = x->line1;
    float *line2 = x->line2;
    int write = x->write1;  // both lines' write index: they move together
    float phase1 = x->phase1;
    float phase2 = x->phase2;
    float output1 = x->output1;
    float output2 = x->output2;

    // In chunks: first every control sample of the chunk (all inlets are read
    // before any outlet sample is written, as they may share memory) and the
    // sweeps, which do not depend on the sound; then the lines.
    float dry[chunk];     // input samples
    float gain[chunk];    // feedback
    float offset1[chunk]; // tap offsets (samples past the slot written next)
    float offset2[chunk];
    for (int start = 0; start < n; start += chunk) {
        const int m = n - start < chunk ? n - start : chunk;
        for (int i = 0; i < m; ++i) {
            const int j = start + i;
            dry[i] = in[j];
            gain[i] = protect ? swirler_protected(feedback[j]) : feedback[j];
            const float increment1 = factor * speed1[j];
            const float increment2 = factor * speed2[j];
            const float d = swirler_depth(depth[j]);
            const float g1 = lfo[static_cast<int>(phase1)];
            const float g2 = lfo[static_cast<int>(phase2)];
            phase1 = wrap_position_float(phase1 + increment1, lfo_length);
            phase2 = wrap_position_float(phase2 + increment2, lfo_length);
            offset1[i] = (length_f * g1) * d;
            offset2[i] = (length_f * g2) * d;
        }
        for (int i = 0; i < m; ++i) {
            const float v = dry[i];
            line1[write] = v + (output1 + output2) * gain[i];  // the outputs of the previous sample
            const int next = delay_next(write, length);
            output1 = swept_tap(line1, length, next, offset1[i]);
            line2[write] = output1;
            output2 = swept_tap(line2, length, next, offset2[i]);
            write = next;
            out[start + i] = static_cast<float>(static_cast<double>(v + output2) * 0.2);
        }
    }
    x->write1 = write;
    x->write2 = write;
    x->phase1 = phase1;
    x->phase2 = phase2;
    x->output1 = flushed(output1);
    x->output2 = flushed(output2);
    return w + 9;
}

// Sizes both lines for (int)(sr * max_delay) samples, at least 1, the product
// in single precision, and resets the sweeps, write indexes and outputs. At
// creation (resize false) the lines are new and zeroed; on a rate change they
// are replaced by lines of the new size holding the old samples up to the
// smaller size and zeros beyond. A size beyond max_line_samples, or memory
// that cannot be had, is refused with a text: the old lines and length stay.
static bool swirler_init(t_swirler *x, bool resize)
{
    if (!(x->max_delay >= lowest_max_delay)) {
        x->max_delay = lowest_max_delay;
        error("below minimum of 0.1 ms");
    } else if (x->max_delay > highest_max_delay) {
        x->max_delay = highest_max_delay;
        error("above maximum of 360 seconds");
    }
    x->write1 = 0;
    x->phase1 = 0.0f;
    x->phase2 = 0.0f;
    x->write2 = 0;
    x->output1 = 0.0f;
    x->output2 = 0.0f;
    x->table_factor = static_cast<float>(lfo_points) / x->sr;
    x->si1 = x->speed1 * x->table_factor;
    x->si2 = x->table_factor * x->speed2;

    const float product = x->sr * x->max_delay;  // samples, compared before any conversion
    if (!(product <= static_cast<float>(max_line_samples))) {
        error("%s: no memory for delay lines of %.0f samples", class_name, static_cast<double>(product));
        return false;
    }
    const int samples = product < 1.0f ? 1 : static_cast<int>(product);
    const int capacity = samples + 2;
    float *line1 = alloc_zeroed<float>(static_cast<size_t>(capacity));
    float *line2 = alloc_zeroed<float>(static_cast<size_t>(capacity));
    if (!line1 || !line2) {
        free_block(line1, static_cast<size_t>(capacity));
        free_block(line2, static_cast<size_t>(capacity));
        error("%s: no memory for delay lines of %d samples", class_name, samples);
        return false;
    }
    if (resize) {
        const size_t kept = sizeof(float) * static_cast<size_t>(capacity < x->line_capacity ? capacity : x->line_capacity);
        std::memcpy(line1, x->line1, kept);
        std::memcpy(line2, x->line2, kept);
    }
    free_block(x->line1, static_cast<size_t>(x->line_capacity));
    free_block(x->line2, static_cast<size_t>(x->line_capacity));
    x->line1 = line1;
    x->line2 = line2;
    x->line_capacity = capacity;
    x->length1 = samples;
    x->length2 = x->length1;
    return true;
}

// A new block rate (Hz) resizes the lines and restarts the sweeps; a rate of 0 keeps the stored one.
static void swirler_dsp(t_swirler *x, t_signal **sp)
{
    const float sr = sp[0]->s_sr;
    if (sr > 0.0f && sr != x->sr) {
        x->sr = sr;
        swirler_init(x, true);
    }
    dsp_add(swirler_perform, 8, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, sp[4]->s_vec,
            sp[5]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void swirler_mute(t_swirler *x, t_floatarg f) { x->mute = to_flag(f); }

static void swirler_protect(t_swirler *x, t_floatarg f) { x->protect = to_flag(f); }

static void swirler_report(t_swirler *x)
{
    post("feedback: %f", static_cast<double>(x->feedback));
    post("depth: %f", static_cast<double>(x->depth));
    post("si1: %f", static_cast<double>(x->si1));
    post("si2: %f", static_cast<double>(x->si2));
    post("speed1: %f", static_cast<double>(x->speed1));
    post("speed2: %f", static_cast<double>(x->speed2));
    post("phase1: %f", static_cast<double>(x->phase1));
    post("phase2: %f", static_cast<double>(x->phase2));
}

static void *swirler_new(t_symbol *, int argc, t_atom *argv)
{
    t_swirler *x = reinterpret_cast<t_swirler *>(pd_new(swirler_class));
    x->sr = creation_rate();
    x->lfo = swirler_lfo;
    x->max_delay = argc > 0 ? static_cast<float>(atom_getfloatarg(0, argc, argv) * 0.001) : default_max_delay;
    x->feedback = argc > 1 ? atom_getfloatarg(1, argc, argv) : default_feedback;
    x->speed1 = argc > 2 ? atom_getfloatarg(2, argc, argv) : default_speed1;
    x->speed2 = argc > 3 ? atom_getfloatarg(3, argc, argv) : default_speed2;
    x->depth = argc > 4 ? atom_getfloatarg(4, argc, argv) : default_depth;
    x->protect = 1;
    if (!swirler_init(x, false)) {
        pd_free(&x->x_obj.ob_pd);  // runs swirler_free
        return nullptr;
    }
    for (int k = 0; k < 4; ++k)
        inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void swirler_free(t_swirler *x)
{
    free_block(x->line1, static_cast<size_t>(x->line_capacity));
    free_block(x->line2, static_cast<size_t>(x->line_capacity));
}

// The LFO shape: entry 0 is 0.04, entry i is 0.51 - 0.47 cos(2 pi i / 65536),
// the angle the float i times a double step, the cosine in double, stored as float.
static void swirler_build_lfo()
{
    swirler_lfo[0] = 0.04f;
    for (int i = 1; i < lfo_points; ++i)
        swirler_lfo[i] =
            static_cast<float>(0.51 - 0.47 * std::cos(static_cast<double>(static_cast<float>(i)) * 9.587379924316406e-05));
}

VANTOREL_SETUP swirler_tilde_setup(void)
{
    swirler_class = class_new(gensym("swirler~"), constructor(swirler_new), method(swirler_free),
                              sizeof(t_swirler), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(swirler_class, t_swirler, x_f);
    class_addmethod(swirler_class, method(swirler_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(swirler_class, method(swirler_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(swirler_class, method(swirler_protect), gensym("protect"), A_FLOAT, 0);
    class_addmethod(swirler_class, method(swirler_report), gensym("report"), A_NULL);
    swirler_build_lfo();
    banner(class_name);
}
