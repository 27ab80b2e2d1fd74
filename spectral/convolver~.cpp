// convolver~: convolves one host array with another by message, outside the
// signal chain. Arguments: source, impulse and destination array names.
// `convolve` runs an FFT overlap-add convolution of the source with the
// impulse into the destination (grown to a power of two when too short),
// scales the result to a peak magnitude of 1 and bangs; `spikeimp` (spikes
// per second) and `noiseimp` (envelope curve) fill the impulse array with
// decaying spikes or enveloped noise; `static_memory 1` keeps the working
// memory between convolutions. The main inlet takes these messages (it is
// declared a signal inlet, but the object does no signal processing); one
// outlet sends the bangs. Everything runs inside the message: the result is
// ready when the bang leaves.
#include "arrayref.h"
#include "convolution.h"
#include "host.h"
#include "random.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

using namespace vantorel;

namespace {

// The array reference's reports.
constexpr arrayref_texts convolver_texts{"convolver~", "%s: %s: no such array", "%s: bad template for %s"};

constexpr const char *class_name = "convolver~";
constexpr int noise_min_frames = 20;  // shortest impulse noiseimp fills (frames)

static_assert(sizeof(t_float) == sizeof(float) && sizeof(t_word) % sizeof(float) == 0,
              "a host array word holds one float at its start");

// A host array's samples as the convolution routine sees them.
t_strided view(const t_arrayref &ref)
{
    return {ref.samples ? &ref.samples->w_float : nullptr,
            static_cast<std::ptrdiff_t>(sizeof(t_word) / sizeof(float))};
}

// Redraws the array called `name`, if there still is one.
void redraw(t_symbol *name)
{
    if (t_garray *array = reinterpret_cast<t_garray *>(pd_findbyclass(name, garray_class)))
        garray_redraw(array);
}

}  // namespace

static t_class *convolver_class;

struct t_convolver {
    t_object x_obj;
    t_float x_f;                   // main inlet
    t_arrayref impulse;            // the impulse-response array
    t_arrayref source;             // the array convolved
    t_arrayref dest;               // the destination array
    t_outlet *bang_outlet;
    float sr;                      // host rate at creation (Hz), never updated
    t_convolution_memory statics;  // static working memory, for segments of up to static_segment frames
    short static_memory;           // 1: convolutions use `statics` where it is large enough
    int static_segment;            // H the static arrays were made for (frames); 0 while none are held
};

// Attaches source, impulse and destination, in that order; true when all three are valid.
static bool convolver_attach(t_convolver *x)
{
    arrayref_attach(x, x->source, x->source.name, convolver_texts);
    arrayref_attach(x, x->impulse, x->impulse.name, convolver_texts);
    arrayref_attach(x, x->dest, x->dest.name, convolver_texts);
    return x->source.valid && x->impulse.valid && x->dest.valid;
}

// One convolution of the source with the impulse into the destination; bangs on success.
static void convolver_convolvechans(t_convolver *x)
{
    if (!convolver_attach(x))
        return;
    const int source_frames = x->source.frames;
    const int impulse_frames = x->impulse.frames;
    const t_convolution_sizes sizes = convolution_sizes(source_frames, impulse_frames);
    if (!sizes.fits) {
        error("%s: insufficient memory", class_name);
        return;
    }
    const int H = sizes.segment;

    // The static arrays serve every segment up to the length they were made
    // for; an impulse grown since then gets memory of its own for this run.
    t_convolution_memory own{};
    const bool use_static = x->static_memory && x->static_segment >= H;
    if (use_static) {
        convolution_clear(x->statics, H);
    } else if (convolution_allocate(own, H)) {
        error("%s: insufficient memory", class_name);
        return;
    }
    const t_convolution_memory &memory = use_static ? x->statics : own;

    if (!convolution_prepare(memory, H, view(x->impulse), impulse_frames)) {
        error("%s: impulse response is all zeros", class_name);
        convolution_release(own);
        return;
    }
    if (x->dest.frames < sizes.length) {
        garray_resize(x->dest.handle, static_cast<t_floatarg>(sizes.length));
        post("%s: destination buffer was too small and has been resized", class_name);
        // The resized array has moved, and so has the source or impulse when it is the destination.
        if (!convolver_attach(x)) {
            convolution_release(own);
            return;
        }
    }
    const int frames = x->dest.frames;
    convolution_run(memory, H, view(x->source), std::min(source_frames, x->source.frames), view(x->dest),
                    frames);
    convolution_release(own);

    t_word *out = x->dest.samples;
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i) {
        const float magnitude = std::fabs(out[i].w_float);
        if (magnitude > peak)
            peak = magnitude;
    }
    if (frames < 1 || !(peak > 0.0f)) {
        post("smearfile: zero output");
        return;
    }
    const float scale = 1.0f / peak;
    for (int i = 0; i < frames; ++i)
        out[i].w_float *= scale;
    // The bang may make the patch resize or delete the array: redraw it by name afterwards.
    t_symbol *const name = x->dest.name;
    outlet_bang(x->bang_outlet);
    redraw(name);
}

static void convolver_convolve(t_convolver *x)
{
    convolver_attach(x);
    convolver_convolvechans(x);
    outlet_bang(x->bang_outlet);
}

// Fills the impulse with F x f / sr spikes of (1 - x)^2, x uniform in [0, 1), at frame x^2 F.
static void convolver_spikeimp(t_convolver *x, t_floatarg per_second)
{
    convolver_attach(x);
    if (x->sr == 0) {
        error("zero sample rate");
        return;
    }
    if (!x->impulse.valid)
        return;
    const int frames = x->impulse.frames;
    const float seconds = static_cast<float>(frames) / x->sr;
    t_word *samples = x->impulse.samples;
    for (int i = 0; i < frames; ++i)
        samples[i].w_float = 0.0f;
    const long long count = spike_count(per_second, seconds, frames);
    for (long long n = 0; n < count; ++n) {
        const float place = boundrand(0.0f, 1.0f);
        float amplitude = (1.0f - place) * (1.0f - place);
        if (static_cast<float>(std::rand() % 32767) > 16383.5f)
            amplitude = -amplitude;
        const int index = to_int(place * place * x->sr * seconds);
        if (index < frames)
            samples[index].w_float = amplitude;
        else
            error("%d exceeds %d", index, frames);
    }
    garray_redraw(x->impulse.handle);
    outlet_bang(x->bang_outlet);
}

// Fills the impulse with noise in [-1, 1) under an exponential envelope that
// falls from just below 1 to 0.001 at frame F - 2; the curve k sets its shape.
static void convolver_noiseimp(t_convolver *x, t_floatarg curve)
{
    const float k = noise_curve(curve);
    convolver_attach(x);
    if (x->sr == 0) {
        error("zero sample rate");
        return;
    }
    const int frames = x->impulse.frames;
    if (frames < noise_min_frames) {
        post("impulse buffer too small!");
        return;
    }
    const float g = static_cast<float>(std::exp(static_cast<double>(k / static_cast<float>(frames - 1))));
    float e = static_cast<float>(static_cast<double>(-0.999f) / (1.0 - std::exp(static_cast<double>(k))));
    const float b = e + 1.0f;
    t_word *samples = x->impulse.samples;
    for (int i = 0; i < frames; ++i) {
        e *= g;
        samples[i].w_float = boundrand(-1.0f, 1.0f) * (b - e);
    }
    garray_redraw(x->impulse.handle);
    outlet_bang(x->bang_outlet);
}

// Non-zero: allocates working memory for the impulse's present length and keeps it.
static void convolver_static_memory(t_convolver *x, t_floatarg f)
{
    x->static_memory = to_flag(f);
    if (!x->static_memory)
        return;
    convolver_attach(x);
    const int H = convolution_segment(x->impulse.frames);
    post("%s: memory is now static - do not reload your impulse buffer", class_name);
    convolution_release(x->statics);
    x->static_segment = 0;
    if (const int failed = convolution_allocate(x->statics, H)) {
        for (int i = 0; i < failed; ++i)
            error("%s: insufficient memory", class_name);
        x->static_memory = 0;
        return;
    }
    x->static_segment = H;
    post("%s: allocated %f Megabytes for %s", class_name, static_cast<double>(convolution_bytes(H)) * 0.000001,
         x->impulse.name->s_name);
}

static void *convolver_new(t_symbol *, int argc, t_atom *argv)
{
    t_convolver *x = reinterpret_cast<t_convolver *>(pd_new(convolver_class));
    arrayref_init(x->source, atom_getsymbolarg(0, argc, argv));
    arrayref_init(x->impulse, atom_getsymbolarg(1, argc, argv));
    arrayref_init(x->dest, atom_getsymbolarg(2, argc, argv));
    x->bang_outlet = outlet_new(&x->x_obj, &s_bang);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    x->sr = sys_getsr();
    x->statics = t_convolution_memory{};
    x->static_memory = 0;
    x->static_segment = 0;
    return x;
}

static void convolver_dsp_free(t_convolver *x) { convolution_release(x->statics); }

VANTOREL_SETUP convolver_tilde_setup(void)
{
    convolver_class = class_new(gensym("convolver~"), reinterpret_cast<t_newmethod>(convolver_new),
                                reinterpret_cast<t_method>(convolver_dsp_free), sizeof(t_convolver), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(convolver_class, t_convolver, x_f);
    class_addmethod(convolver_class, reinterpret_cast<t_method>(convolver_spikeimp), gensym("spikeimp"), A_FLOAT, 0);
    class_addmethod(convolver_class, reinterpret_cast<t_method>(convolver_noiseimp), gensym("noiseimp"), A_FLOAT, 0);
    class_addmethod(convolver_class, reinterpret_cast<t_method>(convolver_convolve), gensym("convolve"), A_NULL);
    class_addmethod(convolver_class, reinterpret_cast<t_method>(convolver_static_memory), gensym("static_memory"),
                    A_FLOAT, 0);
    banner("convolver~");
}
