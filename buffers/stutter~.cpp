// stutter~: repeats short loops of a named host array at unchanged speed. A
// loop of random length and start is heard a random number of times (its
// echoes), every pass faded in and out by a linear taper, every repeat
// perhaps varying its length and start; then a new loop follows. Locked, the
// current loop repeats and varies without end. 1024 slots store loops for
// recall. Arguments: array name, shortest and longest loop (ms, whole; 0: 20
// and 200), taper (ms, whole; 0: 2). No signal input; one signal outlet. The
// array is attached again by name at each DSP start and in every block.
#include "argreaders.h"
#include "arrayref.h"
#include "host.h"
#include "loops.h"
#include "loopslots.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace vantorel;

namespace {

// The array reference's reports.
constexpr arrayref_texts stutter_texts{nullptr, "stutter~: %s: no such array", "%s: bad template for stutter~"};

constexpr float rand_scale = 1.0f / 32767.0f;  // single-precision 1/32767
constexpr float default_min_time = 0.02f;      // s
constexpr float default_max_time = 0.2f;       // s
constexpr float default_taper_time = 0.002f;   // s
constexpr float shortest_min_time = 0.0001f;   // s
constexpr int default_min_echo = 2;
constexpr int default_max_echo = 12;

// The private generator's state, one for every stutter~ of the process: 0 when the plug-in loads.
int rand_state = 0;

// One step of the private generator: a value in [0, 1).
float erand()
{
    rand_state = (rand_state * 106 + 1283) % 6075;
    return static_cast<float>(rand_state) / 6075.0f;
}

// The sign test that follows some steps: negative in the lower half of the states.
bool erand_negative() { return rand_state < 3037.5; }

// The C runtime's generator within 0 ... 32767, the top included: its low 15 bits
// (the runtime's own values reach 2^31 - 1).
int rand15() { return std::rand() & 32767; }

}  // namespace

static t_class *stutter_class;

struct t_stutter {
    t_object x_obj;
    t_float x_f;              // main inlet (no signal is read)
    t_arrayref array;         // the sound array, attached at each DSP start and in every block
    t_symbol *name;           // the array's name
    int samps;                // length of a pass (samples)
    int samps2go;             // samples left in the current pass
    int start;                // start frame of the loop
    int echoes;               // passes left before a new loop
    int min_echo, max_echo;   // range of echoes for a new loop
    int index;                // next frame to read
    int taper;                // taper length (samples)
    int minlen, maxlen;       // loop length bounds (samples)
    float taper_time;         // taper (s)
    float sr;                 // sample rate (Hz)
    float randomize_dur;      // length variation per repeat (0..1)
    float randomize_start;    // start variation per repeat (0..1)
    int lock;                 // 1: repeat the current loop
    float buffer_seconds;     // array duration (s); 0 until the first block
    int frames_seen;          // array frames at the last block
    short mute;               // 1: zeros
    t_loopslot *slots;        // loop_slot_count stored loops
};

static void stutter_setarray(t_stutter *x)
{
    if (arrayref_attach(x, x->array, x->name, stutter_texts))
        return;
    if (!x->name || !pd_findbyclass(x->name, garray_class))
        post("stutter~ got invalid buffer");
}

static int stutter_clamped(long long v)
{
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

// The end of a pass: the duration step, then a new loop (unlocked, echoes spent)
// or the loop varied. The next pass reads from the start as it stood before.
static void stutter_pass_end(t_stutter *x, int frames)
{
    float d = static_cast<float>(x->samps) * x->randomize_dur;
    erand();
    if (erand_negative())
        d = -d;
    if (x->echoes > INT_MIN)
        --x->echoes;
    const int old_start = x->start;
    int length = 0;
    int start = 0;
    if (!x->lock && x->echoes <= 0) {
        x->echoes = to_int(static_cast<float>(rand15()) * static_cast<float>(static_cast<long long>(x->max_echo) - x->min_echo) * rand_scale +
                           static_cast<float>(x->min_echo));
        const float p = erand();
        length = to_int(static_cast<float>(static_cast<long long>(x->maxlen) - x->minlen) * p +
                        static_cast<float>(x->minlen));
        const float q = erand();
        start = to_int(q * static_cast<float>(static_cast<long long>(frames) - length));
    } else {
        length = to_int(static_cast<float>(x->samps) + d);
        if (length < x->minlen)
            length = x->minlen;
        else if (length > x->maxlen)
            length = x->maxlen;
        const long long last_start = static_cast<long long>(frames) - length - 1;
        if (x->randomize_start != 0.0f) {
            const float p = erand();
            erand();
            float offset = p * x->randomize_start * static_cast<float>(length);
            if (erand_negative())
                offset = -offset;
            start = to_int(static_cast<float>(x->start) + offset);
            if (start < 0)
                start = 0;
            if (static_cast<long long>(start) + length >= frames)
                start = stutter_clamped(last_start);
        } else {
            start = static_cast<long long>(x->start) + length >= frames ? stutter_clamped(last_start) : x->start;
        }
    }
    x->index = old_start;
    x->samps = x->samps2go = length;
    x->start = start;
}

static t_int *stutter_perform(t_int *w)
{
    t_stutter *x = reinterpret_cast<t_stutter *>(w[1]);
    t_sample *out = reinterpret_cast<t_sample *>(w[2]);
    const int n = static_cast<int>(w[3]);

    stutter_setarray(x);
    const int frames = x->array.frames;
    if (x->mute || !x->array.valid || frames < 1) {
        std::memset(out, 0, sizeof(t_sample) * n);
        return w + 4;
    }
    if (frames != x->frames_seen) {
        x->frames_seen = frames;
        x->buffer_seconds = static_cast<float>(frames) / x->sr;
    }
    const t_word *samples = x->array.samples;
    int j = 0;
    while (j < n) {
        if (x->index < 0 || x->index >= frames) {
            // Beyond the array the loop continues from frame 0.
            out[j++] = samples[0].w_float * taper_gain(x->samps, x->taper, x->samps2go);
            x->index = 1;
            // A pass whose count starts at 0 or below ends at once.
            x->samps2go = x->samps2go > 0 ? x->samps2go - 1 : 0;
            if (x->samps2go <= 0)
                stutter_pass_end(x, frames);
            continue;
        }
        // The samples up to the block's end, the array's end or the pass's end, read in one stretch.
        int m = n - j;
        if (frames - x->index < m)
            m = frames - x->index;
        const int c = x->samps2go > 0 ? x->samps2go : 1;
        if (c < m)
            m = c;
        const t_word *from = samples + x->index;
        const int length = x->samps;
        const int taper = x->taper;
        const int c0 = x->samps2go;
        for (int t = 0; t < m;) {
            const int c = c0 - t;
            if (c >= taper && c <= static_cast<long long>(length) - taper) {
                // Between the tapers the gain is 1: down to countdown `taper`.
                const long long stop = static_cast<long long>(t) + c - taper + 1;
                const int end = stop < m ? static_cast<int>(stop) : m;
                for (; t < end; ++t)
                    out[j + t] = from[t].w_float;
            } else {
                out[j + t] = from[t].w_float * taper_gain(length, taper, c);
                ++t;
            }
        }
        j += m;
        x->index += m;
        x->samps2go = x->samps2go > 0 ? x->samps2go - m : 0;
        if (x->samps2go <= 0)
            stutter_pass_end(x, frames);
    }
    return w + 4;
}

static void stutter_dsp(t_stutter *x, t_signal **sp)
{
    stutter_setarray(x);
    const float sr = sp[0]->s_sr;
    if (sr > 0.0f && sr != x->sr) {
        x->sr = sr;
        x->minlen = to_int(x->sr * default_min_time);
        x->maxlen = to_int(x->sr * default_max_time);
        x->taper = to_int(x->taper_time * x->sr);
    }
    dsp_add(stutter_perform, 3, x, sp[0]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void stutter_mute(t_stutter *x, t_floatarg f) { x->mute = to_flag(f); }

static void stutter_show_loop(t_stutter *x) { post("start %d samps %d", x->start, x->samps); }

static void stutter_set_loop(t_stutter *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc < 1)
        return;
    t_float v = 0;
    atom_arg_getfloat(&v, 0, argc, argv);
    x->start = to_int(v);
    atom_arg_getfloat(&v, 1, argc, argv);
    x->samps = to_int(v);
}

static void stutter_store_loop(t_stutter *x, t_floatarg f)
{
    if (t_loopslot *slot = loopslots_at(x->slots, f))
        *slot = {x->start, x->samps, 1.0f};
}

static void stutter_recall_loop(t_stutter *x, t_floatarg f)
{
    const t_loopslot *slot = loopslots_stored(x->slots, f);
    if (!slot)
        return;
    x->start = slot->start;
    x->samps = x->samps2go = slot->samples;
    if (x->minlen > x->samps)
        x->minlen = x->samps;
    if (x->maxlen < x->samps)
        x->maxlen = x->samps;
}

static void stutter_taper(t_stutter *x, t_floatarg ms)
{
    const float t = ms * 0.001f;
    if (t > 0.0f) {
        x->taper_time = t;
        x->taper = to_int(t * x->sr);
    }
}

static void stutter_min_echo(t_stutter *x, t_floatarg f)
{
    const int v = to_int(f);
    if (v > 0 && v < x->max_echo)
        x->min_echo = v;
    else
        error("min echo must be less than max echo, and greater than zero");
}

static void stutter_max_echo(t_stutter *x, t_floatarg f)
{
    const int v = to_int(f);
    if (v > x->min_echo)
        x->max_echo = v;
    else
        error("max echo must be greater than min echo");
}

static void stutter_minmax_echo(t_stutter *x, t_floatarg lo, t_floatarg hi)
{
    const int a = to_int(lo);
    const int b = to_int(hi);
    if (a < b) {
        x->min_echo = a;
        x->max_echo = b;
    } else {
        error("bad inputs to minmax_echo");
    }
}

static void stutter_min_looptime(t_stutter *x, t_floatarg ms)
{
    float t = ms * 0.001f;
    if (t < shortest_min_time)
        t = shortest_min_time;
    int len = to_int(t * x->sr);
    if (len >= x->maxlen)
        len = stutter_clamped(static_cast<long long>(x->maxlen) - 1);
    x->minlen = len;
}

static void stutter_max_looptime(t_stutter *x, t_floatarg ms)
{
    float t = ms * 0.001f;
    if (x->buffer_seconds > 0.0f && t >= 0.49f * x->buffer_seconds)
        t = 0.49f * x->buffer_seconds;
    int len = to_int(t * x->sr);
    if (len <= x->minlen)
        len = stutter_clamped(static_cast<long long>(x->minlen) + 1);
    x->maxlen = len;
}

static void stutter_lockme(t_stutter *x, t_floatarg f) { x->lock = to_int(f) > 0 ? 1 : 0; }

static void stutter_new_loop(t_stutter *x)
{
    const int r1 = rand15();
    const int r2 = rand15();
    const int r3 = rand15();
    x->echoes = to_int(static_cast<float>(r1) * static_cast<float>(static_cast<long long>(x->max_echo) - x->min_echo) * rand_scale +
                       static_cast<float>(x->min_echo));
    x->samps = x->samps2go =
        to_int(static_cast<float>(r2) * static_cast<float>(static_cast<long long>(x->maxlen) - x->minlen) * rand_scale +
               static_cast<float>(x->minlen));
    x->start = to_int(static_cast<float>(static_cast<long long>(x->frames_seen) - x->samps) * rand_scale *
                      static_cast<float>(r3));
}

static float stutter_unit(t_floatarg f) { return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f); }

static void stutter_randomize_dur(t_stutter *x, t_floatarg f) { x->randomize_dur = stutter_unit(f); }

static void stutter_randomize_start(t_stutter *x, t_floatarg f) { x->randomize_start = stutter_unit(f); }

// Creation: start 0, the length bounds, a first length from the private
// generator, the echo range and a first echo count from the C runtime's.
static void stutter_init(t_stutter *x, float min_time, float max_time)
{
    x->start = 0;
    x->minlen = to_int(x->sr * min_time);
    x->maxlen = to_int(x->sr * max_time);
    const float v = erand();
    x->samps = x->samps2go =
        to_int(static_cast<float>(static_cast<long long>(x->maxlen) - x->minlen) * v + static_cast<float>(x->minlen));
    x->min_echo = default_min_echo;
    x->max_echo = default_max_echo;
    x->echoes = to_int(static_cast<float>(rand15()) * 10.0f * rand_scale + 2.0f);
    x->index = 0;
    x->taper = to_int(x->sr * x->taper_time);
}

static void *stutter_new(t_symbol *, int argc, t_atom *argv)
{
    if (argc < 1) {
        error("stutter~ requires a buffer name");
        return nullptr;
    }
    t_stutter *x = reinterpret_cast<t_stutter *>(pd_new(stutter_class));
    x->slots = loopslots_new();
    if (!x->slots) {
        error("stutter~: no memory for its loop slots");
        pd_free(&x->x_obj.ob_pd);  // runs stutter_free
        return nullptr;
    }
    outlet_new(&x->x_obj, &s_signal);
    x->name = atom_getsymbolarg(0, argc, argv);
    arrayref_init(x->array, x->name);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    x->sr = rate_or_fallback(sys_getsr());
    // Whole milliseconds, 0 taking the default.
    float min_time = static_cast<float>(to_int(atom_getfloatarg(1, argc, argv))) * 0.001f;
    float max_time = static_cast<float>(to_int(atom_getfloatarg(2, argc, argv))) * 0.001f;
    x->taper_time = static_cast<float>(to_int(atom_getfloatarg(3, argc, argv))) * 0.001f;
    if (min_time == 0.0f)
        min_time = default_min_time;
    if (max_time == 0.0f)
        max_time = default_max_time;
    if (x->taper_time == 0.0f)
        x->taper_time = default_taper_time;
    stutter_init(x, min_time, max_time);
    return x;
}

static void stutter_free(t_stutter *x) { loopslots_free(x->slots); }

VANTOREL_SETUP stutter_tilde_setup(void)
{
    stutter_class = class_new(gensym("stutter~"), constructor(stutter_new), method(stutter_free), sizeof(t_stutter),
                              0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(stutter_class, t_stutter, x_f);
    class_addmethod(stutter_class, method(stutter_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(stutter_class, method(stutter_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(stutter_class, method(stutter_show_loop), gensym("show_loop"), A_NULL);
    class_addmethod(stutter_class, method(stutter_set_loop), gensym("set_loop"), A_GIMME, 0);
    class_addmethod(stutter_class, method(stutter_store_loop), gensym("store_loop"), A_FLOAT, 0);
    class_addmethod(stutter_class, method(stutter_recall_loop), gensym("recall_loop"), A_FLOAT, 0);
    class_addmethod(stutter_class, method(stutter_taper), gensym("taper"), A_FLOAT, 0);
    class_addmethod(stutter_class, method(stutter_min_echo), gensym("min_echo"), A_FLOAT, 0);
    class_addmethod(stutter_class, method(stutter_max_echo), gensym("max_echo"), A_FLOAT, 0);
    class_addmethod(stutter_class, method(stutter_minmax_echo), gensym("minmax_echo"), A_FLOAT, A_FLOAT, 0);
    class_addmethod(stutter_class, method(stutter_min_looptime), gensym("min_looptime"), A_FLOAT, 0);
    class_addmethod(stutter_class, method(stutter_max_looptime), gensym("max_looptime"), A_FLOAT, 0);
    class_addmethod(stutter_class, method(stutter_lockme), gensym("lockme"), A_FLOAT, 0);
    class_addmethod(stutter_class, method(stutter_new_loop), gensym("new_loop"), A_NULL);
    class_addmethod(stutter_class, method(stutter_randomize_dur), gensym("randomize_dur"), A_FLOAT, 0);
    class_addmethod(stutter_class, method(stutter_randomize_start), gensym("randomize_start"), A_FLOAT, 0);
    banner("stutter~");
}
