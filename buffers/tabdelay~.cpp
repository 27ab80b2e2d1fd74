// tabdelay~: a feedback delay line whose memory is a named host array, so
// that the patch can watch (and other objects read or write) the memory while
// it runs. Arguments: array name, maximum delay (ms; 0 means 50), delay (ms),
// feedback, interpolate (non-zero on); the delay and feedback only stand in
// the fields until the first block. Inlets: audio, delay (ms), feedback, all
// signals read sample by sample. Outlet: the delayed signal alone. The memory
// is the first `len` frames of the array, never more than the array holds;
// the array is attached at each DSP start, and in every block with
// `always_update 1`.
#include "arrayref.h"
#include "delayline.h"
#include "host.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

using namespace vantorel;

namespace {

constexpr const char *class_name = "tabdelay~";
// The array reference's reports.
constexpr arrayref_texts tabdelay_texts{"tabdelay~", "%s: %s: no such array", "%s: bad array for %s"};
constexpr float default_maxdelay_ms = 50.0f;

}  // namespace

static t_class *tabdelay_class;

struct t_tabdelay {
    t_object x_obj;
    t_float x_f;           // main signal inlet: the audio input
    float sr;              // sample rate (Hz), read once at creation, never 0
    float feedback;        // feedback factor last applied
    float delay;           // delay last applied (samples; before the first block the creation delay in ms)
    int len;               // frames of the delay memory, 1 ... array_frames once attached
    int array_frames;      // frames of the array at the last successful attach; 0 before it
    int phase;             // write index into the memory, 0 <= phase < len
    short protect;         // 1: feedback limited to +-0.99
    short mute;            // 1: silence; memory and phase stay
    short interpolate;     // 1: linear interpolation between the two taps around the delay
    short inf_hold;        // 1: nothing written; the output cycles through the frozen memory
    short always_update;   // 1: the array is attached again in every block
    t_arrayref array;      // the memory array; array.name is the creation argument
    short redraw_array;    // 1: the array is redrawn after every block
};

// Frames in `ms` milliseconds at the object's rate, truncated, computed in double.
static long long tabdelay_frames(const t_tabdelay *x, double ms)
{
    return to_int(static_cast<double>(x->sr) * (ms * 0.001));
}

// Attaches the array by name; the memory is shortened to an array that holds less.
static void tabdelay_attach_buffer(t_tabdelay *x)
{
    if (!arrayref_attach(x, x->array, x->array.name, tabdelay_texts))
        return;
    if (x->array.frames < 1) {  // no frame to keep a delay in
        arrayref_forget(x->array);
        return;
    }
    x->array_frames = x->array.frames;
    if (x->array.frames < x->len) {
        x->len = x->array.frames;
        post("%s: shortened maxdelay to %d frames", class_name, x->array.frames);
    }
}

// The array of the last attach is still the host's array of that name, unchanged;
// otherwise it is dropped (a missing one reported) until the next attach.
static bool tabdelay_still_attached(t_tabdelay *x)
{
    if (arrayref_current(x->array))
        return true;
    if (!pd_findbyclass(x->array.name, garray_class) && *x->array.name->s_name)
        pd_error(x, "%s: %s: no such array", class_name, x->array.name->s_name);
    arrayref_forget(x->array);
    return false;
}

static t_int *tabdelay_perform(t_int *w)
{
    t_tabdelay *x = reinterpret_cast<t_tabdelay *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    const t_sample *delay_in = reinterpret_cast<t_sample *>(w[3]);
    const t_sample *feedback_in = reinterpret_cast<t_sample *>(w[4]);
    t_sample *out = reinterpret_cast<t_sample *>(w[5]);
    const int n = static_cast<int>(w[6]);

    if (x->always_update)
        tabdelay_attach_buffer(x);
    else if (x->array.valid)
        tabdelay_still_attached(x);
    if (x->mute || !x->array.valid) {
        std::memset(out, 0, sizeof(t_sample) * n);
        return w + 7;
    }

    t_word *memory = x->array.samples;
    const int len = x->len;
    int write = x->phase;
    if (write < 0 || write >= len) {
        error("%s: bad phase %d", class_name, write);
        write = 0;
    }
    const double sr = x->sr;
    const bool protect = x->protect != 0;
    float d = x->delay, g = x->feedback;
    // The flags are fixed for the block: one loop for each pair of them.
    auto run = [&](auto interpolate, auto hold) {
        for (int i = 0; i < n; ++i) {
            // Every inlet is read before the outlet sample: they may share memory.
            const float input = in[i];
            d = delay_clamp(static_cast<float>(static_cast<double>(delay_in[i]) * sr * 0.001), len,
                            delay_upper_closed);
            if (!hold)
                g = feedback_clamp(feedback_in[i], protect);
            const float y = ring_read(memory, len, write, d, interpolate);
            out[i] = y;
            if (!hold)
                delay_write(memory, write, y * g + input);
            write = delay_next(write, len);
        }
    };
    using on = std::true_type;
    using off = std::false_type;
    if (x->inf_hold)
        x->interpolate ? run(on{}, on{}) : run(off{}, on{});
    else
        x->interpolate ? run(on{}, off{}) : run(off{}, off{});
    x->delay = d;
    x->feedback = g;
    x->phase = write;
    if (x->redraw_array)
        garray_redraw(x->array.handle);
    return w + 7;
}

static void tabdelay_dsp(t_tabdelay *x, t_signal **sp)
{
    tabdelay_attach_buffer(x);
    dsp_add(tabdelay_perform, 6, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec,
            static_cast<t_int>(sp[0]->s_n));
}

static void tabdelay_protect(t_tabdelay *x, t_floatarg f) { x->protect = to_flag(f); }

static void tabdelay_inf_hold(t_tabdelay *x, t_floatarg f) { x->inf_hold = to_flag(f); }

// A new memory length, at most the array's frames at the last attach and at
// least one frame; the write index is checked by the next block.
static void tabdelay_maxdelay(t_tabdelay *x, t_floatarg ms)
{
    const long long frames = tabdelay_frames(x, ms);
    if (frames > x->array_frames) {
        error("%s: requested a max delay that exceeds buffer size", class_name);
        return;
    }
    if (frames < 1) {
        error("%s: requested a max delay below one frame", class_name);
        return;
    }
    x->len = static_cast<int>(frames);
}

static void tabdelay_always_update(t_tabdelay *x, t_floatarg f) { x->always_update = to_flag(f); }

static void tabdelay_mute(t_tabdelay *x, t_floatarg f) { x->mute = to_flag(f); }

static void tabdelay_show(t_tabdelay *x) { post("feedback %f delay %f", x->feedback, x->delay); }

static void tabdelay_interpolate(t_tabdelay *x, t_floatarg f) { x->interpolate = to_flag(f); }

static void tabdelay_redraw_array(t_tabdelay *x, t_floatarg f) { x->redraw_array = to_flag(f); }

static void *tabdelay_new(t_symbol *, int argc, t_atom *argv)
{
    if (argc < 2) {
        error("%s: you must provide a valid buffer name and channel count", class_name);
        return nullptr;
    }
    t_tabdelay *x = reinterpret_cast<t_tabdelay *>(pd_new(tabdelay_class));
    arrayref_init(x->array, atom_getsymbolarg(0, argc, argv));
    float maxdelay_ms = atom_getfloatarg(1, argc, argv);
    if (maxdelay_ms == 0.0f)
        maxdelay_ms = default_maxdelay_ms;
    x->delay = atom_getfloatarg(2, argc, argv);
    x->feedback = atom_getfloatarg(3, argc, argv);
    x->interpolate = to_flag(atom_getfloatarg(4, argc, argv));
    x->sr = creation_rate();
    // The delay loop needs a memory of one frame at least.
    x->len = static_cast<int>(std::max(1LL, static_cast<long long>(to_int(x->sr * 0.001 * maxdelay_ms))));
    x->redraw_array = 1;
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

// The array belongs to the host; the object holds nothing else to free.
static void tabdelay_free(t_tabdelay *) {}

VANTOREL_SETUP tabdelay_tilde_setup(void)
{
    tabdelay_class = class_new(gensym("tabdelay~"), constructor(tabdelay_new), method(tabdelay_free),
                               sizeof(t_tabdelay), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(tabdelay_class, t_tabdelay, x_f);
    class_addmethod(tabdelay_class, method(tabdelay_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(tabdelay_class, method(tabdelay_protect), gensym("protect"), A_FLOAT, 0);
    class_addmethod(tabdelay_class, method(tabdelay_inf_hold), gensym("inf_hold"), A_FLOAT, 0);
    class_addmethod(tabdelay_class, method(tabdelay_maxdelay), gensym("maxdelay"), A_FLOAT, 0);
    class_addmethod(tabdelay_class, method(tabdelay_always_update), gensym("always_update"), A_FLOAT, 0);
    class_addmethod(tabdelay_class, method(tabdelay_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(tabdelay_class, method(tabdelay_show), gensym("show"), A_NULL);
    class_addmethod(tabdelay_class, method(tabdelay_interpolate), gensym("interpolate"), A_FLOAT, 0);
    class_addmethod(tabdelay_class, method(tabdelay_redraw_array), gensym("redraw_array"), A_FLOAT, 0);
    banner("tabdelay~");
}
