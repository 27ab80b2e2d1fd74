// The twenty sound processes of clamorix~, their parameter draws, their
// selection odds and the set-up routines of the memory they share: kernels
// that know nothing of the host.
//
// A chain is a parameter list: entries of a process code (a float holding 0
// to 19) followed by that process's parameters. process_dispatch runs the
// entry at a list position on a voice's sound and returns the position just
// past it (1 + the code's parameter count), so no process moves the list.
//
// The sound lives in a voice's work buffer of two halves of `half` floats.
// A process reads the current sound (frames x channels floats from in_start,
// interleaved when there are 2 channels), works in place or writes the other
// half (out_start) and swaps the two starts. Rules every process keeps:
//   - on return the sound lies inside the work buffer: in_start is 0 or half
//     and frames x channels <= half;
//   - at least 1 frame; channels 1 or 2;
//   - finite input gives finite output: feedback gains stay below 1, filter
//     frequencies below half the rate, and process_dispatch first scales a
//     sound whose peak lies outside 2^-20 .. 2^20 by a power of two (exactly,
//     so its normalised result is the same), so that no chain of gains
//     overflows or fades into denormals;
//   - lengths (frames) come from seconds at the rate passed in, which may
//     differ from the rate the memory was made for; every delay or comb
//     length is clamped to the memory actually made, and a sound that would
//     outgrow the other half is cut at its end.
//
// What each process does with its parameters p0, p1, ... (seconds, Hz, gains):
//  0 transpose   resamples by p0 (linear interpolation): p0 frames of the sound per output frame; the
//                length becomes frames / p0; a value that is not above 0 reads as 1.
//  1 ringmod     multiplies by a sine of p0 Hz from the sine table, starting at phase 0.
//  2 flange      adds the sound through a delay swept by a sine between 1/p1 s and 1/p0 s at p2 Hz,
//                starting p4 cycles into the sweep, with feedback p3 (the 32768-float record).
//  3 butterme    second-order Butterworth filter: p0 = 0 low-pass, 1 high-pass (-3 dB at p1 Hz),
//                2 band-pass centred on p1 Hz with a -3 dB band of p2 Hz (p2 only for type 2).
//  4 truncateme  keeps at most the first p0 s and fades the last p1 s of what is kept out linearly.
//  5 sweepreson  band-pass of width p2 x centre whose centre sweeps between p0 and p1 Hz
//                (exponentially) on a sine of p3 Hz starting p4 cycles in.
//  6 comber      feedback comb y = x + p1 y[n - p0 s], ringing on for p2 s after the sound.
//  7 slidecomb   feedback comb with feedback p2 whose delay slides from p0 s to p1 s over the sound,
//                ringing on for p3 s.
//  8 reverb1     four parallel combs (feedback p0, damped by a one-pole low-pass of coefficient p2)
//                into four series allpasses, added at level p1; rings on until the combs fall 60 dB.
//  9 ellipseme   elliptic filter set p0 (0..11) of init_ellipse_data.
// 10 compdist    compressor: on the sound scaled to peak 1, magnitudes above p0 are squeezed into
//                p0..p1, then the whole is scaled so the peak becomes p2 (a 65536-point curve).
// 11 feed1me     feedback delay whose delay glides from p0 s to p1 s and feedback from p2 to p3
//                over the sound, added at level p4, DC removed; rings on for 8 of its longest delays.
// 12 retrograde  reverses the sound.
// 13 flam1       p0 copies; copy j has gain p1^j; the first gap is p3 s and each next gap p2 times
//                the one before.
// 14 flam2       p0 copies; gaps glide linearly from p3 s to p4 s; copy j >= 1 has gain
//                p2 x flam(p1 x j / (p0 - 1)), flam being the decay of setflamfunc1.
// 15 flurry      flam2 whose gaps glide from p3 s to p4 s along an exponential curve of bend p5
//                (0 linear; above 0 the gaps stay near p3 longer).
// 16 comb4       four parallel feedback combs tuned to p0..p3 Hz, feedback p4 (first two) and p5
//                (last two), averaged; rings on until they fall 60 dB.
// 17 ringfeed    ring modulation by a sine of p0 Hz inside a feedback comb tuned to p1 Hz
//                (feedback p2) whose loop is band-passed at p3 Hz with a band of p4 x p3, added at
//                level p5, DC removed.
// 18 resonadsr   band-pass of width p7 x centre whose centre glides p3 -> p4 Hz over p0 s, p4 -> p5
//                over p1 s, holds p5 and glides p5 -> p6 over the last p2 s.
// 19 stv         makes the sound stereo: left and right read it through delays swept by sines of
//                period p0 s (left) and p1 s (right), each between 0 and p2 s, ringing on for p2 s.
// A process given a 2-channel sound treats each channel alike (stv keeps left and right apart).
#pragma once

#include "biquad.h"
#include "dcblock.h"

#include <cstddef>

namespace vantorel {

inline constexpr int process_count = 20;
inline constexpr int process_most_parameters = 8;  // resonadsr's
// Floats of the longest entry: its code and its parameters.
inline constexpr int process_longest_entry = 1 + process_most_parameters;

// The memory made for the processes, sized from the rate at creation.
inline constexpr int sine_table_points = 8192;
inline constexpr int flam_table_points = 8192;
inline constexpr double long_delay_seconds = 1.0;    // two lines of sr x 1.0 floats
inline constexpr int state_block_bytes = 640;        // filter states
inline constexpr double short_delay_seconds = 0.25;  // four lines of sr x 0.25 + 1 floats
inline constexpr int curve_points = 65536;           // compdist's transfer curve
inline constexpr int allpass_points = 8192;          // four allpass lines of reverb1
inline constexpr double comb_seconds = 0.15;         // four comb lines of sr x 0.15 + 2 floats
inline constexpr int record_points = 32768;          // flange's delay line
inline constexpr int reverb_data_bytes = 64;
inline constexpr int ellipse_set_count = 12;
inline constexpr int ellipse_set_bytes = 192;
inline constexpr int dc_filter_bytes = 64;

// A voice's current sound (see the rules above).
struct process_sound {
    float *work;    // 2 x half floats
    int half;       // floats in each half of the work buffer
    int in_start;   // where the current sound begins: 0 or half
    int out_start;  // the other half
    int frames;     // frames of the current sound
    int channels;   // 1, or 2 interleaved
};

// Delay times of reverb1 (seconds) and its allpass gain, set by init_reverb_data.
struct reverb_data {
    float comb_seconds[4];
    float allpass_seconds[4];
    float allpass_gain;
};
static_assert(sizeof(reverb_data) <= reverb_data_bytes);

// One elliptic filter: cascaded second-order sections and an overall gain.
struct ellipse_set {
    int sections;  // 1 .. 4
    double gain;
    biquad section[4];
};
static_assert(sizeof(ellipse_set) <= ellipse_set_bytes);

// The DC blocker of feed1me and ringfeed lives in its own block (dcblock.h).
static_assert(sizeof(t_dcblock) <= dc_filter_bytes);

// A line and its length (floats), for the blocks whose length depends on the rate.
struct process_line {
    float *samples;
    int length;
};

struct process_memory {
    float sr;                      // the rate (Hz) the memory was sized for
    float *sine;                   // sine_table_points, one period, from putsine
    float *flam;                   // flam_table_points, from setflamfunc1
    process_line long_delay[2];    // stv
    biquad_state *states;          // state_block_bytes of filter states
    int state_count;
    process_line short_delay[4];   // feed1me (lines 0, 1) and ringfeed (2, 3), a line per channel
    float *curve;                  // curve_points, compdist
    float *allpass[4];             // allpass_points each, reverb1
    process_line comb[4];          // comber, slidecomb, comb4, reverb1
    process_line record;           // record_points, flange
    reverb_data *reverb;           // reverb_data_bytes, from init_reverb_data
    ellipse_set *ellipse[ellipse_set_count];  // ellipse_set_bytes each, from init_ellipse_data
    t_dcblock *dc;                 // dc_filter_bytes, from set_dcflt
};

// Bytes process_memory_make allocates for the rate sr (Hz), in 64 bits.
size_t process_memory_bytes(float sr);

// Allocates every block zero-filled for the rate sr; false (with nothing
// left allocated) when memory runs out. The set-up routines below fill them.
bool process_memory_make(process_memory &m, float sr);
void process_memory_free(process_memory &m);

// The set-up routines.
// One period of sin over the largest power of two of points at most `points`
// (all of sine_table_points): table[i] = sin(2 pi i / points) (sine_period).
void putsine(float *table, int points);
void setflamfunc1(float *table, int points);  // the flam decay: table[i] = 1000^(-i / points)
void set_dcflt(t_dcblock *f);                 // coefficient 0.995, state 0
void init_reverb_data(reverb_data *r);        // comb and allpass delays, allpass gain 0.5
// Twelve elliptic filters of order 4 (0.5 dB passband ripple, 60 dB
// stopband): sets 0-5 and 11 low-pass, 6-10 high-pass, edges as fractions of the rate.
void init_ellipse_data(ellipse_set **table);
// The passband edge of set i (fraction of the rate) and whether it is a high-pass.
double ellipse_edge(int set, bool &highpass);
inline constexpr double ellipse_ripple_db = 0.5;
inline constexpr double ellipse_stopband_db = 60.0;
inline constexpr int ellipse_order = 4;
// The stopband edge (fraction of the rate) of an order-4 filter of this
// ripple and stopband with its passband edge at `edge`.
double ellipse_stop_edge(double edge);

// Turns `count` odds in place into selection thresholds: running sums of
// the odds over their total, non-decreasing, the last exactly 1. Odds that are
// negative or NaN count as 0, infinite ones as 1e30. When every odd counts as 0
// all thresholds are 0.
void setweights(float *odds, int count);

// The code that a draw d in [0, 1) selects: 0 when d <= thresholds[0] (so a
// draw of exactly 0 always gives 0), else the first j with d <= thresholds[j];
// -1 when no threshold reaches d.
int process_pick(const float *thresholds, int count, float d);

// Parameters of an entry of `code` whose first parameter is `first` (only
// butterme's count, 2 or 3, depends on it); -1 for a value that names no process.
int process_parameter_count(float code, float first);

// Draws the parameters of `code` (0 .. 19) into dst with boundrand and rand,
// in the order of the process's parameters; returns how many were written
// (0 for a code that names no process).
int process_draw(int code, float *dst);

// Runs the entry at list[position] (count floats in the list) on the sound at
// the rate sr and returns position + 1 + its parameter count; -1 (nothing
// run) when the code names no process or the entry runs past the list.
int process_dispatch(const float *list, int count, int position, float sr, process_memory &m, process_sound &s);

// The twenty processes: p holds the entry's parameters.
void transpose(const float *p, float sr, process_memory &m, process_sound &s);
void ringmod(const float *p, float sr, process_memory &m, process_sound &s);
void flange(const float *p, float sr, process_memory &m, process_sound &s);
void butterme(const float *p, float sr, process_memory &m, process_sound &s);
void truncateme(const float *p, float sr, process_memory &m, process_sound &s);
void sweepreson(const float *p, float sr, process_memory &m, process_sound &s);
void comber(const float *p, float sr, process_memory &m, process_sound &s);
void slidecomb(const float *p, float sr, process_memory &m, process_sound &s);
void reverb1(const float *p, float sr, process_memory &m, process_sound &s);
void ellipseme(const float *p, float sr, process_memory &m, process_sound &s);
void compdist(const float *p, float sr, process_memory &m, process_sound &s);
void feed1me(const float *p, float sr, process_memory &m, process_sound &s);
void retrograde(const float *p, float sr, process_memory &m, process_sound &s);
void flam1(const float *p, float sr, process_memory &m, process_sound &s);
void flam2(const float *p, float sr, process_memory &m, process_sound &s);
void flurry(const float *p, float sr, process_memory &m, process_sound &s);
void comb4(const float *p, float sr, process_memory &m, process_sound &s);
void ringfeed(const float *p, float sr, process_memory &m, process_sound &s);
void resonadsr(const float *p, float sr, process_memory &m, process_sound &s);
void stv(const float *p, float sr, process_memory &m, process_sound &s);

}  // namespace vantorel
