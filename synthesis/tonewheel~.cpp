// tonewheel~: a wavetable oscillator whose single-period table is built by
// additive synthesis (sine, band-limited triangle, square, sawtooth and buzz,
// or any harmonic amplitude list, optionally with phases) and normalised to a
// peak of 1. Each new table cross-fades in from the previous one (linear or
// equal-power, over a settable time). Arguments: frequency (Hz, checked only:
// the frequency inlet starts at 0), table length (points, 4 ... 1048576,
// default 8192), shape, partials of the band-limited shapes (default 10).
// Inlets: frequency (Hz, signal), phase offset (cycles, signal). Outlet: the
// table read by truncation or, after `interpolate 1`, linear interpolation.
#include "fades.h"
#include "host.h"
#include "wavetable.h"

#include <cstring>

using namespace vantorel;

namespace {

constexpr const char *class_name = "tonewheel~";
constexpr int default_length = 8192;
constexpr int max_length = 1048576;
constexpr int max_partials = 1024;
constexpr int list_capacity = max_partials + 1;  // entries: DC and 1024 harmonics
constexpr int max_harmcount = 1023;
constexpr int default_partials = 10;
constexpr float default_fade_ms = 50.0f;
constexpr float max_fade_ms = 60000.0f;
constexpr int chunk = 64;  // samples whose read positions are found before their table reads

enum Shape { sine, triangle, square, sawtooth, buzz };

}  // namespace

static t_class *tonewheel_class;

struct t_tonewheel {
    t_object x_obj;
    t_float x_f;               // frequency inlet without a signal (Hz)
    int table_length;          // points in one period
    float *wavetable;          // the current table: table_length points, then point 0 again
    int entry_count;           // list entries the next build uses (0 = DC)
    float *amplitudes;         // list_capacity entries
    float *phases;             // list_capacity entries (cycles), read by the phased build
    double phase;              // read position (points), in [0, table_length)
    double phase_offset;       // last phase-inlet sample times table_length (points)
    double length_over_rate;   // table_length / sr (points per cycle per Hz)
    int bandlimit_count;       // entries of the band-limited shapes: partials + 1
    float half_pi;
    float two_pi;
    float sr;                  // sample rate (Hz)
    short muted;
    float *previous_table;     // the table before the last build (with its repeated point 0):
                               // fade source and restore copy
    float fade_ms;             // cross-fade time (ms)
    int fade_samples;          // cross-fade length (samples)
    int fade_countdown;        // samples of the running cross-fade still to play
    short fade_type;           // 0 none, 1 linear, 2 equal-power
    short first_build;         // 1 while the constructor builds the first table
    short fading;              // 1 from a fade's arming to the end of the block where it ended
    short interpolating;       // 1: linear interpolation, 0: truncation
};

// Points a table holds: one period and point 0 again.
static size_t tonewheel_points(const t_tonewheel *x) { return static_cast<size_t>(x->table_length) + 1; }

static t_int *tonewheel_perform_interpolate(t_int *w)
{
    t_tonewheel *x = reinterpret_cast<t_tonewheel *>(w[1]);
    const t_sample *frequency = reinterpret_cast<t_sample *>(w[2]);
    const t_sample *phase_in = reinterpret_cast<t_sample *>(w[3]);
    t_sample *out = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);

    if (x->muted) {
        std::memset(out, 0, sizeof(t_sample) * n);
        return w + 6;
    }
    const int length = x->table_length;
    const double span = static_cast<double>(length);
    const float length_f = static_cast<float>(length);
    const double length_over_rate = x->length_over_rate;
    const float *now_table = x->wavetable;
    const float *old_table = x->previous_table;
    const bool interpolating = x->interpolating != 0;
    const short fade_type = x->fade_type;
    double phase = x->phase;
    double phase_offset = x->phase_offset;
    int countdown = x->fade_countdown;
    const float per_sample = countdown > 0 ? 1.0f / static_cast<float>(x->fade_samples) : 0.0f;

    // In chunks: first every read position of the chunk (all inlet samples are
    // read before any outlet sample, which may share their memory), then the
    // table reads, which no longer wait on one another.
    int point[chunk];       // table point at or below each read position
    float fraction[chunk];  // 0 ... 1 beyond it, when interpolating
    for (int start = 0; start < n; start += chunk) {
        const int m = n - start < chunk ? n - start : chunk;
        if (interpolating) {
            for (int i = 0; i < m; ++i) {
                const double increment = static_cast<double>(frequency[start + i]) * length_over_rate;
                phase_offset = static_cast<double>(phase_in[start + i] * length_f);
                const double v = wrap_position(phase_offset + phase, span);
                point[i] = static_cast<int>(v);
                fraction[i] = static_cast<float>(v - point[i]);
                __builtin_prefetch(now_table + point[i]);
                phase = wrap_position(phase + increment, span);
            }
        } else {
            for (int i = 0; i < m; ++i) {
                const double increment = static_cast<double>(frequency[start + i]) * length_over_rate;
                phase_offset = static_cast<double>(phase_in[start + i] * length_f);
                point[i] = wrap_index(phase_offset + phase, length);
                phase = wrap_position(phase + increment, span);
            }
        }
        if (countdown == 0 && interpolating) {
            for (int i = 0; i < m; ++i) {
                const int a = point[i];
                out[start + i] = (now_table[a + 1] - now_table[a]) * fraction[i] + now_table[a];
            }
            continue;
        }
        for (int i = 0; i < m; ++i) {
            const int a = point[i];
            float now = now_table[a];
            float old = countdown > 0 ? old_table[a] : 0.0f;  // the fade source, read only while fading
            if (interpolating) {
                now = (now_table[a + 1] - now) * fraction[i] + now;
                if (countdown > 0)
                    old = (old_table[a + 1] - old) * fraction[i] + old;
            }
            float y = now;
            if (countdown > 0) {
                const float r = fade_position(countdown, per_sample);  // 1 at the first faded sample
                --countdown;
                if (fade_type == 1) {
                    y = crossfade(linear_pair_remaining(r), old, now);
                } else if (fade_type == 2) {
                    // The angle (radians) is the product in single precision; the mix is in double.
                    const t_gainpair<double> g = equal_power_pair(static_cast<double>((1.0f - r) * x->half_pi));
                    y = static_cast<float>(crossfade(g, static_cast<double>(old), static_cast<double>(now)));
                }
            }
            out[start + i] = y;
        }
    }
    x->fade_countdown = countdown;
    x->phase = phase;
    x->phase_offset = phase_offset;
    if (countdown == 0)
        x->fading = 0;
    return w + 6;
}

static void tonewheel_dsp(t_tonewheel *x, t_signal **sp)
{
    const float sr = sp[0]->s_sr;
    if (sr != x->sr) {
        if (sr == 0.0f) {
            error("tonewheel~: Zero sampling rate reported!");
            dsp_add_zero(sp[2]->s_vec, sp[2]->s_n);  // the host does not clear a reused outlet vector
            return;
        }
        x->sr = sr;
        x->length_over_rate = static_cast<float>(x->table_length) / sr;
    }
    x->phase = 0.0;
    dsp_add(tonewheel_perform_interpolate, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec,
            static_cast<t_int>(sp[0]->s_n));
}

// Builds the table from the stored list: plain (amplitudes only) or phased.
// Nothing happens while a cross-fade runs; an all-zero result keeps the
// previous table.
static void tonewheel_build(t_tonewheel *x, bool phased)
{
    if (x->fading)
        return;
    if (x->entry_count < 1) {
        error("no harmonics specified, waveform not created.");
        return;
    }
    if (x->fade_type != 0 && !x->first_build) {
        x->fading = 1;
        x->fade_countdown = x->fade_samples;
    }
    const size_t bytes = sizeof(float) * tonewheel_points(x);
    std::memcpy(x->previous_table, x->wavetable, bytes);
    if (phased)
        phased_table(x->wavetable, x->table_length, x->amplitudes, x->phases, x->entry_count, x->two_pi);
    else
        harmonic_table(x->wavetable, x->table_length, x->amplitudes, x->entry_count, x->two_pi);
    x->wavetable[x->table_length] = x->wavetable[0];
    if (normalise(x->wavetable, x->table_length + 1) == 0.0f) {
        std::memcpy(x->wavetable, x->previous_table, bytes);
        error("all zero function ignored");
    }
}

// Stores the amplitude list of a shape: DC 0, then harmonics 1 ... n - 1.
static void tonewheel_shape_list(t_tonewheel *x, Shape shape)
{
    float *a = x->amplitudes;
    if (shape == sine) {
        a[0] = 0.0f;
        a[1] = 1.0f;
        x->entry_count = 2;
        return;
    }
    const int n = x->bandlimit_count;
    float sign = -1.0f;  // of the triangle's harmonics from the third on
    a[0] = 0.0f;
    for (int k = 1; k < n; ++k) {
        const float kf = static_cast<float>(k);
        const bool odd = k % 2 == 1;
        float v = 1.0f;  // buzz
        if (shape == triangle) {
            v = 0.0f;
            if (k == 1) {
                v = 1.0f;
            } else if (odd) {
                v = sign / (kf * kf);
                sign = -sign;
            }
        } else if (shape == square) {
            v = odd ? 1.0f / kf : 0.0f;
        } else if (shape == sawtooth) {
            v = (odd ? 1.0f : -1.0f) / kf;
        }
        a[k] = v;
    }
    x->entry_count = n;
}

static void tonewheel_mute(t_tonewheel *x, t_floatarg f) { x->muted = to_flag(f); }

static void tonewheel_sine(t_tonewheel *x)
{
    tonewheel_shape_list(x, sine);
    tonewheel_build(x, false);
}

static void tonewheel_triangle(t_tonewheel *x)
{
    tonewheel_shape_list(x, triangle);
    tonewheel_build(x, false);
}

static void tonewheel_square(t_tonewheel *x)
{
    tonewheel_shape_list(x, square);
    tonewheel_build(x, false);
}

static void tonewheel_sawtooth(t_tonewheel *x)
{
    tonewheel_shape_list(x, sawtooth);
    tonewheel_build(x, false);
}

static void tonewheel_buzz(t_tonewheel *x)
{
    tonewheel_shape_list(x, buzz);
    tonewheel_build(x, false);
}

// Amplitudes from the arguments (the first is DC); entries beyond the list's
// capacity are dropped.
static void tonewheel_list(t_tonewheel *x, t_symbol *, int argc, t_atom *argv)
{
    const int count = argc < list_capacity ? argc : list_capacity;
    for (int k = 0; k < count; ++k)
        x->amplitudes[k] = atom_getfloatarg(k, argc, argv);
    x->entry_count = count;
    tonewheel_build(x, false);
}

// DC, then amplitude/phase pairs; entries beyond the list's capacity are dropped.
static void tonewheel_amph(t_tonewheel *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc < 1)
        return;
    int count = argc / 2 + 1;
    if (count > list_capacity)
        count = list_capacity;
    x->amplitudes[0] = atom_getfloatarg(0, argc, argv);
    x->phases[0] = 0.0f;
    for (int k = 1; k < count; ++k) {
        x->amplitudes[k] = atom_getfloatarg(2 * k - 1, argc, argv);
        x->phases[k] = atom_getfloatarg(2 * k, argc, argv);
    }
    x->entry_count = count;
    tonewheel_build(x, true);
}

static void tonewheel_fadetype(t_tonewheel *x, t_floatarg f)
{
    if (f < 0 || f > 2) {
        error("%s: unknown type of fade, selecting no fade", class_name);
        x->fade_type = 0;
        return;
    }
    x->fade_type = static_cast<short>(to_int(f));
}

static void tonewheel_fadetime(t_tonewheel *x, t_floatarg f)
{
    if (x->fade_countdown != 0) {
        error("tonewheel: crossfade in progress, cannot update fade time");
        return;
    }
    if (f < 0 || f > max_fade_ms) {
        error("%s: %f is not a good fade time", class_name, f);
        f = default_fade_ms;
    }
    x->fade_ms = f;
    x->fade_samples = to_int(static_cast<double>(f * x->sr) * 0.001);
}

static void tonewheel_harmcount(t_tonewheel *x, t_floatarg f)
{
    if (f < 1 || f > max_harmcount) {
        error("%d is out of range and must be between 1 to %d", to_int(f), max_harmcount);
        return;
    }
    x->bandlimit_count = to_int(f + 1.0f);
}

static void tonewheel_interpolate(t_tonewheel *x, t_floatarg f) { x->interpolating = to_flag(f); }

static void *tonewheel_new(t_symbol *, int argc, t_atom *argv)
{
    t_tonewheel *x = reinterpret_cast<t_tonewheel *>(pd_new(tonewheel_class));
    // An absent argument takes its default without a message. The frequency
    // is only checked: the frequency inlet starts at 0 Hz.
    if (argc > 0 && atom_getfloatarg(0, argc, argv) == 0.0f)
        error("%s: zero initial frequency, resetting to 440", class_name);
    int length = to_int(atom_getfloatarg(1, argc, argv));
    if (length <= 3)
        length = default_length;
    if (length > max_length) {
        length = max_length;
        error("%s: Exceeded maximum - setting function length to %d", class_name, max_length);
    }
    const t_symbol *shape_name = atom_getsymbolarg(2, argc, argv);
    int partials = argc > 3 ? to_int(atom_getfloatarg(3, argc, argv)) : default_partials;
    if (partials > max_partials) {
        partials = max_partials;
        error("%s: too many harmonics - limit is %d", class_name, max_partials);
    }
    if (partials < 1) {
        partials = default_partials;
        error("%s: Bad parameters. Bandlimited waveforms will have %d partials.", class_name, default_partials);
    }

    x->x_f = 0;
    x->table_length = length;
    x->bandlimit_count = partials + 1;
    x->half_pi = 1.5707964f;
    x->two_pi = 6.2831855f;
    const float sr = creation_rate();
    x->sr = sr;
    x->length_over_rate = static_cast<float>(length) / sr;
    x->fade_ms = default_fade_ms;
    x->fade_samples = to_int(static_cast<double>(sr * default_fade_ms) * 0.001);
    x->fade_type = 1;
    x->wavetable = alloc_zeroed<float>(tonewheel_points(x));
    x->previous_table = alloc_zeroed<float>(tonewheel_points(x));
    x->amplitudes = alloc_zeroed<float>(list_capacity);
    x->phases = alloc_zeroed<float>(list_capacity);
    if (!x->wavetable || !x->previous_table || !x->amplitudes || !x->phases) {
        error("%s: no memory for a table of %d points", class_name, length);
        pd_free(&x->x_obj.ob_pd);  // runs tonewheel_free
        return nullptr;
    }

    Shape shape = sine;
    if (shape_name == gensym("triangle"))
        shape = triangle;
    else if (shape_name == gensym("square"))
        shape = square;
    else if (shape_name == gensym("sawtooth"))
        shape = sawtooth;
    else if (shape_name == gensym("buzz"))
        shape = buzz;
    x->first_build = 1;
    tonewheel_shape_list(x, shape);
    tonewheel_build(x, false);
    x->first_build = 0;

    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void tonewheel_free(t_tonewheel *x)
{
    free_block(x->wavetable, tonewheel_points(x));
    free_block(x->previous_table, tonewheel_points(x));
    free_block(x->amplitudes, list_capacity);
    free_block(x->phases, list_capacity);
}

VANTOREL_SETUP tonewheel_tilde_setup(void)
{
    tonewheel_class = class_new(gensym("tonewheel~"), constructor(tonewheel_new), method(tonewheel_free),
                                sizeof(t_tonewheel), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(tonewheel_class, t_tonewheel, x_f);
    class_addmethod(tonewheel_class, method(tonewheel_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(tonewheel_class, method(tonewheel_mute), gensym("mute"), A_DEFFLOAT, 0);
    class_addmethod(tonewheel_class, method(tonewheel_sine), gensym("sine"), A_NULL);
    class_addmethod(tonewheel_class, method(tonewheel_triangle), gensym("triangle"), A_NULL);
    class_addmethod(tonewheel_class, method(tonewheel_square), gensym("square"), A_NULL);
    class_addmethod(tonewheel_class, method(tonewheel_sawtooth), gensym("sawtooth"), A_NULL);
    class_addmethod(tonewheel_class, method(tonewheel_buzz), gensym("buzz"), A_NULL);
    class_addmethod(tonewheel_class, method(tonewheel_list), gensym("list"), A_GIMME, 0);
    class_addmethod(tonewheel_class, method(tonewheel_amph), gensym("amph"), A_GIMME, 0);
    class_addmethod(tonewheel_class, method(tonewheel_fadetype), gensym("fadetype"), A_FLOAT, 0);
    class_addmethod(tonewheel_class, method(tonewheel_fadetime), gensym("fadetime"), A_FLOAT, 0);
    class_addmethod(tonewheel_class, method(tonewheel_harmcount), gensym("harmcount"), A_FLOAT, 0);
    class_addmethod(tonewheel_class, method(tonewheel_interpolate), gensym("interpolate"), A_FLOAT, 0);
    banner(class_name);
}
