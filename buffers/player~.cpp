// player~: plays a named host array polyphonically, started sample-accurately
// by clicks. Arguments: array name, (unused), voice count (1..128, default 8).
// Inlets: trigger signal (every non-zero sample starts a voice with that
// amplitude), increment signal (frames per output sample; negative plays
// backwards). Outlet: the sum of the voices, read with linear interpolation.
// The array is attached again by name in every block.
#include "arrayread.h"
#include "arrayref.h"
#include "host.h"
#include "inputcopy.h"

#include <cstring>

using namespace vantorel;

namespace {

// The array reference's reports.
constexpr arrayref_texts player_texts{nullptr, "player~: %s: no such array", "%s: bad template for player~"};

constexpr int default_voices = 8;
constexpr int max_voices = 128;
constexpr short voice_free = 1;
constexpr short voice_sounding = 0;

struct t_voice {
    float phase;      // read position (frames, fractional)
    float amplitude;  // the click value that started the voice
    short status;     // voice_free or voice_sounding
    float increment;  // the increment at the trigger sample (frames per sample)
};

}  // namespace

static t_class *player_class;

struct t_player {
    t_object x_obj;
    t_float x_f;            // main signal inlet
    t_symbol *name;         // array played; the name of `array`
    float sr;               // sample rate (Hz)
    short hosed;            // 1 while no usable array is attached
    int channels;           // always 1
    int voice_count;        // pool size, fixed at creation (1 ... max_voices)
    t_voice *voices;        // voice_count voices
    short mute;             // 1: zeros, voices hold
    short static_increment; // 1: each voice keeps the increment of its trigger sample
    int block_size;         // samples of the last DSP start's blocks
    t_inputcopy copies;     // the trigger and increment inlets, copied each block
    t_arrayref array;
};

static void player_release(t_voice &voice)
{
    voice.status = voice_free;
    voice.phase = 0;
    voice.amplitude = 0;
}

static void player_free_voices(t_player *x)
{
    for (int v = 0; v < x->voice_count; ++v)
        player_release(x->voices[v]);
}

// Attaches the array by the stored name (a failure sets `hosed`); any voice whose phase no longer lies
// inside the array is freed before anything reads it.
static void player_attach(t_player *x)
{
    x->hosed = 0;
    if (!arrayref_attach(x, x->array, x->name, player_texts)) {
        x->hosed = 1;
        post("player~ got invalid buffer");
        return;
    }
    release_outside(
        x->voices, x->voice_count, x->array.frames, [](const t_voice &v) { return v.status == voice_sounding; },
        [](const t_voice &v) { return v.phase; }, player_release);
}

static t_int *player_perform_mono_interpol(t_int *w)
{
    t_player *x = reinterpret_cast<t_player *>(w[1]);
    t_sample *trigger = reinterpret_cast<t_sample *>(w[2]);
    t_sample *increment = reinterpret_cast<t_sample *>(w[3]);
    t_sample *out = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);

    if (x->mute || x->hosed || !inputcopy_fits(x->copies, n)) {
        std::memset(out, 0, sizeof(t_sample) * n);
        return w + 6;
    }
    player_attach(x);
    if (!x->array.valid || x->array.frames < 1) {
        player_free_voices(x);
        std::memset(out, 0, sizeof(t_sample) * n);
        return w + 6;
    }
    const t_sample *tcopy = inputcopy_fill(x->copies, 0, trigger, n);
    const t_sample *icopy = inputcopy_fill(x->copies, 1, increment, n);

    bool active = false;
    for (int v = 0; v < x->voice_count && !active; ++v)
        active = x->voices[v].status == voice_sounding;
    for (int i = 0; i < n && !active; ++i)
        active = tcopy[i] != 0.0f;
    std::memset(out, 0, sizeof(t_sample) * n);
    if (!active)
        return w + 6;

    const t_word *s = x->array.samples;
    const int frames = x->array.frames;
    // The rule of inside_array, written out: through the function the compiler
    // spills registers in both voice loops below.
    const float end = static_cast<float>(frames);
    const bool fixed = x->static_increment != 0;

    for (int v = 0; v < x->voice_count; ++v) {
        t_voice &voice = x->voices[v];
        if (voice.status != voice_sounding)
            continue;
        for (int k = 0; k < n; ++k) {
            const float inc = fixed ? voice.increment : icopy[k];
            out[k] += read_linear(s, frames, voice.phase, inc > 0.0f) * voice.amplitude;
            voice.phase += inc;
            if (!(voice.phase >= 0.0f && voice.phase < end)) {
                voice.status = voice_free;
                break;
            }
        }
    }

    for (int i = 0; i < n; ++i) {
        if (tcopy[i] == 0.0f)
            continue;
        int chosen = -1;
        for (int v = 0; v < x->voice_count && chosen < 0; ++v)
            if (x->voices[v].status == voice_free)
                chosen = v;
        if (chosen < 0) {
            chosen = 0;
            float furthest = 0.0f;
            for (int v = 0; v < x->voice_count; ++v)
                if (x->voices[v].phase > furthest) {
                    furthest = x->voices[v].phase;
                    chosen = v;
                }
        }
        t_voice &voice = x->voices[chosen];
        voice.amplitude = tcopy[i];
        voice.status = voice_sounding;
        voice.increment = icopy[i];
        voice.phase = voice.increment > 0.0f ? 0.0f : end - 1.0f;
        // Rendered at once; the direction at each later sample follows the step just added.
        float direction = icopy[i];
        for (int k = i; k < n; ++k) {
            const float inc = fixed ? voice.increment : icopy[k];
            out[k] += read_linear(s, frames, voice.phase, direction > 0.0f) * voice.amplitude;
            voice.phase += inc;
            direction = inc;
            if (!(voice.phase >= 0.0f && voice.phase < end)) {
                voice.status = voice_free;
                break;
            }
        }
    }
    return w + 6;
}

static void player_dsp(t_player *x, t_signal **sp)
{
    player_attach(x);
    x->sr = dsp_rate(x->sr, sp[0]->s_sr);
    const int n = sp[0]->s_n;
    if (!inputcopy_reserve(x->copies, n))
        pd_error(x, "player~: no memory for blocks of %d samples", n);
    if (n != x->block_size) {
        x->block_size = n;
        player_free_voices(x);
    }
    if (x->array.frames < 1 && !x->hosed) {
        post("empty buffer, external disabled until it a sound is loaded");
        x->hosed = 1;
    }
    player_free_voices(x);
    dsp_add(player_perform_mono_interpol, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec,
            static_cast<t_int>(n));
}

static void player_setbuf(t_player *x, t_symbol *name)
{
    x->name = name;
    arrayref_set_name(x->array, name);
    player_attach(x);
}

static void player_mute(t_player *x, t_floatarg f) { x->mute = to_flag(f); }

static void player_static_increment(t_player *x, t_floatarg f) { x->static_increment = to_flag(f); }

static void player_stop(t_player *x) { player_free_voices(x); }

static void *player_new(t_symbol *, int argc, t_atom *argv)
{
    if (argc < 1) {
        error("%s: must specify buffer name", "player~");
        return nullptr;
    }
    t_player *x = reinterpret_cast<t_player *>(pd_new(player_class));
    x->name = atom_getsymbolarg(0, argc, argv);
    arrayref_init(x->array, x->name);
    int voices = to_int(atom_getfloatarg(2, argc, argv));
    x->voice_count = (voices < 1 || voices > max_voices) ? default_voices : voices;
    x->sr = rate_or_fallback(sys_getsr());
    const int block = sys_getblksize();
    x->block_size = block > 0 ? block : 256;
    x->channels = 1;
    inputcopy_init(x->copies, 2);
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    x->voices = alloc_zeroed<t_voice>(static_cast<size_t>(x->voice_count));
    if (!x->voices) {
        error("player~: no memory for %d voices", x->voice_count);
        pd_free(&x->x_obj.ob_pd);  // runs player_free
        return nullptr;
    }
    for (int v = 0; v < x->voice_count; ++v)
        x->voices[v] = {0.0f, 0.0f, voice_free, 0.0f};
    return x;
}

static void player_free(t_player *x)
{
    free_block(x->voices, static_cast<size_t>(x->voice_count));
    inputcopy_release(x->copies);
}

VANTOREL_SETUP player_tilde_setup(void)
{
    player_class = class_new(gensym("player~"), constructor(player_new), method(player_free), sizeof(t_player), 0,
                             A_GIMME, 0);
    CLASS_MAINSIGNALIN(player_class, t_player, x_f);
    class_addmethod(player_class, method(player_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(player_class, method(player_setbuf), gensym("setbuf"), A_DEFSYM, 0);
    class_addmethod(player_class, method(player_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(player_class, method(player_static_increment), gensym("static_increment"), A_FLOAT, 0);
    class_addmethod(player_class, method(player_stop), gensym("stop"), A_NULL);
    banner("player~");
}
