// cloudfile~: clouds of grains from a sound array. Each burst (`spray`,
// `pitchspray`) places grains with random delays within a horizon, each with
// its own duration, increment, read position, amplitude and pan; every grain
// is shaped by a window array read once over its duration and mixed into the
// two outlets with equal-power gains. Arguments: sound array, window array.
// Inlet: unused signal. Outlets: left, right.
#include "arrayread.h"
#include "arrayref.h"
#include "cloudmessages.h"
#include "grains.h"
#include "host.h"
#include "random.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

using namespace vantorel;

namespace {

// Messages fill a fixed pool of grain slots and the perform routine empties it. A burst or a
// single `grain` message writes a free slot and sets `active` last; each unmuted block then plays
// the active slots until their window is read through or their position leaves the sound.
// Attaching comes first, at DSP start or by `setbuf`, because spans, skips and window steps are
// worked out from the attached lengths. Perform checks at each unmuted block that the arrays are
// still current, as a patch can change them between blocks. Out-of-bounds texts go through a
// clock, so the audio loop itself does not print them.
constexpr arrayref_texts cloudfile_texts{nullptr, "cloudfile~: %s: no such array", "%s: bad template for cloudfile~"};

constexpr const char *grist_usage = "events horizon min_incr max_incr minpan maxpan minamp maxamp mindur maxdur";

// A grain carries the values fixed at its birth, so a later change of grist, scale or
// transposition touches new grains only. Panned and centre gains are both stored, which lets
// `nopan` switch grains that are already sounding.
struct t_cloudgrain {
    // 0.707 is about cos(pi/4): at amplitude 1 a grain under nopan is as loud as one panned to
    // 0.5, whose two side gains are both 0.7071.
    float center_gain;    // amplitude * 0.707, both outlets under nopan
    float left_gain;      // amplitude * cos(pan * pi/2)
    float right_gain;     // amplitude * sin(pan * pi/2)
    int delay;            // samples still to wait
    int duration;         // samples
    float phase;          // read position in the sound (frames)
    float env_phase;      // read position in the window (frames)
    float increment;      // sound frames per sample (negative: backwards)
    float env_increment;  // window frames per sample
    // Lets a sprayed grain be turned around by swapping it with `phase`. Playing does not read it:
    // a grain ends by its window or by the bounds of the sound.
    float end_phase;      // the other end of the grain's span (frames)
    short active;         // slot in use
};

// A grain freed by its read leaving the sound, reported after the block.
enum t_bounds_kind : short { bounds_before_read, bounds_after_step };
// Plain data, because the text is formed later. For bounds_after_step the phase is the refused
// next position, not the last one read.
struct t_bounds_report {
    t_bounds_kind kind;
    float phase;  // frames
};

bool grain_is_free(const t_cloudgrain &g) { return !g.active; }

}  // namespace

static t_class *cloudfile_class;

struct t_cloudfile {
    // Must stay the first member, since Pd handles the object through a pointer to its start.
    t_object x_obj;
    t_float x_f;                 // main signal inlet, not read
    t_arrayref wave;             // the sound
    t_arrayref window;           // the envelope
    t_symbol *wavename;
    t_symbol *windowname;
    short mute;                  // 1: zeros, grains hold
    short hosed;                 // 1: the last attach failed
    t_cloud cloud;               // parameters and scale
    t_cloudgrain *grains;        // grain_pool_size grains
    // Allocated and freed by this object; the cloud is handed the pointer in cloudfile_new.
    float *scale;                // grain_scale_capacity floats
    short nopan;                 // 1: both outlets get center_gain
    // Caps the random start of a sprayed grain; -1 goes with a sound of 0 frames.
    int maxskip;                 // sound frames - 1
    float retro_odds;            // chance of a backwards sprayed grain, 0 ... 1
    short interpolate;           // interpolated sound reads, chosen at DSP start
    short interpolate_envelope;  // interpolated window reads
    t_clock *report_clock;       // posts the bounds reports after the block
    int report_count;            // reports waiting, at most grain_pool_size
    // Held inside the object so that perform can record a report without allocating.
    t_bounds_report reports[grain_pool_size];
};

// Posts the waiting reports in the order they were added, then empties the list so that the next
// block fills it from index 0 again.
static void cloudfile_report_tick(t_cloudfile *x)
{
    for (int r = 0; r < x->report_count; ++r)
        error(x->reports[r].kind == bounds_before_read ? "phase %f is out of bounds" : "phase %f out of bounds",
              static_cast<double>(x->reports[r].phase));
    x->report_count = 0;
}

// From perform: frees the grain and leaves its text to the clock.
static void cloudfile_drop(t_cloudfile *x, t_cloudgrain &g, t_bounds_kind kind, float phase)
{
    g.active = 0;
    // With a full list the text is lost, but the grain has been freed already. Setting the clock
    // again for a second grain of the block renews the one pending tick, which then posts both.
    if (x->report_count < grain_pool_size)
        x->reports[x->report_count++] = {kind, phase};
    clock_delay(x->report_clock, 0);
}

// Clearing the flag is enough: whoever takes the slot next writes the other fields before setting
// `active`.
static void cloudfile_free_grains(t_cloudfile *x)
{
    for (int s = 0; s < grain_pool_size; ++s)
        x->grains[s].active = 0;
}

// The arrays held since the attach must still be the host's: one that is not counts as 0 frames.
static void cloudfile_check_arrays(t_cloudfile *x)
{
    // A forgotten reference stays at 0 frames until the next attach, even if an array of that name
    // comes back in the meantime.
    if (x->wave.valid && !arrayref_current(x->wave))
        arrayref_forget(x->wave);
    if (x->window.valid && !arrayref_current(x->window))
        arrayref_forget(x->window);
}

// One grain over the block. Interpolating: the sound (and, when asked, the window) read linearly.
template <bool interpolating>
static void cloudfile_play(t_cloudfile *x, t_cloudgrain &g, t_sample *left, t_sample *right, int n)
{
    // Fetched anew for each block, after cloudfile_check_arrays: a pointer kept from an earlier
    // block could belong to an array resized since. A forgotten array gives an end of 0, so the
    // range tests below fail before a sample is read.
    const t_word *wave = x->wave.samples;
    const t_word *window = x->window.samples;
    const int frames = x->wave.frames;
    const int wframes = x->window.frames;
    const float end = static_cast<float>(frames);
    const float wend = static_cast<float>(wframes);
    // Without interpolated sound reads the window is read by truncation too, whatever
    // interpolate_envelope says.
    const bool smooth_envelope = interpolating && x->interpolate_envelope;
    const bool nopan = x->nopan != 0;
    for (int j = 0; j < n; ++j) {
        // The count drops before it is tested, so a delay of 3 passes over two samples and sounds
        // on the third; delays of 0 and 1 both sound at once. The remainder carries over to the
        // next block.
        if (g.delay > 0 && --g.delay > 0)
            continue;
        // A grain whose window is read through (or gone) is free.
        if (!(g.env_phase < wend)) {
            g.active = 0;
            return;
        }
        const float e = smooth_envelope ? read_linear_inner(window, wframes, g.env_phase)
                                        : window[static_cast<int>(g.env_phase)].w_float;
        // The negated test also catches a NaN position. A grain already under way passed this
        // range at its last step, so it fails here when the sound has since become shorter or
        // gone.
        if (!(g.phase >= 0.0f && g.phase < end)) {
            cloudfile_drop(x, g, bounds_before_read, g.phase);
            return;
        }
        const float s = interpolating ? read_linear_inner(wave, frames, g.phase) : wave[static_cast<int>(g.phase)].w_float;
        const float y = s * e;
        if (nopan) {
            left[j] += g.center_gain * y;
            right[j] += g.center_gain * y;
        } else {
            left[j] += g.left_gain * y;
            right[j] += g.right_gain * y;
        }
        // Tested before it is stored, so a grain that stays active between blocks holds a position
        // inside the sound as it was then.
        const float next = g.phase + g.increment;
        if (!(next >= 0.0f && next < end)) {
            cloudfile_drop(x, g, bounds_after_step, next);
            return;
        }
        g.env_phase += g.env_increment;
        g.phase = next;
        // A window of 512 frames over 1024 samples moves 0.5 a sample and reaches 512 here after
        // the last one. Freeing the grain now opens its slot to a burst before the next block; the
        // test at the top of the loop is for a window that shrank or went away between blocks.
        if (g.env_phase >= wend) {
            g.active = 0;
            return;
        }
    }
}

template <bool interpolating>
static t_int *cloudfile_perform_reads(t_int *w)
{
    t_cloudfile *x = reinterpret_cast<t_cloudfile *>(w[1]);
    t_sample *left = reinterpret_cast<t_sample *>(w[3]);
    t_sample *right = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);
    // Grains add into the outlets, so both must start from zero. Pd may give an outlet the same
    // memory as the inlet, which does not matter here because the inlet in w[2] is not read.
    std::memset(left, 0, sizeof(t_sample) * n);
    std::memset(right, 0, sizeof(t_sample) * n);
    // Leaves before the grain loop, so delays and positions stand still and unmuting resumes the
    // grains where they stopped.
    if (x->mute)
        return w + 6;
    cloudfile_check_arrays(x);
    for (int s = 0; s < grain_pool_size; ++s)
        if (x->grains[s].active)
            cloudfile_play<interpolating>(x, x->grains[s], left, right, n);
    return w + 6;
}

// Pd's DSP chain stores a plain function pointer, so each form of the template gets its own
// wrapper.
static t_int *cloudfile_perform(t_int *w) { return cloudfile_perform_reads<true>(w); }

static t_int *cloudfile_perform_no_interpolation(t_int *w) { return cloudfile_perform_reads<false>(w); }

static void cloudfile_attach(t_cloudfile *x)
{
    x->hosed = cloud_attach(x, x->wave, x->window, x->wavename, x->windowname, cloudfile_texts);
    // Must follow the attach, which may have changed the length.
    x->maxskip = x->wave.frames - 1;
}

static void cloudfile_dsp(t_cloudfile *x, t_signal **sp)
{
    cloudfile_attach(x);
    // No perform routine is put on the chain in this case. A later `setbuf` with good names
    // updates the references, but sound needs another DSP start.
    if (x->hosed) {
        post("You need some valid buffers");
        dsp_add_zero(sp[1]->s_vec, sp[1]->s_n);
        dsp_add_zero(sp[2]->s_vec, sp[2]->s_n);
        return;
    }
    // Delays and durations are counted in samples of the old rate, so grains under way are dropped
    // rather than played at the wrong length.
    if (sp[0]->s_sr != x->cloud.sr) {
        cloud_set_rate(x->cloud, dsp_rate(x->cloud.sr, sp[0]->s_sr));
        cloudfile_free_grains(x);
    }
    dsp_add(x->interpolate ? cloudfile_perform : cloudfile_perform_no_interpolation, 5, x, sp[0]->s_vec,
            sp[1]->s_vec, sp[2]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void cloudfile_setbuf(t_cloudfile *x, t_symbol *wavename, t_symbol *windowname)
{
    x->wavename = wavename;
    x->windowname = windowname;
    cloudfile_attach(x);
}

// A burst of `events` grains: sprayed increments, or (pitch) entries of the scale.
static void cloudfile_burst(t_cloudfile *x, bool pitch)
{
    t_cloud &c = x->cloud;
    if (pitch && cloud_scale_undefined(c))
        return;
    // Messages arrive between blocks or with DSP off, so the check made in perform may be out of
    // date or not have run at all.
    if (x->wave.valid && !arrayref_current(x->wave)) {
        arrayref_forget(x->wave);
        x->maxskip = -1;
    }
    const int frames = x->wave.frames;
    int refused = 0;
    // Placed grains use up slots and refused ones are counted, so even a huge `events` ends after
    // a bounded number of turns and error posts.
    for (int i = 0; i < c.events && refused < grain_pool_size; ++i) {
        const int slot = grain_free_slot(x->grains, grain_is_free);
        if (slot < 0) {
            if (pitch)
                error("could not insert grain with increment %f", 0.0);
            else
                error("cloudfile~: could not insert grain");
            // No slot can come free while this loop runs, so the rest of the burst is given up
            // after one message. Grains placed so far stay.
            return;
        }
        const t_grain_start start = cloud_start(c, i);
        float increment;
        float span_increment;
        if (pitch) {
            const t_scale_pick pick = cloud_scale_pick(c, 1);
            cloud_report_constrain(pick.failure);
            increment = c.transpose * c.scale[pick.index];
            // Taken before the deviation, so the span and start position come from the undeviated
            // pitch while the grain reads at the deviated one. With transpose 0.5 and a scale
            // entry of 1.5 the span uses 0.75.
            span_increment = increment;
            increment *= cloud_deviation(c);
            // Tests the deviated increment, the one that would be heard; a blocked grain is
            // skipped without a second try.
            const int blocked = cloud_blocked(c, increment, false);
            if (blocked) {
                cloud_report_blocks(c, blocked, increment);
                ++refused;
                continue;
            }
        } else {
            increment = cloud_spray_value(c) * c.transpose;
            span_increment = increment;
        }
        // Frames of sound the grain covers: 4410 samples at increment 2 take 8820. A sound of
        // 44100 frames leaves room for starts from 0 to 35280.
        const int span = to_int(span_increment * static_cast<float>(start.duration));
        if (span >= frames) {
            error("grain size %.0ld is too long for buffer which is %ld", static_cast<long>(span),
                  static_cast<long>(frames));
            ++refused;
            continue;
        }
        t_cloudgrain &g = x->grains[slot];
        const int room = frames - span;
        // The room is the smaller limit once the span is 1 or more. For a span of 0 it equals the
        // full length, and maxskip keeps the start on the last frame or before it.
        g.phase = boundrand(0.0f, static_cast<float>(room < x->maxskip ? room : x->maxskip));
        // The -1 keeps the far end on a frame of the sound: the latest start in the example,
        // 35280, gives 44099 of 44100 frames.
        g.end_phase = g.phase + static_cast<float>(span) - 1.0f;
        g.increment = increment;
        // A reversed grain covers the same stretch from its far end, so the start chosen above
        // needs no second check against the length.
        if (boundrand(0.0f, 1.0f) < x->retro_odds) {
            std::swap(g.phase, g.end_phase);
            g.increment = -g.increment;
        }
        g.delay = start.delay;
        g.duration = start.duration;
        g.env_phase = 0.0f;
        // Spreads the whole window over the duration, whatever the window's length. A window of 0
        // frames gives 0, and the grain is freed once its delay has run out.
        g.env_increment = static_cast<float>(x->window.frames) / static_cast<float>(start.duration);
        g.left_gain = static_cast<float>(start.amplitude * start.gains.from);
        g.right_gain = static_cast<float>(start.amplitude * start.gains.to);
        g.center_gain = static_cast<float>(start.amplitude * 0.707);
        g.active = 1;
    }
}

static void cloudfile_spray(t_cloudfile *x) { cloudfile_burst(x, false); }

static void cloudfile_pitchspray(t_cloudfile *x) { cloudfile_burst(x, true); }

static void cloudfile_grain(t_cloudfile *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc < 5) {
        error("grain takes 5 arguments, not %d", argc);
        post("duration increment amplitude pan skip(in ms)");
        return;
    }
    const int duration = to_int(atom_getfloatarg(0, argc, argv));
    const float increment = atom_getfloatarg(1, argc, argv);
    const float amplitude = atom_getfloatarg(2, argc, argv);
    const float pan = atom_getfloatarg(3, argc, argv);
    // Milliseconds at the DSP rate, used as frames of the sound: 250 ms at 44100 is frame 11025.
    const float skip = static_cast<float>(x->cloud.sr * 0.001 * atom_getfloatarg(4, argc, argv));
    if (skip < 0.0f) {
        error("negative skip is illegal");
        return;
    }
    // With a sound of 0 frames no skip passes. Being negated, the test also refuses NaN, which
    // gets through the one above.
    if (!(skip < static_cast<float>(x->wave.frames))) {
        error("skip exceeds length of buffer");
        return;
    }
    // Zero would hold the read on one frame for the whole grain; negative values are allowed and
    // read backwards from the skip.
    if (increment == 0.0f) {
        error("zero increment prohibited");
        return;
    }
    if (duration <= 0) {
        error("illegal duration:%f", static_cast<double>(duration));
        return;
    }
    if (!(pan >= 0.0f && pan <= 1.0f)) {
        error("illegal pan:%f", static_cast<double>(pan));
        return;
    }
    const int slot = grain_free_slot(x->grains, grain_is_free);
    if (slot < 0) {
        error("could not insert grain");
        return;
    }
    t_cloudgrain &g = x->grains[slot];
    // Pan 0.25 gives cos(22.5 degrees) = 0.924 on the left and 0.383 on the right; the squares add
    // up to 1.
    const t_gainpair<double> gains = equal_power_pair(static_cast<double>(pan) * quarter_turn);
    g.phase = skip;
    g.end_phase = skip;
    g.delay = 0;
    g.env_phase = 0.0f;
    g.left_gain = static_cast<float>(amplitude * gains.from);
    g.right_gain = static_cast<float>(amplitude * gains.to);
    g.center_gain = static_cast<float>(amplitude * 0.707);
    g.duration = grain_duration_samples(duration, x->cloud.sr);
    g.increment = increment;
    g.env_increment = static_cast<float>(x->window.frames) / static_cast<float>(g.duration);
    g.active = 1;
}

static void cloudfile_info(t_cloudfile *x)
{
    // Grains still waiting out their delay are counted as well, since they hold a slot.
    post("%d active grains", grain_count_active(x->grains, grain_is_free));
    post("wavename %s", x->wavename->s_name);
    post("windowname %s", x->windowname->s_name);
    post("sample size: %d", x->wave.frames);
}

static void cloudfile_mute(t_cloudfile *x, t_floatarg f) { x->mute = to_flag(f); }

static void cloudfile_grist(t_cloudfile *x, t_symbol *, int argc, t_atom *argv)
{
    cloud_grist_message(x->cloud, argc, argv, grist_usage, false);
}

static void cloudfile_setscale(t_cloudfile *x, t_symbol *, int argc, t_atom *argv)
{
    cloud_setscale_message(x->cloud, argc, argv);
}

static void cloudfile_transpose(t_cloudfile *x, t_floatarg f) { cloud_transpose_message(x->cloud, f); }

static void cloudfile_events(t_cloudfile *x, t_floatarg f) { cloud_events_message(x->cloud, f); }

static void cloudfile_pitchdev(t_cloudfile *x, t_floatarg f) { cloud_pitchdev_message(x->cloud, f); }

static void cloudfile_lowblock(t_cloudfile *x, t_floatarg f) { cloud_lowblock_message(x->cloud, f); }

static void cloudfile_highblock(t_cloudfile *x, t_floatarg f) { cloud_highblock_message(x->cloud, f); }

static void cloudfile_steady(t_cloudfile *x, t_floatarg f) { x->cloud.steady = to_flag(f); }

static void cloudfile_constrain_scale(t_cloudfile *x, t_floatarg f) { x->cloud.constrain_scale = to_flag(f); }

static void cloudfile_interpolate(t_cloudfile *x, t_floatarg f)
{
    // The running chain keeps the function it was given by cloudfile_dsp, hence the message.
    // interpolate_envelope, in contrast, is read at each block.
    x->interpolate = to_flag(f);
    post("toggle DACs to change interpolation status");
}

static void cloudfile_nopan(t_cloudfile *x, t_floatarg f) { x->nopan = to_flag(f); }

static void cloudfile_retro_odds(t_cloudfile *x, t_floatarg f)
{
    // NaN fails both comparisons and ends in the error branch, leaving the old odds in place. The
    // odds apply to bursts, not to the `grain` message.
    if (f >= 0.0f && f <= 1.0f)
        x->retro_odds = f;
    else
        error("retro odds must be within [0.0 - 1.0]");
}

// The C generator is shared by the whole process, so this also reseeds other users of rand().
static void cloudfile_seed(t_cloudfile *, t_floatarg f) { std::srand(static_cast<unsigned>(to_int(f))); }

static void cloudfile_interpolate_envelope(t_cloudfile *x, t_floatarg f) { x->interpolate_envelope = to_flag(f); }

static void *cloudfile_new(t_symbol *, int argc, t_atom *argv)
{
    // pd_new hands out zeroed memory; mute, nopan and report_count rely on that for their starting
    // value of 0.
    t_cloudfile *x = reinterpret_cast<t_cloudfile *>(pd_new(cloudfile_class));
    x->wavename = atom_getsymbolarg(0, argc, argv);
    x->windowname = atom_getsymbolarg(1, argc, argv);
    arrayref_init(x->wave, x->wavename);
    arrayref_init(x->window, x->windowname);
    outlet_new(&x->x_obj, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    // Creating another object reseeds the shared generator, so a `seed` meant to give a repeatable
    // cloud has to be sent after that.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    x->grains = alloc_zeroed<t_cloudgrain>(grain_pool_size);
    x->scale = alloc_zeroed<float>(grain_scale_capacity);
    x->report_clock = clock_new(x, method(cloudfile_report_tick));
    if (!x->grains || !x->scale || !x->report_clock) {
        error("cloudfile~: no memory for grains");
        // The free method then runs on a half-built object, which is why the array references are
        // initialised before the allocations and the clock is tested for null there.
        pd_free(&x->x_obj.ob_pd);  // runs cloudfile_dsp_free
        return nullptr;
    }
    cloud_init(x->cloud, rate_or_fallback(sys_getsr()), 1, 0.5f, 2.0f, x->scale);
    x->maxskip = -1;
    x->retro_odds = 0.5f;
    x->interpolate = 1;
    return x;
}

static void cloudfile_dsp_free(t_cloudfile *x)
{
    free_block(x->grains, grain_pool_size);
    free_block(x->scale, grain_scale_capacity);
    // Freed with the object, so a tick still pending cannot run on memory that is gone.
    if (x->report_clock)
        clock_free(x->report_clock);
    arrayref_forget(x->wave);
    arrayref_forget(x->window);
}

// Pd looks for this name when it loads `cloudfile~`, with the tilde spelled out as `_tilde`.
VANTOREL_SETUP cloudfile_tilde_setup(void)
{
    cloudfile_class = class_new(gensym("cloudfile~"), constructor(cloudfile_new), method(cloudfile_dsp_free),
                                sizeof(t_cloudfile), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(cloudfile_class, t_cloudfile, x_f);
    class_addmethod(cloudfile_class, method(cloudfile_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(cloudfile_class, method(cloudfile_mute), gensym("mute"), A_FLOAT, 0);
    // A_DEFSYM lets either name be left out; the method then receives the empty symbol.
    class_addmethod(cloudfile_class, method(cloudfile_setbuf), gensym("setbuf"), A_DEFSYM, A_DEFSYM, 0);
    class_addmethod(cloudfile_class, method(cloudfile_spray), gensym("spray"), A_NULL);
    class_addmethod(cloudfile_class, method(cloudfile_info), gensym("info"), A_NULL);
    class_addmethod(cloudfile_class, method(cloudfile_pitchspray), gensym("pitchspray"), A_NULL);
    class_addmethod(cloudfile_class, method(cloudfile_transpose), gensym("transpose"), A_FLOAT, 0);
    class_addmethod(cloudfile_class, method(cloudfile_events), gensym("events"), A_FLOAT, 0);
    class_addmethod(cloudfile_class, method(cloudfile_pitchdev), gensym("pitchdev"), A_FLOAT, 0);
    class_addmethod(cloudfile_class, method(cloudfile_lowblock), gensym("lowblock"), A_FLOAT, 0);
    class_addmethod(cloudfile_class, method(cloudfile_highblock), gensym("highblock"), A_FLOAT, 0);
    class_addmethod(cloudfile_class, method(cloudfile_steady), gensym("steady"), A_FLOAT, 0);
    class_addmethod(cloudfile_class, method(cloudfile_constrain_scale), gensym("constrain_scale"), A_FLOAT, 0);
    // A_GIMME passes the raw argument list, so the handlers of these messages have to deal with a
    // wrong count themselves.
    class_addmethod(cloudfile_class, method(cloudfile_grist), gensym("grist"), A_GIMME, 0);
    class_addmethod(cloudfile_class, method(cloudfile_grain), gensym("grain"), A_GIMME, 0);
    class_addmethod(cloudfile_class, method(cloudfile_setscale), gensym("setscale"), A_GIMME, 0);
    class_addmethod(cloudfile_class, method(cloudfile_interpolate), gensym("interpolate"), A_FLOAT, 0);
    class_addmethod(cloudfile_class, method(cloudfile_nopan), gensym("nopan"), A_FLOAT, 0);
    class_addmethod(cloudfile_class, method(cloudfile_retro_odds), gensym("retro_odds"), A_FLOAT, 0);
    class_addmethod(cloudfile_class, method(cloudfile_seed), gensym("seed"), A_FLOAT, 0);
    class_addmethod(cloudfile_class, method(cloudfile_interpolate_envelope), gensym("interpolate_envelope"),
                    A_FLOAT, 0);
    banner("cloudfile~");
}
