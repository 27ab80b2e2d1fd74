// throbber~: a band-limited pulse train. The sum of the first N harmonics of
// the frequency, harmonic k weighted by sin(pi k w) for the pulse width w
// (0 ... 1), each harmonic with its own running phase, divided by N.
// Arguments: frequency (Hz, read but not used: the frequency inlet starts at
// 0), harmonic count N (1 ... 256, default 8). Inlets: frequency (Hz,
// signal), pulse width (signal). Outlet: the pulse train. The phases return to
// 0 only when a DSP start brings a new sample rate.
#include "host.h"
#include "wavetable.h"

#include <cstdlib>
#include <cstring>

using namespace vantorel;

namespace {

constexpr int table_bits = 14;
constexpr int table_length = 1 << table_bits;  // points of the sine period
constexpr float table_span = static_cast<float>(table_length);
constexpr int max_harmonics = 256;
constexpr int default_harmonics = 8;
constexpr int chunk = 64;  // samples read from the inlets before the harmonics run over them

}  // namespace

static t_class *throbber_class;
// One sine period for every object of the class (read only, filled at setup):
// a copy per object would crowd the processor's caches once a patch holds
// many of them.
static float throbber_sine[table_length];

struct t_throbber {
    t_object x_obj;
    t_float x_f;                   // frequency inlet without a signal (Hz)
    int harmonic_count;            // N, harmonics summed, 1 ... 256
    float gain;                    // 1 / N
    const float *sine_table;       // one sine period, table_length points (the class's)
    float *harmonic_phases;        // per harmonic: running phase (points), [0, table_length)
    float increment_factor;        // table_length / sr (points per sample per Hz)
    short muted;                   // non-zero: output zeros, phases stand still
    float sr;                      // sample rate (Hz)
    float weights[max_harmonics];  // sin(pi k w) of harmonics 1 ... weight_count
    float weight_half;             // w * 8192 of the width w the weights belong to
    int weight_count;              // harmonics the weights hold; 0: none yet
};

// sin(pi k w) for harmonic k at half_periods = w * 8192 table points.
static inline float throbber_weight(const float *table, int k, float half_periods)
{
    int index = to_int(static_cast<float>(k) * half_periods);
    if (index > table_length - 1)
        index &= table_length - 1;
    return table[index];
}

// One step of harmonic k (kf = k as a float): its phase grows by k f and is
// wrapped; returns the weight times the table at the new phase.
template <bool Uniform>
static inline float throbber_step(float &phase, float kf, int k, float f, float weight, float half,
                                  const float *table)
{
    phase = wrap_position_float(phase + kf * f, table_span);
    if (!Uniform)
        weight = throbber_weight(table, k, half);
    return weight * table[static_cast<int>(phase)];
}

// Harmonics k0 ... k0 + 3 over m samples, sum[i] gaining their terms in the
// order of k. The four phases are independent, so their steps overlap.
// Uniform: the weights of `weights`; else the weights at half[i].
template <bool Uniform>
static inline void throbber_four(float *phases, const float *weights, const float *table, int k0, const float *f,
                                 const float *half, float *sum, int m)
{
    float p0 = phases[k0 - 1], p1 = phases[k0], p2 = phases[k0 + 1], p3 = phases[k0 + 2];
    const float k0f = static_cast<float>(k0), k1f = static_cast<float>(k0 + 1);
    const float k2f = static_cast<float>(k0 + 2), k3f = static_cast<float>(k0 + 3);
    const float w0 = weights[k0 - 1], w1 = weights[k0], w2 = weights[k0 + 1], w3 = weights[k0 + 2];
    for (int i = 0; i < m; ++i) {
        float s = sum[i];
        s += throbber_step<Uniform>(p0, k0f, k0, f[i], w0, half[i], table);
        s += throbber_step<Uniform>(p1, k1f, k0 + 1, f[i], w1, half[i], table);
        s += throbber_step<Uniform>(p2, k2f, k0 + 2, f[i], w2, half[i], table);
        s += throbber_step<Uniform>(p3, k3f, k0 + 3, f[i], w3, half[i], table);
        sum[i] = s;
    }
    phases[k0 - 1] = p0;
    phases[k0] = p1;
    phases[k0 + 1] = p2;
    phases[k0 + 2] = p3;
}

// Harmonic k alone over m samples.
template <bool Uniform>
static inline void throbber_one(float *phases, const float *weights, const float *table, int k, const float *f,
                                const float *half, float *sum, int m)
{
    float p = phases[k - 1];
    const float kf = static_cast<float>(k), w = weights[k - 1];
    for (int i = 0; i < m; ++i)
        sum[i] += throbber_step<Uniform>(p, kf, k, f[i], w, half[i], table);
    phases[k - 1] = p;
}

template <bool Uniform>
static void throbber_harmonics_run(t_throbber *x, const float *f, const float *half, float *sum, int m)
{
    const int count = x->harmonic_count;
    int k = 1;
    for (; k + 3 <= count; k += 4)
        throbber_four<Uniform>(x->harmonic_phases, x->weights, x->sine_table, k, f, half, sum, m);
    for (; k <= count; ++k)
        throbber_one<Uniform>(x->harmonic_phases, x->weights, x->sine_table, k, f, half, sum, m);
}

static t_int *throbber_perform(t_int *w)
{
    t_throbber *x = reinterpret_cast<t_throbber *>(w[1]);
    const t_sample *frequency = reinterpret_cast<t_sample *>(w[2]);
    const t_sample *width = reinterpret_cast<t_sample *>(w[3]);
    t_sample *out = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);

    if (x->muted) {
        std::memset(out, 0, sizeof(t_sample) * static_cast<size_t>(n));
        return w + 6;
    }
    const float factor = x->increment_factor;
    // In chunks: every inlet sample of the chunk is read before any outlet
    // sample, which may share its memory; then the harmonics run one group
    // after another over the chunk.
    float f[chunk];     // phase increment of harmonic 1 (table points per sample)
    float half[chunk];  // pulse width times half the table (points)
    float sum[chunk];
    for (int start = 0; start < n; start += chunk) {
        const int m = n - start < chunk ? n - start : chunk;
        bool uniform = true;
        for (int i = 0; i < m; ++i) {
            float pulse = width[start + i];
            if (!(pulse >= 0.0f))  // NaN too
                pulse = 0.0f;
            if (pulse > 1.0f)
                pulse = 1.0f;
            f[i] = frequency[start + i] * factor;
            half[i] = pulse * 8192.0f;
            uniform = uniform && half[i] == half[0];
            sum[i] = 0.0f;
        }
        if (uniform) {
            // The weights are kept while the width (and the count) repeat.
            const int count = x->harmonic_count;
            if (half[0] != x->weight_half || count != x->weight_count) {
                for (int k = 1; k <= count; ++k)
                    x->weights[k - 1] = throbber_weight(x->sine_table, k, half[0]);
                x->weight_half = half[0];
                x->weight_count = count;
            }
            throbber_harmonics_run<true>(x, f, half, sum, m);
        } else {
            throbber_harmonics_run<false>(x, f, half, sum, m);
        }
        for (int i = 0; i < m; ++i)
            out[start + i] = sum[i] * x->gain;
    }
    return w + 6;
}

static void throbber_dsp(t_throbber *x, t_signal **sp)
{
    const float sr = sp[0]->s_sr;
    if (sr == 0.0f) {
        error("zero sampling rate");
        dsp_add_zero(sp[2]->s_vec, sp[2]->s_n);  // the host does not clear a reused outlet vector
        return;
    }
    if (sr != x->sr) {
        x->sr = sr;
        x->increment_factor = table_span / sr;
        std::memset(x->harmonic_phases, 0, sizeof(float) * max_harmonics);
    }
    dsp_add(throbber_perform, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void throbber_mute(t_throbber *x, t_floatarg f) { x->muted = to_flag(f); }

// A new count keeps every phase: harmonics dropped now resume where they
// stood when the count rises again.
static void throbber_harmonics(t_throbber *x, t_floatarg f)
{
    if (!(f >= 2 && f <= max_harmonics)) {
        error("harmonic count out of bounds");
        return;
    }
    x->harmonic_count = to_int(f);
    x->gain = 1.0f / static_cast<float>(x->harmonic_count);
}

static void throbber_free(t_throbber *x) { std::free(x->harmonic_phases); }

static void *throbber_new(t_symbol *, int argc, t_atom *argv)
{
    t_throbber *x = reinterpret_cast<t_throbber *>(pd_new(throbber_class));
    // The first argument, a frequency, has no effect: the frequency inlet starts at 0 Hz.
    int count = argc > 1 ? to_int(atom_getfloatarg(1, argc, argv)) : default_harmonics;
    if (count < 1 || count > max_harmonics) {
        error("%d is an illegal number of components, setting to 8", count);
        count = default_harmonics;
    }
    x->harmonic_count = count;
    x->gain = 1.0f / static_cast<float>(count);
    const float sr = sys_getsr();
    if (sr == 0.0f)
        error("zero sampling rate, setting to 44100");
    x->sr = rate_or_fallback(sr);
    x->increment_factor = table_span / x->sr;
    x->sine_table = throbber_sine;
    x->harmonic_phases = static_cast<float *>(std::calloc(max_harmonics, sizeof(float)));
    if (!x->harmonic_phases) {
        pd_free(&x->x_obj.ob_pd);
        return nullptr;
    }
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

VANTOREL_SETUP throbber_tilde_setup(void)
{
    throbber_class = class_new(gensym("throbber~"), reinterpret_cast<t_newmethod>(throbber_new),
                               reinterpret_cast<t_method>(throbber_free), sizeof(t_throbber), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(throbber_class, t_throbber, x_f);
    class_addmethod(throbber_class, reinterpret_cast<t_method>(throbber_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(throbber_class, reinterpret_cast<t_method>(throbber_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(throbber_class, reinterpret_cast<t_method>(throbber_harmonics), gensym("harmonics"), A_FLOAT,
                    0);
    sine_period(throbber_sine, table_bits);
    banner("throbber~");
}
