// ringdelay~: a feedback delay line in private memory, with a one-pole
// smoothing filter in the loop. Arguments: maximum delay (ms; 0 or absent
// means 50, kept within 0.00001 ... 3600000), delay (ms), feedback,
// interpolate (non-zero on); the delay and feedback only stand in the fields
// until the first block. Inlets: audio, delay (ms), feedback, all signals read
// sample by sample. Outlet: the delayed (and filtered) signal alone. The ring
// is sized for the maximum delay at the rate of the DSP start and emptied
// when that rate changes; `copy_to_buffer` shows it in a host array.
#include "arrayref.h"
#include "delayline.h"
#include "host.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

using namespace vantorel;

namespace {

constexpr const char *class_name = "ringdelay~";
// The array reference's reports, for the destination of copy_to_buffer.
constexpr arrayref_texts ringdelay_texts{"ringdelay~", "%s: %s: no such array", "%s: bad array for %s"};
constexpr float default_maxdelay_ms = 50.0f;
constexpr float shortest_maxdelay_ms = 0.00001f;
constexpr float longest_maxdelay_ms = 3600000.0f;  // an hour
constexpr float default_coef = 0.5f;
// Frames of the largest ring (1 GB of floats: an hour up to 74 kHz). A
// maximum delay beyond it at the rate in use is refused like memory that
// cannot be had.
constexpr long long max_ring_frames = 1LL << 28;
constexpr int ring_guard = 2;  // floats after the ring, always 0

}  // namespace

static t_class *ringdelay_class;

struct t_ringdelay {
    t_object x_obj;
    t_float x_f;          // main signal inlet: the audio input
    float sr;             // sample rate the ring is sized for (Hz), never 0
    t_onepole smoothing;  // the loop's filter: its coef (0.5 at creation) and state
    short filter;         // 1: the filter acts on every value read
    float feedback;       // feedback factor last applied
    float delay;          // delay last applied (samples; before the first block the creation delay in ms)
    float maxdelay_ms;    // maximum delay (ms), within shortest_maxdelay_ms ... longest_maxdelay_ms
    float *memory;        // len + ring_guard floats; the ring is the first len
    int write;            // next slot to write, 0 <= write < len
    int len;              // frames of the ring, 1 ... max_ring_frames
    short protect;        // 1: feedback limited to +-0.99
    short mute;           // 1: silence; everything else stays
    short interpolate;    // 1: linear interpolation between the two taps around the delay
    short inf_hold;       // 1: nothing written; the output cycles through the frozen ring
    t_arrayref dest;      // the array last named by copy_to_buffer
};

// Floats of a ring of `len` frames.
static size_t ringdelay_floats(int len) { return static_cast<size_t>(len) + ring_guard; }

// A zeroed ring of `frames` frames (at least one) in place of the old one,
// the write index on slot 0. Beyond max_ring_frames or without memory the
// refusal is reported and the old ring stays as it was.
static bool ringdelay_size_ring(t_ringdelay *x, long long frames)
{
    frames = std::max(frames, 1LL);
    float *ring = frames <= max_ring_frames ? alloc_zeroed<float>(ringdelay_floats(static_cast<int>(frames))) : nullptr;
    if (!ring) {
        error("%s: no memory for a delay of %lld frames", class_name, frames);
        return false;
    }
    free_block(x->memory, ringdelay_floats(x->len));
    x->memory = ring;
    x->len = static_cast<int>(frames);
    x->write = 0;
    return true;
}

static t_int *ringdelay_perform(t_int *w)
{
    t_ringdelay *x = reinterpret_cast<t_ringdelay *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    const t_sample *delay_in = reinterpret_cast<t_sample *>(w[3]);
    const t_sample *feedback_in = reinterpret_cast<t_sample *>(w[4]);
    t_sample *out = reinterpret_cast<t_sample *>(w[5]);
    const int n = static_cast<int>(w[6]);

    if (x->mute) {
        std::memset(out, 0, sizeof(t_sample) * n);
        return w + 7;
    }
    float *memory = x->memory;
    const int len = x->len;
    int write = x->write;
    if (x->inf_hold) {
        // The frozen ring, oldest slot first; the inlets are not read.
        for (int i = 0; i < n; ++i) {
            out[i] = memory[write];
            write = delay_next(write, len);
        }
        x->write = write;
        return w + 7;
    }

    const float c = static_cast<float>(static_cast<double>(x->sr) * 0.001);
    const bool protect = x->protect != 0;
    float d = x->delay, g = x->feedback;
    // The flags are fixed for the block: one loop for each pair of them.
    auto run = [&](auto interpolate, auto filter) {
        for (int i = 0; i < n; ++i) {
            // Every inlet is read before the outlet sample: they may share memory.
            const float input = in[i];
            d = delay_clamp(delay_in[i] * c, len, delay_upper_open);
            g = feedback_clamp(feedback_in[i], protect);
            float y = ring_read(memory, len, write, d, interpolate);
            if (filter)
                y = onepole_step(x->smoothing, y);
            delay_write(memory, write, y * g + input);
            write = delay_next(write, len);
            out[i] = y;
        }
    };
    using on = std::true_type;
    using off = std::false_type;
    if (x->filter)
        x->interpolate ? run(on{}, on{}) : run(off{}, on{});
    else
        x->interpolate ? run(on{}, off{}) : run(off{}, off{});
    x->feedback = g;
    x->delay = d;
    x->write = write;
    onepole_flush(x->smoothing);
    return w + 7;
}

// A DSP start at another rate sizes the ring again for the maximum delay, empty.
static void ringdelay_dsp(t_ringdelay *x, t_signal **sp)
{
    const float sr = sp[0]->s_sr;
    if (sr > 0.0f && sr != x->sr) {
        const long long frames = to_int(static_cast<double>(sr) * x->maxdelay_ms * 0.001);
        if (ringdelay_size_ring(x, frames))
            x->sr = sr;
    }
    dsp_add(ringdelay_perform, 6, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec,
            static_cast<t_int>(sp[0]->s_n));
}

static void ringdelay_protect(t_ringdelay *x, t_floatarg f) { x->protect = to_flag(f); }

static void ringdelay_mute(t_ringdelay *x, t_floatarg f) { x->mute = to_flag(f); }

static void ringdelay_filter(t_ringdelay *x, t_floatarg f) { x->filter = to_flag(f); }

// coef -1 has no filter (its factor 1 / (coef + 1) divides by zero) and a
// coefficient that is not finite would poison the state: both are refused.
static void ringdelay_coef(t_ringdelay *x, t_floatarg f)
{
    if (!onepole_usable(f)) {
        error("%s: bad coef %f, kept %f", class_name, f, x->smoothing.coef);
        return;
    }
    onepole_set_coef(x->smoothing, f);
}

static void ringdelay_show(t_ringdelay *x) { post("feedback %f delay %f", x->feedback, x->delay); }

static void ringdelay_clear(t_ringdelay *x)
{
    std::memset(x->memory, 0, sizeof(float) * ringdelay_floats(x->len));
}

static void ringdelay_inf_hold(t_ringdelay *x, t_floatarg f) { x->inf_hold = to_flag(f); }

static void ringdelay_interpolate(t_ringdelay *x, t_floatarg f) { x->interpolate = to_flag(f); }

// The ring in storage order (the write seam inside it) into the named array,
// whose other samples become 0.
static void ringdelay_copy_to_buffer(t_ringdelay *x, t_symbol *, int argc, t_atom *argv)
{
    t_symbol *name = atom_getsymbolarg(0, argc, argv);
    arrayref_set_name(x->dest, name);
    if (!arrayref_attach(x, x->dest, name, ringdelay_texts)) {
        post("could not find buffer");
        return;
    }
    t_word *samples = x->dest.samples;
    const int frames = x->dest.frames;
    for (int k = 0; k < frames; ++k)
        samples[k].w_float = 0.0f;
    const int m = static_cast<int>(std::min<size_t>(static_cast<size_t>(frames), ringdelay_floats(x->len)));
    for (int k = 0; k < m; ++k)
        samples[k].w_float = x->memory[k];
    garray_redraw(x->dest.handle);
}

static void *ringdelay_new(t_symbol *, int argc, t_atom *argv)
{
    t_ringdelay *x = reinterpret_cast<t_ringdelay *>(pd_new(ringdelay_class));
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    x->sr = creation_rate();
    float maxdelay_ms = atom_getfloatarg(0, argc, argv);
    if (maxdelay_ms == 0.0f)
        maxdelay_ms = default_maxdelay_ms;
    x->delay = atom_getfloatarg(1, argc, argv);
    x->feedback = atom_getfloatarg(2, argc, argv);
    x->interpolate = to_flag(atom_getfloatarg(3, argc, argv));
    onepole_init(x->smoothing, default_coef);
    arrayref_init(x->dest, &s_);
    if (!(maxdelay_ms >= shortest_maxdelay_ms))
        maxdelay_ms = shortest_maxdelay_ms;
    if (maxdelay_ms > longest_maxdelay_ms) {
        error("%s: %f is too long, delay time set to max of %f", class_name, maxdelay_ms, longest_maxdelay_ms);
        maxdelay_ms = longest_maxdelay_ms;
    }
    x->maxdelay_ms = maxdelay_ms;
    if (!ringdelay_size_ring(x, to_int(static_cast<double>(x->sr) * 0.001 * maxdelay_ms))) {
        pd_free(&x->x_obj.ob_pd);  // runs ringdelay_free
        return nullptr;
    }
    return x;
}

static void ringdelay_free(t_ringdelay *x) { free_block(x->memory, ringdelay_floats(x->len)); }

VANTOREL_SETUP ringdelay_tilde_setup(void)
{
    ringdelay_class = class_new(gensym("ringdelay~"), constructor(ringdelay_new), method(ringdelay_free),
                                sizeof(t_ringdelay), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(ringdelay_class, t_ringdelay, x_f);
    class_addmethod(ringdelay_class, method(ringdelay_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(ringdelay_class, method(ringdelay_protect), gensym("protect"), A_FLOAT, 0);
    class_addmethod(ringdelay_class, method(ringdelay_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(ringdelay_class, method(ringdelay_filter), gensym("filter"), A_FLOAT, 0);
    class_addmethod(ringdelay_class, method(ringdelay_coef), gensym("coef"), A_FLOAT, 0);
    class_addmethod(ringdelay_class, method(ringdelay_show), gensym("show"), A_NULL);
    class_addmethod(ringdelay_class, method(ringdelay_clear), gensym("clear"), A_NULL);
    class_addmethod(ringdelay_class, method(ringdelay_inf_hold), gensym("inf_hold"), A_FLOAT, 0);
    class_addmethod(ringdelay_class, method(ringdelay_interpolate), gensym("interpolate"), A_FLOAT, 0);
    class_addmethod(ringdelay_class, method(ringdelay_copy_to_buffer), gensym("copy_to_buffer"), A_GIMME, 0);
    banner("ringdelay~");
}
