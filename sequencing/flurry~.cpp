// flurry~: turns each click into a flam, a train of copies of the click whose
// gaps move exponentially from a start delay to an end delay and whose gain
// falls by a fixed factor per copy. No arguments. Inlets: clicks; a gate
// (a click is flammed where the gate is non-zero, or always with `flamall 1`).
// Outlet: the input passed through plus the attacks of up to 64 flams at once,
// sample-accurately across blocks; the first attack falls on the click's own
// sample. Messages: setflam startdelay enddelay attacks slope gainatten (ms,
// ms, 2..128, curvature, gain per attack), flamall, bypass (passes the input
// and freezes every flam).
#include "clickscan.h"
#include "host.h"

#include <climits>
#include <cmath>
#include <cstring>

using namespace vantorel;

namespace {

constexpr int max_flams = 64;     // flams sounding at once
constexpr int max_attacks = 128;  // attacks per flam
constexpr float min_delay = 1e-5f;  // seconds: start and end delays of 0 or less become this
constexpr float flat_slope = 1e-4f; // a slope of 0 becomes this

struct t_flam {
    float times[max_attacks];  // cumulative delay of each attack (seconds); attack 0 is 0
    int samples[max_attacks];  // sample of each attack, from the start of the block of the click
    int next;                  // index of the attack still to come
    float factor;              // multiplier of the gain after each attack
    float gain;                // amplitude of the next attack; starts as the click's value
    int count;                 // attacks of this flam
    int counter;               // samples since the start of the block of the click, stopped at INT_MAX
    short active;              // non-zero while the flam sounds
};

}  // namespace

static t_class *flurry_class;

struct t_flurry {
    t_object x_obj;
    t_float x_f;         // main signal inlet
    t_flam *flams;       // the pool of max_flams flams
    float start_delay;   // seconds, the first gap of a flam
    float end_delay;     // seconds, the last gap
    float factor;        // gain multiplier per attack
    float slope;         // curvature of the spacing (negative: most change early)
    int attacks;         // attacks per flam, 2 ... max_attacks
    float sr;            // sample rate read at creation (Hz), 0 kept
    short flam_all;      // non-zero: every click is flammed, whatever the gate
    short bypass;        // non-zero: the input passes unchanged and the flams stand still
    int rejected;        // clicks of the last blocks that found no free flam, reported by `report`
    t_clock *report;     // posts "too many flams" after the DSP tick
};

// Starts flam f for a click of `value` at sample i of this block.
static void flurry_start(const t_flurry *x, t_flam &f, int i, float value)
{
    f.active = 1;
    f.times[0] = 0.0f;
    f.samples[0] = i;
    f.factor = x->factor;
    f.gain = value;
    f.next = 0;
    f.counter = 0;
    f.count = x->attacks;
    const int n = f.count;
    const double k = 1.0 / (static_cast<double>(n) - 1.0);
    const double c = (x->end_delay - x->start_delay) / (1.0 - std::exp(static_cast<double>(x->slope)));
    for (int v = 1; v < n; ++v) {
        const float gap = static_cast<float>(
            (1.0 - std::exp(static_cast<double>(static_cast<float>(v) * x->slope) * k)) * c + x->start_delay);
        f.times[v] = gap + f.times[v - 1];
        f.samples[v] = to_int(f.times[v] * x->sr + static_cast<float>(i));
    }
}

// Adds flam f's attacks due in a block of n samples to out. The counter
// stands at f.counter + j at sample j; an attack fires at the first sample
// whose counter has reached its sample, at most one per sample.
static void flurry_sound(t_flam &f, t_sample *out, int n)
{
    long long j = 0;
    for (;;) {
        const long long due = static_cast<long long>(f.samples[f.next]) - f.counter;
        if (due > j)
            j = due;
        if (j >= n)
            break;
        out[j] += f.gain;
        f.gain *= f.factor;
        if (static_cast<double>(f.gain) <= 0.001)
            f.active = 0;
        if (++f.next >= f.count)
            f.active = 0;
        if (!f.active)
            return;
        ++j;
    }
    const long long counter = static_cast<long long>(f.counter) + n;
    f.counter = counter > INT_MAX ? INT_MAX : static_cast<int>(counter);
}

static t_int *flurry_perform(t_int *w)
{
    t_flurry *x = reinterpret_cast<t_flurry *>(w[1]);
    const t_sample *click = reinterpret_cast<t_sample *>(w[2]);
    const t_sample *gate = reinterpret_cast<t_sample *>(w[3]);
    t_sample *out = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);

    if (x->bypass) {
        if (out != click)
            std::memmove(out, click, sizeof(t_sample) * static_cast<size_t>(n));
        return w + 6;
    }
    // New flams first, from the inputs as they came (the output may be the
    // memory of either inlet): every flam of a block starts before any sounds.
    for (int g = 0; g < n; g += 8) {
        if (g + 8 <= n && !click_mask8(click + g))
            continue;
        const int end = g + 8 < n ? g + 8 : n;
        for (int i = g; i < end; ++i) {
            if (click[i] == 0.0f || (gate[i] == 0.0f && !x->flam_all))
                continue;
            int f = 0;
            while (f < max_flams && x->flams[f].active)
                ++f;
            if (f == max_flams) {
                ++x->rejected;
                clock_delay(x->report, 0);
                continue;
            }
            flurry_start(x, x->flams[f], i, click[i]);
        }
    }
    if (out != click)
        std::memmove(out, click, sizeof(t_sample) * static_cast<size_t>(n));
    // Flam by flam in pool order: each sample's attacks are added in that order.
    for (int f = 0; f < max_flams; ++f)
        if (x->flams[f].active)
            flurry_sound(x->flams[f], out, n);
    return w + 6;
}

static void flurry_report(t_flurry *x)
{
    for (; x->rejected > 0; --x->rejected)
        post("too many flams");
}

static void flurry_dsp(t_flurry *x, t_signal **sp)
{
    dsp_add(flurry_perform, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void flurry_setflam(t_flurry *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc != 5) {
        error("%s: setflam format: startdelay enddelay attacks slope gainatten", "flurry~");
        return;
    }
    x->start_delay = static_cast<float>(static_cast<double>(atom_getfloatarg(0, argc, argv)) * 0.001);
    x->end_delay = static_cast<float>(static_cast<double>(atom_getfloatarg(1, argc, argv)) * 0.001);
    x->attacks = to_int(atom_getfloatarg(2, argc, argv));
    x->slope = atom_getfloatarg(3, argc, argv);
    x->factor = atom_getfloatarg(4, argc, argv);
    if (x->slope == 0.0f)
        x->slope = flat_slope;
    if (x->start_delay <= 0.0f)
        x->start_delay = min_delay;
    if (x->end_delay <= 0.0f)
        x->end_delay = min_delay;
    if (x->attacks < 2)
        x->attacks = 2;
    if (x->attacks > max_attacks) {
        post("%s: exceeded maximum of %d attacks", "flurry~", max_attacks);
        x->attacks = max_attacks;
    }
}

static void flurry_flamall(t_flurry *x, t_floatarg f) { x->flam_all = to_flag(f); }

static void flurry_bypass(t_flurry *x, t_floatarg f) { x->bypass = to_flag(f); }

static void *flurry_new(void)
{
    t_flurry *x = reinterpret_cast<t_flurry *>(pd_new(flurry_class));
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    x->sr = sys_getsr();
    x->start_delay = 0.025f;
    x->end_delay = 0.1f;
    x->factor = 0.8f;
    x->slope = -3.0f;
    x->attacks = 8;
    x->flams = alloc_zeroed<t_flam>(max_flams);
    x->report = clock_new(x, method(flurry_report));
    if (!x->flams || !x->report) {
        error("flurry~: no memory for %d flams", max_flams);
        pd_free(&x->x_obj.ob_pd);  // runs flurry_free
        return nullptr;
    }
    return x;
}

static void flurry_free(t_flurry *x)
{
    free_block(x->flams, max_flams);
    if (x->report)
        clock_free(x->report);
}

VANTOREL_SETUP flurry_tilde_setup(void)
{
    flurry_class =
        class_new(gensym("flurry~"), constructor(flurry_new), method(flurry_free), sizeof(t_flurry), 0, A_NULL);
    CLASS_MAINSIGNALIN(flurry_class, t_flurry, x_f);
    class_addmethod(flurry_class, method(flurry_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(flurry_class, method(flurry_setflam), gensym("setflam"), A_GIMME, 0);
    class_addmethod(flurry_class, method(flurry_flamall), gensym("flamall"), A_FLOAT, 0);
    class_addmethod(flurry_class, method(flurry_bypass), gensym("bypass"), A_FLOAT, 0);
    banner("flurry~");
}
