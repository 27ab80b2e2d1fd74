// warptone~: one sine period read through an exponentially warped phase. A
// running phase p in (0, 1] becomes (1 - e^(g p)) / (1 - e^g) of the table
// before a truncating read, so positive slopes g stretch the start of the
// period and compress its end, negative slopes the reverse; a slope of 0 plays
// the plain sine. No arguments are read. Inlets: frequency (Hz, signal; a
// negative frequency runs forward too), slope g (signal). Outlet: the warped
// sine. The phase is never reset.
#include "host.h"
#include "wavetable.h"

#include <cmath>
#include <cstring>

using namespace vantorel;

namespace {

constexpr int table_bits = 15;
constexpr int table_length = 1 << table_bits;  // points of the sine period
constexpr float table_span = static_cast<float>(table_length);
// The slope that stands for 0, and 1 - e^g there.
constexpr float flat_slope = 1e-6f;
constexpr double flat_h = -1.000000497519693e-6;
constexpr int chunk = 64;  // samples whose warps are found before their table reads

}  // namespace

static t_class *warptone_class;
// One sine period for every object of the class (read only, filled at setup):
// a copy per object would crowd the processor's caches once a patch holds
// many of them.
static float warptone_sine[table_length];

struct t_warptone {
    t_object x_obj;
    t_float x_f;              // frequency inlet without a signal (Hz)
    const float *sine_table;  // one sine period, table_length points (the class's)
    float phase;              // running phase (cycles), in (0, 1] once running
    short muted;              // non-zero: output zeros, the phase stands still
    float inverse_rate;       // 1 / sr (seconds per sample)
    float sr;                 // sample rate (Hz)
    float slope_in;           // the slope sample the next two belong to
    float slope;              // the slope used: slope_in, or flat_slope
    double h;                 // 1 - e^slope
};

// The slope and 1 - e^slope for a slope sample. A slope of 0, or one so
// small that 1 - e^g is 0 in double, plays as flat_slope: the warp tends to
// the identity there.
static void warptone_slope(t_warptone *x, float g)
{
    x->slope_in = g;
    const double h = g != 0.0f ? 1.0 - std::exp(static_cast<double>(g)) : 0.0;
    if (h == 0.0) {
        x->slope = flat_slope;
        x->h = flat_h;
    } else {
        x->slope = g;
        x->h = h;
    }
}

static t_int *warptone_perform(t_int *w)
{
    t_warptone *x = reinterpret_cast<t_warptone *>(w[1]);
    const t_sample *frequency = reinterpret_cast<t_sample *>(w[2]);
    const t_sample *slope = reinterpret_cast<t_sample *>(w[3]);
    t_sample *out = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);

    if (x->muted) {
        std::memset(out, 0, sizeof(t_sample) * static_cast<size_t>(n));
        return w + 6;
    }
    const float *table = x->sine_table;
    const float inverse_rate = x->inverse_rate;
    float phase = x->phase;
    // In chunks: first the phases and slopes of the whole chunk (every inlet
    // sample is read before any outlet sample, which may share its memory),
    // then the warps, then the table reads, which no longer wait on one another.
    float warp_in[chunk];  // slope times phase
    double h[chunk];       // 1 - e^slope
    int point[chunk];      // table point
    for (int start = 0; start < n; start += chunk) {
        const int m = n - start < chunk ? n - start : chunk;
        for (int i = 0; i < m; ++i) {
            const float g_in = slope[start + i];
            const float f = frequency[start + i] * inverse_rate;
            if (!(g_in == x->slope_in))  // h is kept while the slope repeats
                warptone_slope(x, g_in);
            // Into (0, 1]: a whole number of cycles above 1 stays 1.
            phase += std::fabs(f);
            if (!(phase <= 1.0f)) {
                if (!std::isfinite(phase)) {
                    phase = 0.0f;
                } else {
                    const double r = wrap_position(static_cast<double>(phase), 1.0);
                    phase = r == 0.0 ? 1.0f : static_cast<float>(r);
                }
            }
            warp_in[i] = x->slope * phase;
            h[i] = x->h;
        }
        for (int i = 0; i < m; ++i) {
            const double e = std::exp(static_cast<double>(warp_in[i]));
            const float warped = static_cast<float>((1.0 - e) / h[i] * static_cast<double>(table_span));
            // A warp that is not finite (1 - e^g infinite, or NaN slopes) reads point 0.
            point[i] = static_cast<int>(wrap_position_float(warped, table_span));
        }
        for (int i = 0; i < m; ++i)
            out[start + i] = table[point[i]];
    }
    x->phase = phase;
    return w + 6;
}

static void warptone_dsp(t_warptone *x, t_signal **sp)
{
    const float sr = sp[0]->s_sr;
    if (sr != x->sr) {
        if (sr == 0.0f) {
            error("zero sampling rate");
            dsp_add_zero(sp[2]->s_vec, sp[2]->s_n);  // the host does not clear a reused outlet vector
            return;
        }
        x->sr = sr;
        x->inverse_rate = 1.0f / sr;
    }
    dsp_add(warptone_perform, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void warptone_mute(t_warptone *x, t_floatarg f) { x->muted = to_flag(f); }

static void *warptone_new(t_symbol *, int, t_atom *)
{
    t_warptone *x = reinterpret_cast<t_warptone *>(pd_new(warptone_class));
    x->sine_table = warptone_sine;
    x->phase = 0.0f;
    x->sr = rate_or_fallback(sys_getsr());
    x->inverse_rate = 1.0f / x->sr;
    warptone_slope(x, 0.0f);
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

VANTOREL_SETUP warptone_tilde_setup(void)
{
    warptone_class = class_new(gensym("warptone~"), reinterpret_cast<t_newmethod>(warptone_new),
                               nullptr, sizeof(t_warptone), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(warptone_class, t_warptone, x_f);
    class_addmethod(warptone_class, reinterpret_cast<t_method>(warptone_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(warptone_class, reinterpret_cast<t_method>(warptone_mute), gensym("mute"), A_FLOAT, 0);
    sine_period(warptone_sine, table_bits);
    banner("warptone~");
}
