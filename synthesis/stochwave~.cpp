// stochwave~: a dynamic stochastic oscillator. One period is a polyline of 2
// to 64 points (default 6) from (0, 0) to (1, 0) in normalised time and
// amplitude, read sample by sample with linear interpolation; at the end of
// every period each inner point takes a random step in amplitude and in time
// (scaled by `devy` and `devx`, default 0, so the waveform holds still until
// they are set), and the points are sorted by time again. The period follows
// `freq` (Hz, default 100) from the next period on. No arguments. Inlet:
// messages only (its signal is not read). Outlet: the waveform.
#include "host.h"
#include "stochastic.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

using namespace vantorel;

namespace {

constexpr const char *class_name = "stochwave~";
constexpr int default_points = 6;
constexpr double default_frequency = 100.0;  // Hz

}  // namespace

static t_class *stochwave_class;

struct t_stochwave {
    t_object x_obj;
    t_float x_f;                // main inlet; its signal is not read
    double frequency;           // Hz, never negative
    int counter;                // sample index within the current period
    int period_samples;         // samples per period
    float sr;                   // sample rate (Hz)
    int current_point;          // point that starts the segment being played
    StochasticPolyline points;  // the polyline, its arrays from calloc
    double devx;                // global scale of time steps
    double devy;                // global scale of amplitude steps
};

// Samples c ... c + m - 1 of a segment from point value v0 at break b0 to a
// point dv higher, s samples long: the fraction (c - b0) / s in single
// precision (0 for segments shorter than 2), the sample f * dv + v0 in double
// rounded to float. No sample of the run reaches the next break.
static inline void stochwave_segment(t_sample *out, int m, int c, int b0, int s, double v0, double dv)
{
    if (s < 2) {
        const t_sample y = static_cast<t_sample>(v0);
        for (int k = 0; k < m; ++k)
            out[k] = y;
        return;
    }
    const float length = static_cast<float>(s);
    const int from = c - b0;
    int k = 0;
    // Groups of four of fixed length, which the compiler turns into vector operations.
    for (; k + 4 <= m; k += 4)
        for (int i = 0; i < 4; ++i) {
            const float f = static_cast<float>(from + k + i) / length;
            out[k + i] = static_cast<t_sample>(f * dv + v0);
        }
    for (; k < m; ++k) {
        const float f = static_cast<float>(from + k) / length;
        out[k] = static_cast<t_sample>(f * dv + v0);
    }
}

static t_int *stochwave_perform(t_int *w)
{
    t_stochwave *x = reinterpret_cast<t_stochwave *>(w[1]);
    t_sample *out = reinterpret_cast<t_sample *>(w[3]);
    const int n = static_cast<int>(w[4]);

    StochasticPolyline &line = x->points;
    const int *breaks = line.breaks;
    const double *values = line.values;
    int p = x->current_point;
    int c = x->counter;
    int period = x->period_samples;
    int j = 0;
    while (j < n) {
        if (breaks[p + 1] == c) {
            // A break: the point's own value.
            ++p;
            out[j++] = static_cast<t_sample>(values[p]);
            ++c;
        } else {
            // A run of samples up to the next break, the period end or the
            // block end. Past a second point on the same break (a segment of
            // length 0) the first point's value holds to the period end.
            int m = breaks[p + 1] > c ? breaks[p + 1] - c : period - c;
            if (m > period - c)
                m = period - c;
            if (m > n - j)
                m = n - j;
            if (m < 1)
                m = 1;
            stochwave_segment(out + j, m, c, breaks[p], breaks[p + 1] - breaks[p], values[p],
                              values[p + 1] - values[p]);
            j += m;
            c += m;
        }
        if (c >= period) {
            period = stochastic_period(x->sr, x->frequency, period);
            stochastic_walk(line, x->devx, x->devy);
            stochastic_place(line, period);
            p = 0;
            c = 0;
        }
    }
    x->counter = c;
    x->current_point = p;
    x->period_samples = period;
    return w + 5;
}

static void stochwave_dsp(t_stochwave *x, t_signal **sp)
{
    // A rate of 0 would make every period 0 samples long: the previous rate stays.
    const float sr = sp[0]->s_sr;
    if (sr > 0.0f && sr != x->sr)
        x->sr = sr;
    dsp_add(stochwave_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

// A new random polyline; the period restarts and the deviations return to 0.
static void stochwave_init(t_stochwave *x)
{
    x->counter = 0;
    x->current_point = 0;
    x->devx = 0.0;
    x->devy = 0.0;
    x->period_samples = stochastic_period(x->sr, x->frequency, x->period_samples);
    stochastic_draw(x->points, x->period_samples);
}

static void stochwave_freq(t_stochwave *x, t_floatarg f) { x->frequency = std::fabs(static_cast<double>(f)); }

static void stochwave_devx(t_stochwave *x, t_floatarg f) { x->devx = f; }

static void stochwave_devy(t_stochwave *x, t_floatarg f) { x->devy = f; }

static void stochwave_pointcount(t_stochwave *x, t_floatarg f)
{
    if (!(f >= stochastic_fewest_points && f <= stochastic_most_points))
        return;
    x->points.count = to_int(f);
    stochwave_init(x);
}

static void stochwave_new_wave(t_stochwave *x) { stochwave_init(x); }

static void stochwave_new_amps(t_stochwave *x) { stochastic_new_amps(x->points); }

static void stochwave_printwave(t_stochwave *x)
{
    const StochasticPolyline &line = x->points;
    for (int i = 0; i < line.count; ++i)
        post("point %d break %d norm break %f value %f", i, line.breaks[i], line.norm_breaks[i], line.values[i]);
}

static void stochwave_version(t_stochwave *) { post("%s version %s, compiled %s", class_name, "2.01", "9.02.07"); }

static void stochwave_free(t_stochwave *x)
{
    StochasticPolyline &line = x->points;
    std::free(line.values);
    std::free(line.breaks);
    std::free(line.norm_breaks);
    std::free(line.x_deviations);
    std::free(line.y_deviations);
}

static void *stochwave_new(void)
{
    t_stochwave *x = reinterpret_cast<t_stochwave *>(pd_new(stochwave_class));
    outlet_new(&x->x_obj, &s_signal);
    float sr = sys_getsr();
    if (sr == 0.0f) {
        post("sr autoset to 44100");
        sr = fallback_rate;
    }
    x->sr = sr;
    x->frequency = default_frequency;
    StochasticPolyline &line = x->points;
    line.count = default_points;
    line.values = static_cast<double *>(std::calloc(stochastic_capacity, sizeof(double)));
    line.breaks = static_cast<int *>(std::calloc(stochastic_capacity, sizeof(int)));
    line.norm_breaks = static_cast<double *>(std::calloc(stochastic_capacity, sizeof(double)));
    line.x_deviations = static_cast<double *>(std::calloc(stochastic_capacity, sizeof(double)));
    line.y_deviations = static_cast<double *>(std::calloc(stochastic_capacity, sizeof(double)));
    if (!line.values || !line.breaks || !line.norm_breaks || !line.x_deviations || !line.y_deviations) {
        pd_free(&x->x_obj.ob_pd);  // frees whichever arrays were made
        return nullptr;
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    stochwave_init(x);
    return x;
}

VANTOREL_SETUP stochwave_tilde_setup(void)
{
    stochwave_class = class_new(gensym(class_name), reinterpret_cast<t_newmethod>(stochwave_new),
                                reinterpret_cast<t_method>(stochwave_free), sizeof(t_stochwave), 0, A_NULL);
    CLASS_MAINSIGNALIN(stochwave_class, t_stochwave, x_f);
    class_addmethod(stochwave_class, reinterpret_cast<t_method>(stochwave_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(stochwave_class, reinterpret_cast<t_method>(stochwave_freq), gensym("freq"), A_FLOAT, 0);
    class_addmethod(stochwave_class, reinterpret_cast<t_method>(stochwave_devx), gensym("devx"), A_FLOAT, 0);
    class_addmethod(stochwave_class, reinterpret_cast<t_method>(stochwave_devy), gensym("devy"), A_FLOAT, 0);
    class_addmethod(stochwave_class, reinterpret_cast<t_method>(stochwave_pointcount), gensym("pointcount"),
                    A_FLOAT, 0);
    class_addmethod(stochwave_class, reinterpret_cast<t_method>(stochwave_new_wave), gensym("new_wave"), A_NULL);
    class_addmethod(stochwave_class, reinterpret_cast<t_method>(stochwave_new_amps), gensym("new_amps"), A_NULL);
    class_addmethod(stochwave_class, reinterpret_cast<t_method>(stochwave_printwave), gensym("printwave"), A_NULL);
    class_addmethod(stochwave_class, reinterpret_cast<t_method>(stochwave_version), gensym("version"), A_NULL);
    banner(class_name);
}
