// Oscillator bank: a short-time Fourier analysis that turns a sliding window
// of input into an amplitude/frequency frame, and a bank of table-lookup
// oscillators, one per bin, that turns such a frame back into sound one hop at
// a time, amplitude and increment of every oscillator ramped linearly across
// the hop. prismoid~ keeps one bank per channel and analyses on the first.
//
// Per hop: pvkit_shiftin and pvkit_obank_analyze on the analysing bank; the
// user's changes to the amplitude slots of bank_frame, and the transposition
// and threshold through pvkit_obank_transpose and pvkit_obank_threshold; then
// pvkit_obank_synthesize and pvkit_shiftout on every synthesising bank. The
// user writes no other field. Nothing here allocates except pvkit_obank_new
// and pvkit_obank_initialize (pvkit_obank_release and pvkit_obank_destroy
// free), and nothing knows the host.
#pragma once

#include "simd.h"

namespace vantorel {

// Sizes: N the FFT size, N2 = N/2, D the hop (samples), R the rate (Hz).
struct t_obank {
    int R;                    // sample rate (Hz)
    int N;                    // FFT size (points); 0 until initialised
    int N2;                   // N/2: bins 0 ... N2 in a frame
    int Nw;                   // window length = N
    int D;                    // hop (samples)
    int input_count;          // fold rotation (samples): -N after set-up, then in [0, N)
    float *analysis_window;   // N
    float *synthesis_window;  // N
    float *input_buffer;      // N: the last Nw input samples
    float *plain_window;      // N
    float *buffer;            // N: the folded frame, transformed in place
    float *bank_frame;        // N + 2: amplitude of bin k at 2k, frequency (Hz) at 2k+1
    float *output_buffer;     // N: synthesis accumulator
    float *lastphase;         // N2 + 1 (radians)
    float fundamental;        // bin spacing R/N (Hz)
    float factor_in;          // phase change per hop to Hz: R/(2 pi D)
    int table_length;         // 8192 points
    float hz_to_increment;    // table increment per sample for 1 Hz: 8192/R
    float inverse_hop;        // 1/D
    float *last_amp;          // N + 1: amplitude reached at the end of the last hop
    float *last_freq;         // N + 1: increment reached (table points per sample)
    float *osc_phase;         // N + 1: table position, in [0, 8192)
    float *table;             // 8192: one period of a cosine scaled by N
    float pitch_increment;    // increment per Hz including the transposition
    int lo_bin;               // synthesised bins: lo_bin ... hi_bin - 1
    int hi_bin;
    float synth_threshold;    // bins whose amplitude is not above this stay silent
    float lo_freq;            // band limits given at set-up (Hz)
    float hi_freq;
    float mult;               // output scale 1/N
    float *twiddles;          // 2N: rdft table w
    int *bitrev;              // 2N: rdft table ip
    void *block;              // the one allocation every array above lives in
};

inline constexpr int obank_table_length = 8192;
inline constexpr float obank_default_top = 15000.0f;  // Hz

// A zeroed record (N = 0: not initialised), or nullptr without memory.
t_obank *pvkit_obank_new();

// Fills the bank for FFT size N (a power of two, at least 2), hop D (1 ... N)
// and rate R (at least 1 Hz), releasing the arrays of a previous set-up first: band
// lo_freq ... hi_freq, silent oscillators, cleared analysis. The overlap is
// recorded nowhere. Returns false (the bank left uninitialised, N = 0) when
// the arrays cannot be had.
bool pvkit_obank_initialize(t_obank *bank, float lo_freq, float hi_freq, int overlap, int R, int D, int N);

// Frees the arrays of the last set-up: the bank is uninitialised (N = 0) and
// keeps its record, for another pvkit_obank_initialize.
void pvkit_obank_release(t_obank *bank);

// Per hop, before pvkit_obank_synthesize: the transposition factor (1 sounds
// the analysed frequencies; the increment per Hz is factor * hz_to_increment
// in float) and the threshold a bin's amplitude must exceed to sound.
inline void pvkit_obank_transpose(t_obank *bank, float factor)
{
    bank->pitch_increment = factor * bank->hz_to_increment;
}

inline void pvkit_obank_threshold(t_obank *bank, float threshold) { bank->synth_threshold = threshold; }

// Moves input_buffer left by D and appends the D samples of in.
void pvkit_shiftin(t_obank *bank, const float *in);

// One analysis frame from input_buffer into bank_frame (bins 0 ... N2).
void pvkit_obank_analyze(t_obank *bank);

// Adds one hop of oscillator output for bank_frame into output_buffer; the
// frequency slot of every sounding bin is rewritten as its increment. Runs
// the wide kernel where the CPU has AVX2, else the plain one: the same bits.
void pvkit_obank_synthesize(t_obank *bank);

// pvkit_obank_synthesize with a chosen build of the oscillator loop (the
// wide one falls back to the plain one where it does not run), for tests and
// benchmarks.
void pvkit_obank_synthesize_with(t_obank *bank, simd kernel);

// Writes one hop of output_buffer * mult to out, then moves output_buffer on
// by one hop and advances input_count by D (kept modulo N).
void pvkit_shiftout(t_obank *bank, float *out);

// hi_bin from a frequency (Hz): the first bin whose centre is at or above f
// is the highest synthesised; f below one bin spacing (0, negative, NaN)
// means 15000 Hz. Nothing happens on an uninitialised bank.
void pvkit_obank_topfreq(t_obank *bank, float f);

// lo_bin from a frequency (Hz): the first bin whose centre is at or above f
// is the lowest synthesised; f <= 0 (or NaN) means bin 0. Nothing happens on
// an uninitialised bank.
void pvkit_obank_bottomfreq(t_obank *bank, float f);

// Frees the bank's arrays and the record itself (from pvkit_obank_new).
void pvkit_obank_destroy(t_obank *bank);

}  // namespace vantorel
