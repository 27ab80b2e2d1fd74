// crumble~: a granular pitch shifter. Its input is written into a private
// ring of four grain lengths and read back by three heads moving at the
// transposition rate, each shaped by a Hann window of one grain length, the
// windows a third of a grain apart; when a head's window completes it jumps
// to the point just written. Argument: the grain length (ms; outside 6 ...
// 4410000 samples it becomes 2048 samples). Inlets: the signal, the rate
// (ring slots per output sample: 0.5 an octave down, 2 an octave up; only the
// last sample of a block counts, from the next block on, and anything but a
// positive finite rate means 0.5). Outlet: the sum of the three heads. The
// sample rate is read at creation and by `size` only.
#include "host.h"
#include "samples.h"

#include <cmath>
#include <cstring>

using namespace vantorel;

namespace {

constexpr int min_grain = 6;             // shortest grain at creation (samples)
constexpr int max_grain = 4410000;       // longest grain at creation (samples)
constexpr int fallback_grain = 2048;     // the grain an out-of-range argument gets (samples)
constexpr int min_size = 8;              // shortest grain `size` takes (samples)
constexpr int ring_grains = 4;           // the ring holds four grains
constexpr float default_rate = 0.5f;     // the rate when the signal gives none usable
constexpr double third = 0.3333333333333333;
constexpr double two_thirds = 0.6666666666666666;
constexpr int heads = 3;

// The periodic Hann window of N points: w[0] = 0, the phase i * (1/N) in
// float, the cosine in double.
void crumble_window(float *w, int n)
{
    const float inv = 1.0f / static_cast<float>(n);
    w[0] = 0.0f;
    for (int i = 1; i < n; ++i)
        w[i] = static_cast<float>(0.5 - 0.5 * std::cos(6.2831853072 * static_cast<double>(static_cast<float>(i) * inv)));
}

// A read position brought back into the ring after a step: the subtraction
// for ordinary rates, one bounded reduction for a step many rings long.
inline float crumble_wrap(float p, float r)
{
    for (int t = 0; t < 4 && p >= r; ++t)
        p -= r;
    if (p >= r) {
        p = static_cast<float>(std::fmod(static_cast<double>(p), static_cast<double>(r)));
        if (!(p >= 0.0f && p < r))
            p = 0.0f;
    }
    return p;
}

}  // namespace

static t_class *crumble_class;

struct t_crumble {
    t_object x_obj;
    t_float x_f;             // main signal inlet
    float *ring;             // input history: ring_grains * max_size floats; null without a ring
    int grainsize;           // N, the grain length (samples)
    int ring_length;         // ring in use: ring_grains * N (samples)
    int max_size;            // grain length at creation (samples), at most max_grain; 0 without a ring
    float grain_time;        // the creation argument (s)
    float sr;                // sample rate at creation (Hz)
    float *window;           // max_size Hann values, the first N in use
    int win_index[heads];    // each head's place in its window, 0 ... N - 1
    float read[heads];       // each head's read position in the ring (samples)
    float rate;              // the increment of the next block (ring slots per sample)
    int write_index;         // the next ring slot written
    short mute;              // 1: zeros, nothing moves
};

// The heads at 0, N/3 and 2N/3 of their windows and ring, the write point at 0.
static void crumble_reset_heads(t_crumble *x)
{
    const double n = static_cast<double>(x->grainsize);
    x->win_index[0] = 0;
    x->win_index[1] = to_int(n * third);
    x->win_index[2] = to_int(n * two_thirds);
    x->read[0] = 0.0f;
    x->read[1] = static_cast<float>(n * third);
    x->read[2] = static_cast<float>(n * two_thirds);
    x->write_index = 0;
}

static t_int *crumble_perform(t_int *w)
{
    t_crumble *x = reinterpret_cast<t_crumble *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    const t_sample *rate_in = reinterpret_cast<t_sample *>(w[3]);
    t_sample *out = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);

    if (x->mute || !x->ring) {
        std::memset(out, 0, sizeof(t_sample) * n);
        return w + 6;
    }
    float *ring = x->ring;
    const float *window = x->window;
    const int len = x->ring_length;
    const float lenf = static_cast<float>(len);
    const int grain = x->grainsize;
    const float r = x->rate;  // the last block's final rate
    float rate = x->rate;
    int write = x->write_index;
    float p[heads] = {x->read[0], x->read[1], x->read[2]};
    int h[heads] = {x->win_index[0], x->win_index[1], x->win_index[2]};

    for (int i = 0; i < n; ++i) {
        const float input = in[i];
        const float next = rate_in[i];
        rate = next > 0.0f && std::isfinite(next) ? next : default_rate;
        const int wp = write < len ? write : 0;
        ring[wp] = input;
        write = wp + 1;
        float sum = 0.0f;
        for (int j = 0; j < heads; ++j) {
            int k = static_cast<int>(std::floor(p[j]));
            const float f = p[j] - static_cast<float>(k);
            if (k >= len)
                k -= len;
            const int k1 = k + 1 < len ? k + 1 : 0;
            sum += between(ring[k], ring[k1], f) * window[h[j]];
            if (++h[j] == grain) {
                h[j] = 0;
                p[j] = static_cast<float>(wp);
            }
            p[j] = crumble_wrap(p[j] + r, lenf);
        }
        out[i] = sum;
    }
    x->rate = rate;
    x->write_index = write;
    for (int j = 0; j < heads; ++j) {
        x->read[j] = p[j];
        x->win_index[j] = h[j];
    }
    return w + 6;
}

static void crumble_dsp(t_crumble *x, t_signal **sp)
{
    dsp_add(crumble_perform, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void crumble_clear(t_crumble *x)
{
    if (x->ring)
        std::memset(x->ring, 0, sizeof(float) * static_cast<size_t>(x->ring_length));
}

static void crumble_mute(t_crumble *x, t_floatarg f) { x->mute = to_flag(f); }

static void crumble_size(t_crumble *x, t_floatarg ms)
{
    if (!x->ring)
        return;
    const int n = to_int(ms * 0.001f * sys_getsr());
    if (n >= x->max_size) {
        error("crumble~: specified size over preset maximum, no action taken");
        return;
    }
    if (n < min_size) {
        error("crumble~: grainsize too small");
        return;
    }
    x->grainsize = n;
    x->ring_length = ring_grains * n;
    crumble_window(x->window, n);
    crumble_reset_heads(x);
}

static void *crumble_new(t_floatarg ms)
{
    t_crumble *x = reinterpret_cast<t_crumble *>(pd_new(crumble_class));
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    x->sr = sys_getsr();
    x->grain_time = ms * 0.001f;
    x->rate = default_rate;
    if (x->sr == 0.0f) {
        post("crumble~: dodging zero sampling rate!");
        return x;
    }
    // The float is tested before it becomes an int: 1e10 ms is out of range, not a wrapped int.
    const float g = x->sr * x->grain_time;
    int grain;
    if (g >= static_cast<float>(min_grain) && g < static_cast<float>(max_grain + 1)) {
        grain = to_int(g);
    } else {
        grain = fallback_grain;
        post("crumble~: grainsize autoset to %d samples, rather than user-specified length %.0f", fallback_grain, g);
    }
    const size_t ring_floats = static_cast<size_t>(ring_grains) * static_cast<size_t>(grain);
    x->ring = alloc_zeroed<float>(ring_floats);
    x->window = alloc_zeroed<float>(static_cast<size_t>(grain));
    if (!x->ring || !x->window) {
        error("crumble~: no memory for a grain of %d samples", grain);
        free_block(x->ring, ring_floats);
        free_block(x->window, static_cast<size_t>(grain));
        return x;
    }
    x->max_size = grain;
    x->grainsize = grain;
    x->ring_length = ring_grains * grain;
    crumble_window(x->window, grain);
    crumble_reset_heads(x);
    return x;
}

static void crumble_dsp_free(t_crumble *x)
{
    free_block(x->ring, static_cast<size_t>(ring_grains) * static_cast<size_t>(x->max_size));
    free_block(x->window, static_cast<size_t>(x->max_size));
}

VANTOREL_SETUP crumble_tilde_setup(void)
{
    crumble_class = class_new(gensym("crumble~"), constructor(crumble_new), method(crumble_dsp_free),
                              sizeof(t_crumble), 0, A_FLOAT, 0);
    CLASS_MAINSIGNALIN(crumble_class, t_crumble, x_f);
    class_addmethod(crumble_class, method(crumble_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(crumble_class, method(crumble_clear), gensym("clear"), A_NULL);
    class_addmethod(crumble_class, method(crumble_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(crumble_class, method(crumble_size), gensym("size"), A_FLOAT, 0);
    banner("crumble~");
}
