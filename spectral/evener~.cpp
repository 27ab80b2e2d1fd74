// evener~: frame-based compressor, expander and noise gate. Every block it
// windows the last four blocks of input (Hann) into one frame, measures the
// frame's RMS level, scales the frame by the power-law gain
// (rms / thresh)^(ratio - 1), or by nmult when the level lies below the noise
// threshold nt while ratio is below 1, and overlap-adds it back with the
// synthesis window: the output is the processed input, three blocks late.
// The block size is Pd's at creation; the object refuses to run at any other.
// No arguments (any are ignored). Inlet: the signal, and the messages thresh,
// ratio, nt, nmult and mute. Outlet: the processed signal.
#include "host.h"
#include "windows.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace vantorel;

namespace {

constexpr const char *class_name = "evener~";
constexpr int blocks_per_frame = 4;
constexpr float default_thresh = 0.1f;
constexpr float default_ratio = 1.0f;
constexpr float default_nt = 1e-7f;
constexpr float default_nmult = 0.1f;
constexpr long long max_window = 1LL << 20;  // samples: larger frames (window_size) are refused

// Sum of the squares of x[0 .. n-1], each formed in single precision and
// added in double. Eight running sums keep the chain of dependent additions
// short (and let the compiler pair them in vector registers).
double sum_of_squares(const float *x, int n)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, s5 = 0.0, s6 = 0.0, s7 = 0.0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const float *p = x + i;
        const float q0 = p[0] * p[0], q1 = p[1] * p[1], q2 = p[2] * p[2], q3 = p[3] * p[3];
        const float q4 = p[4] * p[4], q5 = p[5] * p[5], q6 = p[6] * p[6], q7 = p[7] * p[7];
        s0 += q0;
        s1 += q1;
        s2 += q2;
        s3 += q3;
        s4 += q4;
        s5 += q5;
        s6 += q6;
        s7 += q7;
    }
    for (; i < n; ++i) {
        const float q = x[i] * x[i];
        s0 += q;
    }
    return ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7));
}

// The gain of one frame of n samples, measured on the windowed frame. Levels
// are in units of 10 log10 of an amplitude: the frame's level L is moved to
// T + ratio (L - T). Where the law has no finite value (a silent frame with
// the gate off, a threshold of 0 or below, an overflow) the gain is 1, and so
// it is where the scaled frame's level would exceed `ceiling`.
float evener_gain(const float *frame, float thresh, float ratio, float nt, float nmult, int n, double ceiling)
{
    const double ms = sum_of_squares(frame, n) / static_cast<double>(static_cast<float>(n));
    const double rms = std::sqrt(ms);

    double g = 1.0;
    if (nt > rms && ratio < 1.0f) {
        g = nmult;  // the gate
    } else if (rms > 0.0 && thresh > 0.0f) {
        const float T = static_cast<float>(10.0 * std::log10(static_cast<double>(thresh)));
        const double L = 5.0 * std::log10(ms);
        g = std::exp(((L - T) * ratio + T) * 0.1 * 2.302585092994046) / rms;
    }
    // g * rms is the frame's level after the gain (NaN fails the test too).
    if (!(std::fabs(g) <= FLT_MAX) || !(std::fabs(g) * rms <= ceiling))
        return 1.0f;
    return static_cast<float>(g);
}

void evener_squat(float *frame, float thresh, float ratio, float nt, float nmult, int n, double ceiling)
{
    const float g = evener_gain(frame, thresh, ratio, nt, nmult, n, ceiling);
    // In groups of eight, which the compiler turns into vector products.
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            frame[i + k] *= g;
    for (; i < n; ++i)
        frame[i] *= g;
}

}  // namespace

static t_class *evener_class;

struct t_evener {
    t_object x_obj;
    t_float x_f;               // main signal inlet
    int block_size;            // D (samples): the block size the object runs at
    int frame_size;            // N = 4 D (samples)
    int window_size;           // Nw = 4 D (samples); at most max_window
    int input_count;           // rotation of fold and overlap-add (samples), |count| < Nw
    float *analysis_window;    // Nw: Hann scaled to sum 2
    float *synthesis_window;   // Nw: analysis window / its energy at hop D
    float *plain_window;       // Nw: the Hann shape (only built)
    float *frame;              // N: the folded frame the gain scales
    float *input_buffer;       // Nw: the last Nw input samples, oldest first
    float *output_buffer;      // Nw: overlap-add accumulator; its first D samples go out next
    float thresh;              // threshold level of the power law (windowed RMS)
    float ratio;               // exponent: below 1 compresses towards thresh, above 1 expands
    float nt;                  // noise threshold (windowed RMS): gate below it while ratio < 1
    float nmult;               // gain of gated frames
    short mute;                // non-zero: the outlet is silent and nothing else changes
    double level_ceiling;      // largest frame RMS after the gain whose output stays finite
};

static t_int *evener_perform(t_int *w)
{
    t_evener *x = reinterpret_cast<t_evener *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    t_sample *out = reinterpret_cast<t_sample *>(w[3]);
    const int n = static_cast<int>(w[4]);
    const size_t block_bytes = sizeof(float) * static_cast<size_t>(n);

    if (x->mute) {
        std::memset(out, 0, block_bytes);
        return w + 5;
    }
    const int Nw = x->window_size;
    const size_t kept_bytes = sizeof(float) * static_cast<size_t>(Nw - n);
    x->input_count += n;
    // The input is copied before the outlet is written: they may share memory.
    std::memmove(x->input_buffer, x->input_buffer + n, kept_bytes);
    std::memcpy(x->input_buffer + Nw - n, in, block_bytes);
    fold(x->input_buffer, x->analysis_window, Nw, x->frame, x->frame_size, x->input_count);
    evener_squat(x->frame, x->thresh, x->ratio, x->nt, x->nmult, Nw, x->level_ceiling);
    overlapadd(x->frame, x->frame_size, x->synthesis_window, x->output_buffer, Nw, x->input_count);
    std::memcpy(out, x->output_buffer, block_bytes);
    std::memmove(x->output_buffer, x->output_buffer + n, kept_bytes);
    std::memset(x->output_buffer + Nw - n, 0, block_bytes);
    x->input_count %= Nw;  // keeps the sign: -3D, -2D, -D, 0, D, 2D, 3D, 0, ...
    return w + 5;
}

static void evener_dsp(t_evener *x, t_signal **sp)
{
    const int n = sp[0]->s_n;
    if (n != x->block_size) {
        error("blocksize change not implemented yet!");
        // The host reuses signal buffers without clearing them.
        dsp_add_zero(sp[1]->s_vec, n);
        return;
    }
    dsp_add(evener_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, static_cast<t_int>(n));
}

static void evener_thresh(t_evener *x, t_floatarg f) { x->thresh = f; }

static void evener_nt(t_evener *x, t_floatarg f) { x->nt = f; }

static void evener_nmult(t_evener *x, t_floatarg f) { x->nmult = f; }

static void evener_ratio(t_evener *x, t_floatarg f) { x->ratio = f; }

static void evener_mute(t_evener *x, t_floatarg f) { x->mute = to_flag(f); }

static void evener_free(t_evener *x);

static void *evener_new(t_symbol *, int, t_atom *)
{
    const long long D = sys_getblksize();
    const long long Nw = blocks_per_frame * D;
    if (D < 1 || Nw > max_window) {
        error("%s: no memory for frames of %lld samples", class_name, Nw);
        return nullptr;
    }
    t_evener *x = reinterpret_cast<t_evener *>(pd_new(evener_class));
    x->block_size = static_cast<int>(D);
    x->frame_size = x->window_size = static_cast<int>(Nw);
    x->input_count = -x->window_size;
    const size_t count = static_cast<size_t>(Nw);
    float **arrays[] = {&x->analysis_window, &x->synthesis_window, &x->plain_window,
                        &x->frame, &x->input_buffer, &x->output_buffer};
    bool ok = true;
    for (float **a : arrays)
        ok = (*a = static_cast<float *>(std::calloc(count, sizeof(float)))) != nullptr && ok;
    if (!ok) {
        error("%s: no memory for frames of %lld samples", class_name, Nw);
        pd_free(&x->x_obj.ob_pd);  // runs evener_free on what was allocated
        return nullptr;
    }
    makehanning(x->plain_window, x->analysis_window, x->synthesis_window, x->window_size, x->frame_size,
                x->block_size, 0);
    // A scaled frame's samples are at most sqrt(Nw) times its RMS, and each
    // output sample sums one windowed sample from each of the four frames
    // over it: below this level (with a margin of 2) no sum overflows. A
    // bound of at least 1 on the window keeps the frame itself finite too.
    float s_max = 1.0f;
    for (int i = 0; i < x->window_size; ++i)
        s_max = std::fmax(s_max, std::fabs(x->synthesis_window[i]));
    x->level_ceiling = FLT_MAX / (2.0 * blocks_per_frame * std::sqrt(static_cast<double>(Nw)) * s_max);
    x->thresh = default_thresh;
    x->ratio = default_ratio;
    x->nt = default_nt;
    x->nmult = default_nmult;
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void evener_free(t_evener *x)
{
    std::free(x->analysis_window);
    std::free(x->synthesis_window);
    std::free(x->plain_window);
    std::free(x->frame);
    std::free(x->input_buffer);
    std::free(x->output_buffer);
}

VANTOREL_SETUP evener_tilde_setup(void)
{
    evener_class = class_new(gensym(class_name), reinterpret_cast<t_newmethod>(evener_new),
                             reinterpret_cast<t_method>(evener_free), sizeof(t_evener), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(evener_class, t_evener, x_f);
    class_addmethod(evener_class, reinterpret_cast<t_method>(evener_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(evener_class, reinterpret_cast<t_method>(evener_thresh), gensym("thresh"), A_FLOAT, 0);
    class_addmethod(evener_class, reinterpret_cast<t_method>(evener_nt), gensym("nt"), A_FLOAT, 0);
    class_addmethod(evener_class, reinterpret_cast<t_method>(evener_nmult), gensym("nmult"), A_FLOAT, 0);
    class_addmethod(evener_class, reinterpret_cast<t_method>(evener_ratio), gensym("ratio"), A_FLOAT, 0);
    class_addmethod(evener_class, reinterpret_cast<t_method>(evener_mute), gensym("mute"), A_FLOAT, 0);
    banner(class_name);
}
