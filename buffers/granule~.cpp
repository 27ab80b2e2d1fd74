// granule~: clouds of grains read cyclically from a one-period wavetable at
// a frequency each, shaped by a window array and panned over two outlets
// with equal-power gains. Bursts (`spray`, `pitchspray`) place grains with
// random delays within a horizon. Arguments: wavetable array, window array.
// Inlet: unused signal. Outlets: left, right.
#include "arrayref.h"
#include "cloudmessages.h"
#include "grains.h"
#include "host.h"
#include "wavetable.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace vantorel;

namespace {

constexpr arrayref_texts granule_texts{nullptr, "granule~: %s: no such array", "%s: bad template for granule~"};

constexpr const char *grist_usage = "events horizon minfreq maxfreq minpan maxpan minamp maxamp mindur maxdur";

// The window position of a free slot: beyond any window.
constexpr float free_env_phase = 1e10f;

// A slot has no in-use flag: env_phase alone decides it. A grain still waiting out its delay has
// env_phase 0 and so already holds its slot. Both places that start a grain write all nine fields,
// so a freed slot may keep stale values.
struct t_tablegrain {
    float amplitude;
    float left_gain;      // cos(pan * pi/2)
    float right_gain;     // sin(pan * pi/2)
    int delay;            // samples still to wait
    int duration;         // samples
    float phase;          // read position in the wavetable (frames)
    float env_phase;      // read position in the window (frames); a slot is in use while it is inside the window
    float increment;      // table frames per sample = frequency * table frames / sr
    float env_increment;  // window frames per sample
};

}  // namespace

static t_class *granule_class;

// grains and scale are owned here, allocated in granule_new and freed in granule_dsp_free.
// Messages fill the pool and granule_perform plays it, so the two share state only through the
// slots and the array references.
struct t_granule {
    t_object x_obj;
    t_float x_f;            // main signal inlet, not read
    t_arrayref wave;        // the wavetable (one period)
    t_arrayref window;      // the envelope
    t_symbol *wavename;
    t_symbol *windowname;
    short mute;             // 1: zeros, grains hold
    short hosed;            // 1: the last attach failed
    t_cloud cloud;          // parameters (frequencies in Hz) and scale (Hz)
    t_tablegrain *grains;   // grain_pool_size grains
    float *scale;           // grain_scale_capacity floats
};

static void granule_free_grains(t_granule *x)
{
    for (int s = 0; s < grain_pool_size; ++s)
        x->grains[s].env_phase = free_env_phase;
}

// Whether a slot is free, against the window held now.
static auto granule_is_free(const t_granule *x)
{
    // The length is captured by value, so the test has to be built again after the window changes.
    // With a window of 0 frames every slot counts as free. The negated comparison makes a NaN
    // position count as free too.
    const float end = static_cast<float>(x->window.frames);
    return [end](const t_tablegrain &g) { return !(g.env_phase < end); };
}

// Runs each grain through the whole block before the next one and adds it to both outlets. The
// words in w follow the order given to dsp_add; w[2] is the inlet and is skipped. The returned w +
// 6 steps over the routine's own word and its five arguments.
static t_int *granule_perform(t_int *w)
{
    t_granule *x = reinterpret_cast<t_granule *>(w[1]);
    t_sample *left = reinterpret_cast<t_sample *>(w[3]);
    t_sample *right = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);
    // Grains are added with +=, so both outlets must start at zero; this also supplies the silence
    // for the early returns below.
    std::memset(left, 0, sizeof(t_sample) * n);
    std::memset(right, 0, sizeof(t_sample) * n);
    if (x->mute)
        return w + 6;
    // The arrays held since the attach must still be the host's: one that is not counts as 0 frames.
    if (x->wave.valid && !arrayref_current(x->wave))
        arrayref_forget(x->wave);
    if (x->window.valid && !arrayref_current(x->window))
        arrayref_forget(x->window);
    if (x->wave.frames < 1) {
        granule_free_grains(x);  // no table: silence, and nothing waits for one
        return w + 6;
    }
    // Taken only after the checks above, which may have dropped an array.
    const t_word *table = x->wave.samples;
    const t_word *window = x->window.samples;
    const float tend = static_cast<float>(x->wave.frames);
    const float wend = static_cast<float>(x->window.frames);
    for (int s = 0; s < grain_pool_size; ++s) {
        t_tablegrain &g = x->grains[s];
        // A forgotten window gives wend 0, so every slot is skipped here and the window pointer is
        // not read.
        if (!(g.env_phase < wend))
            continue;
        for (int j = 0; j < n; ++j) {
            // The delay carries over from block to block. A delay of 3 skips two samples and
            // sounds on the third, when the count reaches 0; delays of 0 and 1 both sound on the
            // first sample.
            if (g.delay > 0 && --g.delay > 0)
                continue;
            // A grain that ends inside the block needs no release step: its env_phase is now at or
            // past the window's end, which is what marks the slot free.
            if (!(g.env_phase < wend))
                break;
            // The position is truncated, not interpolated: a 512-frame window over 1024 samples
            // moves 0.5 frame a sample, so each value is held for two samples.
            const float e = window[static_cast<int>(g.env_phase)].w_float;
            g.env_phase += g.env_increment;
            // Bounded before the read: a shorter table, a negative or huge increment.
            g.phase = wrap_position_float(g.phase, tend);
            const float y = e * table[static_cast<int>(g.phase)].w_float * g.amplitude;
            left[j] += g.left_gain * y;
            right[j] += g.right_gain * y;
            g.phase += g.increment;
        }
    }
    return w + 6;
}

static void granule_attach(t_granule *x)
{
    x->hosed = cloud_attach(x, x->wave, x->window, x->wavename, x->windowname, granule_texts);
}

// Without valid arrays only the zeroing routines enter the DSP chain. A later setbuf attaches the
// arrays but does not add granule_perform; that waits for the next dsp call.
static void granule_dsp(t_granule *x, t_signal **sp)
{
    granule_attach(x);
    if (x->hosed) {
        post("You need some valid buffers");
        dsp_add_zero(sp[1]->s_vec, sp[1]->s_n);
        dsp_add_zero(sp[2]->s_vec, sp[2]->s_n);
        return;
    }
    // Placed grains carry per-sample increments worked out at the old rate. A 440 Hz grain made at
    // 44100 would sound at about 479 Hz at 48000, so all slots are freed.
    if (sp[0]->s_sr != x->cloud.sr) {
        cloud_set_rate(x->cloud, dsp_rate(x->cloud.sr, sp[0]->s_sr));
        granule_free_grains(x);
    }
    dsp_add(granule_perform, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

// The names are stored first because the attach looks them up from the object. Grains already
// placed keep their increments; only later ones are computed from the new lengths.
static void granule_setbuf(t_granule *x, t_symbol *wavename, t_symbol *windowname)
{
    x->wavename = wavename;
    x->windowname = windowname;
    granule_attach(x);
}

// A burst of `events` grains: sprayed frequencies, or (pitch) frequencies of the scale.
static void granule_burst(t_granule *x, bool pitch)
{
    t_cloud &c = x->cloud;
    if (pitch && cloud_scale_undefined(c))
        return;
    // A message can arrive between blocks, or with DSP off, so the arrays are checked here as well
    // before their lengths are used.
    if (x->wave.valid && !arrayref_current(x->wave))
        arrayref_forget(x->wave);
    if (x->window.valid && !arrayref_current(x->window))
        arrayref_forget(x->window);
    // One table is one period: with 1024 frames, transpose 1 and 44100 Hz the factor is about
    // 0.0232, and 440 Hz gives about 10.22 frames per sample.
    const float frames = static_cast<float>(x->wave.frames);
    // Table frames per sample for 1 Hz, transposed.
    const float factor = frames * c.transpose / c.sr;
    int refused = 0;
    // A refused grain still uses up one of the events. The cap on refusals bounds the loop and its
    // console reports when the limits block every pick, however large events is.
    for (int i = 0; i < c.events && refused < grain_pool_size; ++i) {
        // No slot can come free while this message runs, so the first failure ends the burst;
        // grains already placed stay.
        const int slot = grain_free_slot(x->grains, granule_is_free(x));
        if (slot < 0) {
            error("could not insert grain");
            return;
        }
        const t_grain_start start = cloud_start(c, i);
        float increment;
        if (pitch) {
            increment = factor * c.scale[cloud_scale_pick(c, 0).index];
            if (c.pitchdev != 0.0f)
                increment *= cloud_deviation(c);
            // Turned back into Hz, so the limits see the pitch that would sound: a 440 Hz scale
            // step transposed by 2 is tested as 880 Hz, with any deviation included.
            const float frequency = increment * c.sr / frames;
            const int blocked = cloud_blocked(c, frequency, true);
            if (blocked) {
                cloud_report_blocks(c, blocked, frequency);
                ++refused;
                continue;
            }
        } else {
            increment = cloud_spray_value(c) * factor;
        }
        // Nothing is written until the frequency is accepted, so a refused grain leaves the slot
        // free for the next pass.
        t_tablegrain &g = x->grains[slot];
        g.delay = start.delay;
        g.phase = 0.0f;
        g.env_phase = 0.0f;
        g.duration = start.duration;
        g.left_gain = static_cast<float>(start.gains.from);
        g.right_gain = static_cast<float>(start.gains.to);
        g.amplitude = start.amplitude;
        // Spreads the window once over the duration: 512 frames over 22050 samples is about 0.0232
        // frame a sample. This increment, not the duration field, is what ends the grain in
        // granule_perform.
        g.env_increment = static_cast<float>(x->window.frames) / static_cast<float>(start.duration);
        g.increment = increment;
    }
}

static void granule_spray(t_granule *x) { granule_burst(x, false); }

static void granule_pitchspray(t_granule *x) { granule_burst(x, true); }

// Places one grain without delay, at exactly the frequency given: transposition, scale and block
// limits are not applied. Every check comes before the slot is touched.
static void granule_grain(t_granule *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc < 4) {
        error("grain takes 4 arguments, not %d", argc);
        post("duration frequency amplitude pan");
        return;
    }
    const int duration = to_int(atom_getfloatarg(0, argc, argv));
    const float frequency = atom_getfloatarg(1, argc, argv);
    const float amplitude = atom_getfloatarg(2, argc, argv);
    const float pan = atom_getfloatarg(3, argc, argv);
    if (duration <= 0) {
        error("illegal duration:%f", static_cast<double>(duration));
        return;
    }
    // The negated comparison also refuses NaN, and isfinite refuses infinity; the pan test below
    // uses the same form. Amplitude is taken as it comes, so a negative one inverts the grain.
    if (!(frequency > 0.0f) || !std::isfinite(frequency)) {
        error("illegal frequency:%f", static_cast<double>(frequency));
        return;
    }
    if (!(pan >= 0.0f && pan <= 1.0f)) {
        error("illegal pan:%f", static_cast<double>(pan));
        return;
    }
    const int slot = grain_free_slot(x->grains, granule_is_free(x));
    if (slot < 0) {
        error("could not insert grain");
        return;
    }
    t_tablegrain &g = x->grains[slot];
    // A pan of 0.5 gives an angle of pi/4 and both gains about 0.707, whose squares add up to 1; 0
    // is fully left and 1 fully right.
    const t_gainpair<double> gains = equal_power_pair(static_cast<double>(pan) * quarter_turn);
    g.delay = 0;
    g.phase = 0.0f;
    g.env_phase = 0.0f;
    g.duration = grain_duration_samples(duration, x->cloud.sr);
    g.left_gain = static_cast<float>(gains.from);
    g.right_gain = static_cast<float>(gains.to);
    g.amplitude = amplitude;
    g.env_increment = static_cast<float>(x->window.frames) / static_cast<float>(g.duration);
    g.increment = frequency * static_cast<float>(x->wave.frames) / x->cloud.sr;
}

static void granule_info(t_granule *x)
{
    // Grains still waiting out their delay are counted as active.
    post("%d active grains", grain_count_active(x->grains, granule_is_free(x)));
    post("wavename %s", x->wavename->s_name);
    post("windowname %s", x->windowname->s_name);
}

static void granule_mute(t_granule *x, t_floatarg f) { x->mute = to_flag(f); }

// This handler and those down to constrain_scale change only the cloud's parameters, which
// granule_perform does not read. They shape later bursts and leave placed grains as they are.
static void granule_grist(t_granule *x, t_symbol *, int argc, t_atom *argv)
{
    cloud_grist_message(x->cloud, argc, argv, grist_usage, true);
}

static void granule_setscale(t_granule *x, t_symbol *, int argc, t_atom *argv)
{
    cloud_setscale_message(x->cloud, argc, argv);
}

static void granule_transpose(t_granule *x, t_floatarg f) { cloud_transpose_message(x->cloud, f); }

static void granule_events(t_granule *x, t_floatarg f) { cloud_events_message(x->cloud, f); }

static void granule_pitchdev(t_granule *x, t_floatarg f) { cloud_pitchdev_message(x->cloud, f); }

static void granule_lowblock(t_granule *x, t_floatarg f) { cloud_lowblock_message(x->cloud, f); }

static void granule_highblock(t_granule *x, t_floatarg f) { cloud_highblock_message(x->cloud, f); }

static void granule_steady(t_granule *x, t_floatarg f) { x->cloud.steady = to_flag(f); }

static void granule_constrain_scale(t_granule *x, t_floatarg f) { x->cloud.constrain_scale = to_flag(f); }

static void *granule_new(t_symbol *, int argc, t_atom *argv)
{
    t_granule *x = reinterpret_cast<t_granule *>(pd_new(granule_class));
    x->wavename = atom_getsymbolarg(0, argc, argv);
    x->windowname = atom_getsymbolarg(1, argc, argv);
    // Both references are set up before anything can fail, because the failure path below runs
    // granule_dsp_free, which forgets them.
    arrayref_init(x->wave, x->wavename);
    arrayref_init(x->window, x->windowname);
    outlet_new(&x->x_obj, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    x->grains = alloc_zeroed<t_tablegrain>(grain_pool_size);
    x->scale = alloc_zeroed<float>(grain_scale_capacity);
    if (!x->grains || !x->scale) {
        error("granule~: no memory for grains");
        pd_free(&x->x_obj.ob_pd);  // runs granule_dsp_free
        return nullptr;
    }
    // Zeroed slots would count as in use once a window is attached, and with an env_increment of 0
    // they would never end, leaving the pool full for good.
    granule_free_grains(x);
    cloud_init(x->cloud, rate_or_fallback(sys_getsr()), 10, 220.0f, 880.0f, x->scale);
    return x;
}

// The sizes must match those allocated in granule_new. This also runs for an object whose
// allocation failed part way.
static void granule_dsp_free(t_granule *x)
{
    free_block(x->grains, grain_pool_size);
    free_block(x->scale, grain_scale_capacity);
    arrayref_forget(x->wave);
    arrayref_forget(x->window);
}

VANTOREL_SETUP granule_tilde_setup(void)
{
    // A_GIMME hands over the raw atoms, so granule_new picks out the two names itself.
    granule_class = class_new(gensym("granule~"), constructor(granule_new), method(granule_dsp_free),
                              sizeof(t_granule), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(granule_class, t_granule, x_f);
    class_addmethod(granule_class, method(granule_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(granule_class, method(granule_mute), gensym("mute"), A_FLOAT, 0);
    // With A_DEFSYM a missing name arrives as the empty symbol, so setbuf still runs.
    class_addmethod(granule_class, method(granule_setbuf), gensym("setbuf"), A_DEFSYM, A_DEFSYM, 0);
    class_addmethod(granule_class, method(granule_spray), gensym("spray"), A_NULL);
    class_addmethod(granule_class, method(granule_info), gensym("info"), A_NULL);
    class_addmethod(granule_class, method(granule_pitchspray), gensym("pitchspray"), A_NULL);
    class_addmethod(granule_class, method(granule_transpose), gensym("transpose"), A_FLOAT, 0);
    class_addmethod(granule_class, method(granule_events), gensym("events"), A_FLOAT, 0);
    class_addmethod(granule_class, method(granule_pitchdev), gensym("pitchdev"), A_FLOAT, 0);
    class_addmethod(granule_class, method(granule_lowblock), gensym("lowblock"), A_FLOAT, 0);
    class_addmethod(granule_class, method(granule_highblock), gensym("highblock"), A_FLOAT, 0);
    class_addmethod(granule_class, method(granule_steady), gensym("steady"), A_FLOAT, 0);
    class_addmethod(granule_class, method(granule_constrain_scale), gensym("constrain_scale"), A_FLOAT, 0);
    class_addmethod(granule_class, method(granule_grist), gensym("grist"), A_GIMME, 0);
    class_addmethod(granule_class, method(granule_grain), gensym("grain"), A_GIMME, 0);
    class_addmethod(granule_class, method(granule_setscale), gensym("setscale"), A_GIMME, 0);
    banner("granule~");
}
