// binprobe~: phase-vocoder analysis whose results come out as signals. Every
// block it windows the latest Nw = winfac x N input samples (Hann, sinc-
// stretched when winfac is 2 or more), folds them into an N-point frame
// (N = overlap x block size), transforms it and turns the spectrum into
// amplitudes and instantaneous frequencies: sample k of each output block
// carries bin k. Arguments: lower and upper frequency limits (Hz; kept and
// compared, they do not limit the outputs), overlap and window factor (powers
// of two; 4 and 2 by default). Inlet: the signal, and the messages mute,
// bypass, highfreq, lowfreq, overlap, winfac and fftinfo. Outlets: amplitude,
// frequency (Hz) and bin index of every bin.
#include "argreaders.h"
#include "convert.h"
#include "host.h"
#include "rdft.h"
#include "windows.h"

#include <cstring>

using namespace vantorel;

namespace {

constexpr const char *class_name = "binprobe~";
// The fixed arrays, allocated at creation: they bound the analysis (the size
// rule of shared/host/host.h). N = overlap x D must lie in 2 ... max_frame and
// Nw = winfac x N must not exceed max_window; a message or DSP start asking
// for more is refused with a text.
constexpr long long max_frame = 16384;   // points: frame, bins, last_phase
constexpr long long max_window = 65536;  // samples: input buffer and windows
constexpr int rdft_table = 32768;        // ip and w entries
constexpr int default_block = 256;       // samples, when the host reports 0
constexpr int default_rate = 44100;      // Hz, when the host reports 0
constexpr int default_overlap = 4;
constexpr int default_winfac = 2;
constexpr float lowest_top = 50.0f;      // Hz: a smaller upper limit at creation means default_top
constexpr float highest_limit = 22050.0f;
constexpr float default_top = 4000.0f;
constexpr float top_below_one_bin = 3000.0f;  // Hz: the upper limit when one bin spacing exceeds it

// Why a frame of overlap x D points and a window of winfac times that does
// not fit the fixed arrays, or null when it does (sizes in 64 bits).
const char *misfit(long long D, long long overlap, long long winfac)
{
    const long long N = overlap * D;
    if (N < 2)
        return "too small for the frame";
    if (N > max_frame)
        return "too large for the frame";
    if (winfac * N > max_window)
        return "too large for the window";
    return nullptr;
}

}  // namespace

static t_class *binprobe_class;

struct t_binprobe {
    t_object x_obj;
    t_float x_f;               // main signal inlet
    int sample_rate;           // R (Hz, truncated)
    int frame_size;            // N = overlap x D (points), 2 ... max_frame
    int window_size;           // Nw = winfac x N (samples), at most max_window
    int block_size;            // D: the block size and hop (samples)
    int input_count;           // fold rotation (samples), kept within (-Nw, Nw)
    float *analysis_window;    // max_window: Hann, stretched when Nw > N, summing to 2
    float *synthesis_window;   // max_window: built with the set, unused
    float *plain_window;       // max_window: the Hann shape, unused
    float *input_buffer;       // max_window: the last Nw input samples, oldest first
    float *frame;              // max_frame: the folded frame and its packed spectrum
    float *bins;               // max_frame + 2: amplitude of bin k at 2k, frequency (Hz) at 2k + 1
    float *last_phase;         // max_frame / 2 + 1: previous phases (radians)
    int *ip;                   // rdft_table: rdft bit-reversal table
    float *w;                  // rdft_table: rdft twiddles and cosines
    float fundamental;         // bin spacing R / N (Hz)
    float factor;              // phase change per hop to Hz: R / (2 pi D)
    float lo;                  // lower frequency limit (Hz)
    float hi;                  // upper frequency limit (Hz)
    int bypass;                // non-zero: all outputs are zero
    int overlap;               // overlap factor, a power of two
    int winfac;                // window factor, a power of two
    short mute;                // non-zero: amplitude and frequency are zero, the index runs
    short misfit;              // 1 after a DSP start whose frame does not fit: outputs as mute
};

static t_int *binprobe_perform(t_int *w)
{
    t_binprobe *x = reinterpret_cast<t_binprobe *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    t_sample *amp = reinterpret_cast<t_sample *>(w[3]);
    t_sample *freq = reinterpret_cast<t_sample *>(w[4]);
    t_sample *index = reinterpret_cast<t_sample *>(w[5]);
    const int n = static_cast<int>(w[6]);

    if (x->mute || x->misfit) {
        for (int k = 0; k < n; ++k) {
            amp[k] = 0.0f;
            freq[k] = 0.0f;
            index[k] = static_cast<float>(k);
        }
        return w + 7;
    }
    if (x->bypass) {
        for (int k = 0; k < n; ++k)
            amp[k] = freq[k] = index[k] = 0.0f;
        return w + 7;
    }
    const int D = x->block_size;
    const int N = x->frame_size;
    const int Nw = x->window_size;
    // The input goes in before any output is written: they may share memory.
    std::memmove(x->input_buffer, x->input_buffer + D, sizeof(float) * static_cast<size_t>(Nw - D));
    std::memcpy(x->input_buffer + Nw - D, in, sizeof(float) * static_cast<size_t>(D));
    fold(x->input_buffer, x->analysis_window, Nw, x->frame, N, x->input_count + D);
    rdft(N, 1, x->frame, x->ip, x->w);
    convert(x->frame, x->bins, N / 2, x->last_phase, x->fundamental, x->factor);
    // The frame has N/2 + 1 bins: with overlap 1 the samples above carry 0.
    const int top = n - 1 < N / 2 ? n - 1 : N / 2;
    for (int k = 0; k <= top; ++k) {
        amp[k] = x->bins[2 * k];
        freq[k] = x->bins[2 * k + 1];
        index[k] = static_cast<float>(k);
    }
    for (int k = top + 1; k < n; ++k) {
        amp[k] = freq[k] = 0.0f;
        index[k] = static_cast<float>(k);
    }
    x->input_count = (x->input_count + D) % Nw;
    return w + 7;
}

// The initialisation for the current rate, block size, overlap and window
// factor, which fit the arrays: restarts the analysis (input and phases
// cleared) with new windows and tables, and clears bypass.
static void binprobe_init(t_binprobe *x)
{
    if (x->sample_rate == 0)
        x->sample_rate = default_rate;
    if (x->block_size == 0)
        x->block_size = default_block;
    if (!power_of_two(x->overlap))
        x->overlap = 2;
    if (!power_of_two(x->winfac))
        x->winfac = 2;
    x->bypass = 0;
    x->misfit = 0;
    const int D = x->block_size;
    const int N = x->overlap * D;
    const int Nw = x->winfac * N;
    x->frame_size = N;
    x->window_size = Nw;
    x->input_count = -Nw;
    const float R = static_cast<float>(x->sample_rate);
    x->fundamental = R / static_cast<float>((N / 2) * 2);
    x->factor = static_cast<float>(x->sample_rate * 0.15915494309137826 / D);
    std::memset(x->input_buffer, 0, sizeof(float) * static_cast<size_t>(Nw));
    std::memset(x->last_phase, 0, sizeof(float) * static_cast<size_t>(N / 2 + 1));
    init_rdft(N, x->ip, x->w);
    makehanning(x->plain_window, x->analysis_window, x->synthesis_window, Nw, N, D, 0);
    if (x->fundamental > x->hi)
        x->hi = top_below_one_bin;
}

static void binprobe_dsp(t_binprobe *x, t_signal **sp)
{
    const int n = sp[0]->s_n;
    const float sr = sp[0]->s_sr;
    if (n != x->block_size || sr != static_cast<float>(x->sample_rate) || x->misfit) {
        x->block_size = n;
        x->sample_rate = to_int(sr);
        if (const char *why = misfit(n == 0 ? default_block : n, x->overlap, x->winfac)) {
            // Outputs as mute until a DSP start or a message that fits.
            error("%s: block size %d %s", class_name, n, why);
            x->misfit = 1;
        } else {
            binprobe_init(x);
        }
    }
    dsp_add(binprobe_perform, 6, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, static_cast<t_int>(n));
}

static void binprobe_mute(t_binprobe *x, t_floatarg f) { x->mute = to_flag(f); }

static void binprobe_bypass(t_binprobe *x, t_floatarg f) { x->bypass = to_int(f); }

static void binprobe_highfreq(t_binprobe *x, t_floatarg f)
{
    if (f < x->lo) {
        error("current minimum is %f", x->lo);
        return;
    }
    const float half = static_cast<float>(x->sample_rate / 2);
    x->hi = f < half ? f : half;  // not a number: half the rate
}

static void binprobe_lowfreq(t_binprobe *x, t_floatarg f)
{
    if (f > x->hi) {
        error("current maximum is %f", x->hi);
        return;
    }
    x->lo = f > 0.0f ? f : 0.0f;  // not a number: 0
}

// A new overlap or window factor: a power of two whose frame fits the arrays
// at the current block size restarts the analysis; anything else is refused
// and changes nothing.
static void binprobe_refit(t_binprobe *x, t_floatarg f, const char *what, int overlap, int winfac)
{
    const int v = to_int(f);
    if (!power_of_two(v)) {
        error("%f is not a power of two", f);
        return;
    }
    if (const char *why = misfit(x->block_size, overlap, winfac)) {
        error("%s: %s %d %s", class_name, what, v, why);
        return;
    }
    x->overlap = overlap;
    x->winfac = winfac;
    binprobe_init(x);
}

static void binprobe_overlap(t_binprobe *x, t_floatarg f)
{
    binprobe_refit(x, f, "overlap", to_int(f), x->winfac);
}

static void binprobe_winfac(t_binprobe *x, t_floatarg f) { binprobe_refit(x, f, "winfac", x->overlap, to_int(f)); }

static void binprobe_fftinfo(t_binprobe *x)
{
    post("%s: FFT size %d, hopsize %d, windowsize %d", class_name, x->frame_size, x->frame_size / x->overlap,
         x->window_size);
}

static void binprobe_free(t_binprobe *x);

static void *binprobe_new(t_symbol *, int argc, t_atom *argv)
{
    t_binprobe *x = reinterpret_cast<t_binprobe *>(pd_new(binprobe_class));
    x->lo = atom_getfloatarg(0, argc, argv);
    x->hi = atom_getfloatarg(1, argc, argv);
    x->overlap = to_int(atom_getfloatarg(2, argc, argv));
    x->winfac = to_int(atom_getfloatarg(3, argc, argv));
    if (!(x->lo >= 0.0f && x->lo <= highest_limit))
        x->lo = 0.0f;
    if (!(x->hi >= lowest_top && x->hi <= highest_limit))
        x->hi = default_top;
    if (!power_of_two(x->overlap))
        x->overlap = default_overlap;
    if (!power_of_two(x->winfac))
        x->winfac = default_winfac;
    x->sample_rate = to_int(sys_getsr());
    x->block_size = sys_getblksize();
    const int D = x->block_size > 0 ? x->block_size : default_block;
    // Factors whose frame does not fit the arrays fall back to the defaults.
    if (misfit(D, x->overlap, x->winfac)) {
        x->overlap = default_overlap;
        x->winfac = default_winfac;
    }

    const size_t window = static_cast<size_t>(max_window), frame = static_cast<size_t>(max_frame);
    x->analysis_window = alloc_zeroed<float>(window);
    x->synthesis_window = alloc_zeroed<float>(window);
    x->plain_window = alloc_zeroed<float>(window);
    x->input_buffer = alloc_zeroed<float>(window);
    x->frame = alloc_zeroed<float>(frame);
    x->bins = alloc_zeroed<float>(frame + 2);
    x->last_phase = alloc_zeroed<float>(frame / 2 + 1);
    x->ip = alloc_zeroed<int>(rdft_table);
    x->w = alloc_zeroed<float>(rdft_table);
    if (!x->analysis_window || !x->synthesis_window || !x->plain_window || !x->input_buffer || !x->frame ||
        !x->bins || !x->last_phase || !x->ip || !x->w) {
        error("%s: no memory for its frames", class_name);
        pd_free(&x->x_obj.ob_pd);  // runs binprobe_free on what was allocated
        return nullptr;
    }
    x->mute = 0;
    if (const char *why = misfit(D, x->overlap, x->winfac)) {
        // Even the defaults do not fit this block size: outputs as mute until
        // a DSP start or message that fits.
        error("%s: block size %d %s", class_name, D, why);
        x->misfit = 1;
    } else {
        binprobe_init(x);
    }
    outlet_new(&x->x_obj, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void binprobe_free(t_binprobe *x)
{
    const size_t window = static_cast<size_t>(max_window), frame = static_cast<size_t>(max_frame);
    free_block(x->analysis_window, window);
    free_block(x->synthesis_window, window);
    free_block(x->plain_window, window);
    free_block(x->input_buffer, window);
    free_block(x->frame, frame);
    free_block(x->bins, frame + 2);
    free_block(x->last_phase, frame / 2 + 1);
    free_block(x->ip, rdft_table);
    free_block(x->w, rdft_table);
}

VANTOREL_SETUP binprobe_tilde_setup(void)
{
    binprobe_class = class_new(gensym(class_name), constructor(binprobe_new), method(binprobe_free),
                               sizeof(t_binprobe), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(binprobe_class, t_binprobe, x_f);
    class_addmethod(binprobe_class, method(binprobe_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(binprobe_class, method(binprobe_mute), gensym("mute"), A_DEFFLOAT, 0);
    class_addmethod(binprobe_class, method(binprobe_bypass), gensym("bypass"), A_DEFFLOAT, 0);
    class_addmethod(binprobe_class, method(binprobe_highfreq), gensym("highfreq"), A_DEFFLOAT, 0);
    class_addmethod(binprobe_class, method(binprobe_lowfreq), gensym("lowfreq"), A_DEFFLOAT, 0);
    class_addmethod(binprobe_class, method(binprobe_overlap), gensym("overlap"), A_DEFFLOAT, 0);
    class_addmethod(binprobe_class, method(binprobe_winfac), gensym("winfac"), A_DEFFLOAT, 0);
    class_addmethod(binprobe_class, method(binprobe_fftinfo), gensym("fftinfo"), A_NULL);
    banner(class_name);
}
