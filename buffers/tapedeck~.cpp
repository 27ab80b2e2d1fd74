// tapedeck~: records a signal into a named host array, started and stopped
// sample-accurately by a control signal. Argument: the array's name. Inlets:
// the control signal (a sample of -2 ... -3 stops; 1 arms channel 1 alone and
// starts; any other non-zero number starts with the arm flags as they are),
// the signal to record. Outlet: the record head's position as a fraction of
// the array's frames. A recording runs over the region (the whole array by
// default) from its start to its end, and ends there by itself. Modes:
// record (replace), overdub (add), punch (replace with equal-power fades at
// both ends of the region), lock (the head stands still, nothing written).
// The array is attached at each DSP start and redrawn at each stop and
// every 22050 recorded samples or so.
#include "arrayref.h"
#include "clickscan.h"
#include "fades.h"
#include "host.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

using namespace vantorel;

namespace {

constexpr const char *class_name = "tapedeck~";
// The array reference's reports.
constexpr arrayref_texts tapedeck_texts{"tapedeck~", "%s: %s: no such array", "%s: bad array for %s"};
constexpr int mode_record = 1;
constexpr int mode_overdub = 2;
constexpr int mode_punch = 3;
constexpr int mode_lock = 4;
constexpr int deck_channels = 1;         // channels recorded (one signal inlet)
constexpr int redraw_interval = 22050;   // recorded samples between the redraws of a running recording
constexpr double default_fade_s = 0.05;  // the punch fade at creation

}  // namespace

static t_class *tapedeck_class;

struct t_tapedeck {
    t_object x_obj;
    t_float x_f;          // main signal inlet: the control signal
    t_arrayref array;     // the recording array; array.name is the creation argument
    int recorded;         // samples recorded since the last periodic redraw
    int recording;        // 1 while a recording runs
    int mode;             // mode_record, mode_overdub, mode_punch or mode_lock
    int *armed;           // one flag per channel: 1 = the channel is written
    int position;         // the record head (frames)
    int region_start;     // first frame of the region; -1 until set
    int region_end;       // frame after the region (0: to the array's end at a start); -1 until set
    int fade;             // punch fade (samples); 0 or below: plain replacement
    int region_length;    // region_end - region_start (frames)
    int channels;         // deck_channels
    float sr;             // sample rate (Hz): the creation rate, then each DSP start's
};

// The region's start or end changed: its length follows.
static void tapedeck_set_region(t_tapedeck *x, int start, int end)
{
    x->region_start = start;
    x->region_end = end;
    x->region_length = static_cast<int>(std::clamp(static_cast<long long>(end) - start,
                                                   static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX)));
}

// The host redraws the array (the one of the last attach, checked current by the block).
static void tapedeck_redraw(t_tapedeck *x) { garray_redraw(x->array.handle); }

// A start at sample i: the head on the region's start; an end of 0 becomes the frame count.
static void tapedeck_start(t_tapedeck *x)
{
    x->recording = 1;
    x->position = x->region_start;
    if (x->region_end == 0)
        tapedeck_set_region(x, x->region_start, x->array.frames);
}

// The punch gains at d frames into a region of L frames with a fade of f:
// the new sound rises over the first f frames and the old returns over the
// last f; {1, 0} (old kept, new silent) is d = 0. Between the fades: none.
static bool tapedeck_punch_gains(int d, long long L, int f, t_gainpair<float> &gains)
{
    if (f <= 0)
        return false;
    long long steps;  // frames from the nearer end, in units of the fade
    if (d < f)
        steps = d;
    else if (d >= L - f)
        steps = L - d;
    else
        return false;
    const float x = static_cast<float>(steps) * (1.0f / static_cast<float>(f));
    gains = to_single(equal_power_pair(static_cast<double>(x) * quarter_turn));
    return true;
}

// Samples [from, to) of a block in which no command falls: the head and the
// mode stay as they are, so each mode is one plain loop. Every input sample
// is read before the outlet sample of its index.
static void tapedeck_run(t_tapedeck *x, const t_sample *in, t_sample *out, int from, int to, float inverse,
                         bool &redraw)
{
    t_word *s = x->array.samples;
    const int limit = std::min(x->region_end, x->array.frames);  // the head writes below it
    while (from < to) {
        if (x->position >= limit) {
            // The region (or the array) ends here: idle, the head back on 0.
            redraw = true;
            x->recording = 0;
            x->position = 0;
            out[from++] = 0.0f;
            continue;
        }
        if (!x->recording || x->mode == mode_lock) {
            const float held = static_cast<float>(x->position) * inverse;
            std::fill(out + from, out + to, held);
            return;
        }
        const int count = std::min(to - from, limit - x->position);
        const int p = x->position;
        if (x->armed[0]) {
            // The whole stretch of input is read before any outlet sample is written.
            if (x->mode == mode_record) {
                for (int j = 0; j < count; ++j)
                    s[p + j].w_float = in[from + j];
            } else if (x->mode == mode_overdub) {
                for (int j = 0; j < count; ++j)
                    s[p + j].w_float += in[from + j];
            } else {
                const long long L = x->region_length;
                for (int j = 0; j < count; ++j) {
                    t_gainpair<float> gains;
                    if (tapedeck_punch_gains(p + j - x->region_start, L, x->fade, gains))
                        s[p + j].w_float = crossfade(gains, s[p + j].w_float, in[from + j]);
                    else
                        s[p + j].w_float = in[from + j];
                }
            }
        }
        for (int j = 0; j < count; ++j)
            out[from + j] = static_cast<float>(p + j + 1) * inverse;
        x->position = p + count;
        from += count;
    }
}

// The first sample at or after `from` that is a command (a click that is a
// number), or n; eight samples at a time while they hold no click.
static int tapedeck_next_command(const t_sample *control, int from, int n)
{
    int i = from;
    for (; i + 8 <= n; i += 8)
        for (int mask = click_mask8(control + i); mask; mask &= mask - 1) {
            const int k = i + __builtin_ctz(static_cast<unsigned>(mask));
            if (!std::isnan(control[k]))
                return k;
        }
    for (; i < n; ++i)
        if (control[i] != 0.0f && !std::isnan(control[i]))
            return i;
    return n;
}

static t_int *tapedeck_perform(t_int *w)
{
    t_tapedeck *x = reinterpret_cast<t_tapedeck *>(w[1]);
    const t_sample *control = reinterpret_cast<t_sample *>(w[2]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[3]);
    t_sample *out = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);

    // The vector held since the DSP start must still be the array's.
    if (x->array.valid && !arrayref_current(x->array))
        arrayref_forget(x->array);
    if (!x->array.valid) {
        std::memset(out, 0, sizeof(t_sample) * n);
        return w + 6;
    }
    const float inverse = 1.0f / static_cast<float>(x->array.frames);
    bool redraw = false;
    int from = 0;
    for (int i = tapedeck_next_command(control, 0, n); i < n; i = tapedeck_next_command(control, i + 1, n)) {
        const float c = control[i];
        tapedeck_run(x, in, out, from, i, inverse, redraw);
        // Range tests before truncating: -3 < c <= -2 stops, 1 <= c < channels + 1 arms.
        if (c > -3.0f && c <= -2.0f) {
            redraw = true;
            x->recording = 0;
            x->position = 0;
            out[i] = 0.0f;
            from = i + 1;
            continue;
        }
        if (c >= 1.0f && c < static_cast<float>(x->channels + 1)) {
            std::fill(x->armed, x->armed + x->channels, 0);
            x->armed[to_int(c) - 1] = 1;
        }
        tapedeck_start(x);
        tapedeck_run(x, in, out, i, i + 1, inverse, redraw);
        from = i + 1;
    }
    tapedeck_run(x, in, out, from, n, inverse, redraw);
    if (x->recording) {
        x->recorded += n;
        if (x->recorded > redraw_interval) {
            redraw = true;
            x->recorded = 0;
        }
    }
    if (redraw)
        tapedeck_redraw(x);
    return w + 6;
}

// Attaches the array, fills in a region never set with the whole array, stores the rate.
static void tapedeck_dsp(t_tapedeck *x, t_signal **sp)
{
    if (arrayref_attach(x, x->array, x->array.name, tapedeck_texts) && x->array.frames < 1)
        arrayref_forget(x->array);  // no frame to record into
    if (x->region_start < 0 && x->region_end < 0)
        tapedeck_set_region(x, 0, x->array.frames);
    dsp_add(tapedeck_perform, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, static_cast<t_int>(sp[0]->s_n));
    x->sr = sp[0]->s_sr;
}

// -1 arms every channel, 0 disarms every channel, 1 ... channels arms that one.
static void tapedeck_arm(t_tapedeck *x, t_floatarg f)
{
    const int n = to_int(f);
    if (n == -1)
        std::fill(x->armed, x->armed + x->channels, 1);
    else if (n == 0)
        std::fill(x->armed, x->armed + x->channels, 0);
    else if (f > 0.0f && f <= static_cast<float>(x->channels))
        x->armed[n - 1] = 1;
}

static void tapedeck_disarm(t_tapedeck *x, t_floatarg f)
{
    const int n = to_int(f);
    if (n >= 1 && n <= x->channels)
        x->armed[n - 1] = 0;
}

static void tapedeck_record(t_tapedeck *x) { x->mode = mode_record; }

static void tapedeck_overdub(t_tapedeck *x) { x->mode = mode_overdub; }

static void tapedeck_punch(t_tapedeck *x) { x->mode = mode_punch; }

static void tapedeck_lock(t_tapedeck *x) { x->mode = mode_lock; }

// The fade in ms: (ms * rate) in single precision, * 0.001 in double, truncated.
static void tapedeck_punchfade(t_tapedeck *x, t_floatarg ms)
{
    x->fade = to_int(static_cast<double>(ms * x->sr) * 0.001);
}

// The region in ms, clipped to the array of the last attach.
static void tapedeck_region(t_tapedeck *x, t_floatarg start_ms, t_floatarg end_ms)
{
    const int frames = x->array.frames;
    int start = to_int(static_cast<double>(start_ms) * 0.001 * x->sr);
    int end = to_int(static_cast<double>(end_ms) * 0.001 * x->sr);
    if (start < 0 || start >= frames)
        start = 0;
    if (end >= frames)
        end = frames;
    tapedeck_set_region(x, start, end);
}

// The region in frames, clipped to the array of the last attach.
static void tapedeck_regionsamps(t_tapedeck *x, t_floatarg start_frame, t_floatarg end_frame)
{
    const int frames = x->array.frames;
    const int start = start_frame < 0.0f || start_frame > static_cast<float>(frames - 1) ? 0 : to_int(start_frame);
    const int end = to_int(std::min(static_cast<double>(end_frame), static_cast<double>(frames)));
    tapedeck_set_region(x, start, end);
}

static void *tapedeck_new(t_symbol *name)
{
    t_tapedeck *x = reinterpret_cast<t_tapedeck *>(pd_new(tapedeck_class));
    arrayref_init(x->array, name);
    x->channels = deck_channels;
    x->armed = alloc_zeroed<int>(static_cast<size_t>(x->channels));
    if (!x->armed) {
        error("%s: no memory for %d channels", class_name, x->channels);
        pd_free(&x->x_obj.ob_pd);  // runs tapedeck_free
        return nullptr;
    }
    std::fill(x->armed, x->armed + x->channels, 1);
    x->mode = mode_record;
    x->region_start = -1;
    x->region_end = -1;
    x->sr = sys_getsr();
    x->fade = to_int(static_cast<double>(x->sr) * default_fade_s);
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void tapedeck_free(t_tapedeck *x) { free_block(x->armed, static_cast<size_t>(x->channels)); }

VANTOREL_SETUP tapedeck_tilde_setup(void)
{
    tapedeck_class = class_new(gensym("tapedeck~"), constructor(tapedeck_new), method(tapedeck_free),
                               sizeof(t_tapedeck), 0, A_SYMBOL, 0);
    CLASS_MAINSIGNALIN(tapedeck_class, t_tapedeck, x_f);
    class_addmethod(tapedeck_class, method(tapedeck_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(tapedeck_class, method(tapedeck_arm), gensym("arm"), A_FLOAT, 0);
    class_addmethod(tapedeck_class, method(tapedeck_disarm), gensym("disarm"), A_FLOAT, 0);
    class_addmethod(tapedeck_class, method(tapedeck_record), gensym("record"), A_NULL);
    class_addmethod(tapedeck_class, method(tapedeck_overdub), gensym("overdub"), A_NULL);
    class_addmethod(tapedeck_class, method(tapedeck_punch), gensym("punch"), A_NULL);
    class_addmethod(tapedeck_class, method(tapedeck_lock), gensym("lock"), A_NULL);
    class_addmethod(tapedeck_class, method(tapedeck_punchfade), gensym("punchfade"), A_FLOAT, 0);
    class_addmethod(tapedeck_class, method(tapedeck_region), gensym("region"), A_FLOAT, A_FLOAT, 0);
    class_addmethod(tapedeck_class, method(tapedeck_regionsamps), gensym("regionsamps"), A_FLOAT, A_FLOAT, 0);
    banner("tapedeck~");
}
