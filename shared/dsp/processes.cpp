/*
 * Runs a sound through numbered processes, each picked by a code in a flat list of floats with its
 * parameters behind it. process_memory_make allocates zeroed tables and delay lines, and the sine,
 * flam, DC filter, reverb and elliptic set-up functions must then fill theirs before a process
 * that reads them runs. process_draw writes random parameters; process_dispatch checks one list
 * entry, brings the level into range, runs the routine and returns where the next code stands. A
 * routine either edits the current half of the work buffer in place or writes the other half and
 * hands it over with take_output. The routines share the tables, lines and filter states of one
 * process_memory, so each sets up what it uses anew per channel.
 */
#include "processes.h"

#include "delayline.h"
#include "random.h"
#include "wavetable.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vantorel {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int most_frames = 1 << 30;      // frames any length saturates at
// line_floats answers one more than this for a longer line, which process_memory_make takes as a
// refusal.
constexpr int64_t most_line = 1 << 28;    // floats of any rate-dependent line
// At 48000 Hz this is a new filter design every 0.67 ms, which spares a design per sample.
constexpr int sweep_interval = 32;        // samples between coefficient updates of the swept filters
// Also the size of the onset and gain arrays on the stack, so every count of copies has to pass
// through copy_count.
constexpr int most_copies = 64;           // copies of the flams
constexpr int range_exponent = 20;        // sounds enter a process with a peak within 2^+-20
// Passband edges as fractions of the sample rate, indexed by set: 0.005 is 240 Hz at 48000 Hz.
constexpr double ellipse_edges[ellipse_set_count] = {0.005, 0.01, 0.02, 0.04, 0.08, 0.16,
                                                     0.01,  0.03, 0.06, 0.12, 0.24, 0.3};
// Sets 6 to 10 (edges 0.01 to 0.24) are high-pass; set 11, at 0.3, is a low-pass again like sets 0
// to 5.
constexpr int first_highpass = 6;
constexpr int last_highpass = 10;

// A length in seconds (or in samples, with sr 1) as the nearest whole
// number of frames, in [0, most_frames]; NaN and negative lengths give 0.
int frames_of(double seconds, double sr)
{
    // Adding a half makes the truncating cast below round to nearest: 441.6 becomes 442.1 and
    // gives 442.
    const double f = seconds * sr + 0.5;
    // Written as a negation because a comparison with NaN is false, so NaN takes this exit too.
    if (!(f > 0.0))
        return 0;
    // The limit is tested in double before the cast, since converting a value beyond int's range
    // is undefined.
    return f < static_cast<double>(most_frames) ? static_cast<int>(f) : most_frames;
}

// v brought into [lo, hi]; NaN gives lo.
double clamp_value(double v, double lo, double hi)
{
    if (!(v >= lo))
        return lo;
    return v < hi ? v : hi;
}

// Floats of the rate-dependent lines at the rate sr.
int64_t line_floats(double sr, double seconds, double extra)
{
    const double n = std::floor(sr * seconds + extra);
    // Catches NaN as well as short results, so a line has at least two floats.
    if (!(n >= 2.0))
        return 2;
    // The count past most_line stands for "too long"; it keeps the cast in range and still lets
    // the caller see the failure.
    return n < static_cast<double>(most_line) ? static_cast<int64_t>(n) : most_line + 1;
}
int64_t long_floats(double sr) { return line_floats(sr, long_delay_seconds, 0.0); }
int64_t short_floats(double sr) { return line_floats(sr, short_delay_seconds, 0.0) + 1; }
int64_t comb_floats(double sr) { return line_floats(sr, comb_seconds, 2.0); }

// The work buffer has two halves, and in_start tells which one holds the sound. A pointer taken
// here goes on pointing at the same half after take_output, when that half is no longer the sound.
float *sound_in(process_sound &s) { return s.work + s.in_start; }
float *sound_out(process_sound &s) { return s.work + s.out_start; }

// Frames the other half holds at `channels`.
int room(const process_sound &s, int channels) { return s.half / channels; }

// The other half, `frames` x `channels` floats written, becomes the sound.
void take_output(process_sound &s, int frames, int channels)
{
    // Only the offsets trade places and no sample is copied; the old sound's half becomes the
    // space for the next output.
    std::swap(s.in_start, s.out_start);
    // A sound keeps at least one frame, which the routines count on when they use s.frames - 1 as
    // the last index.
    s.frames = std::max(frames, 1);
    s.channels = channels;
}

// Frames of the sound followed by a tail, as the other half holds them.
int with_tail(const process_sound &s, int tail)
{
    // Summed in 64 bits because a tail may be as long as 2^30 frames; the result is then cut to
    // what the half can hold.
    const int64_t total = static_cast<int64_t>(s.frames) + tail;
    return static_cast<int>(std::min<int64_t>(total, room(s, s.channels)));
}

// Frames a feedback loop of `delay` frames and gain g takes to fall by 60 dB.
int ring_frames(double delay, double g)
{
    // A negative gain only flips the sign at each pass, so the decay depends on the magnitude.
    g = std::fabs(g);
    // With so little feedback one pass is already far below -60 dB, so the tail is a single delay;
    // this also keeps the logarithm away from zero.
    if (!(g > 1e-6))
        return frames_of(delay, 1.0);
    // Solves g^n = 0.001 for the number of passes n. A gain of 0.5 needs 9.97 passes, so a delay
    // of 100 frames rings for 997. The cap at 0.9999 keeps the divisor from reaching log(1) = 0.
    return frames_of(delay * std::log(1e-3) / std::log(std::min(g, 0.9999)), 1.0);
}

// The sine table at `phase` (points, in [0, sine_table_points)), linearly interpolated.
inline float sine_at(const float *table, double phase)
{
    // The phase is not checked here: a negative one or one past the table would read outside it,
    // so callers wrap first.
    const int i = static_cast<int>(phase);
    const float frac = static_cast<float>(phase - i);
    const float a = table[i];
    // The mask takes the point after the last one back to point 0, which works only while
    // sine_table_points is a power of two.
    const float b = table[(i + 1) & (sine_table_points - 1)];
    return a + frac * (b - a);
}

// Table points per sample for a frequency (Hz).
inline double sine_step(double frequency, double sr) { return frequency * sine_table_points / sr; }

// Wrapping at each step keeps the phase valid for sine_at and stops it from growing and losing
// precision over a long sound.
inline double sine_advance(double phase, double step)
{
    return wrap_position(phase + step, static_cast<double>(sine_table_points));
}

// A starting phase given in cycles, as table points.
inline double sine_start(double cycles)
{
    return wrap_position(cycles * sine_table_points, static_cast<double>(sine_table_points));
}

// Runs each channel of the sound in place through `count` cascaded sections and a gain.
void run_sections(process_sound &s, const biquad *sections, int count, double gain, biquad_state *states)
{
    float *x = sound_in(s);
    const int channels = s.channels;
    for (int c = 0; c < channels; ++c) {
        // States lie channel after channel, `count` for each, so the array must hold channels x
        // count of them.
        biquad_state *st = states + c * count;
        // Without this the filters would start with what the previous sound or process left in the
        // shared states.
        for (int i = 0; i < count; ++i)
            biquad_clear(st[i]);
        for (int k = 0; k < s.frames; ++k) {
            // The value stays in double through the whole cascade and is rounded to float once,
            // after the gain.
            double y = x[k * channels + c];
            for (int i = 0; i < count; ++i)
                y = biquad_step(sections[i], st[i], y);
            x[k * channels + c] = static_cast<float>(gain * y);
        }
    }
}

// Scales the sound by a power of two when its peak lies outside
// [2^-20, 2^20]: exact, so the sound's shape (and its normalised result) is
// unchanged, while no chain of gains overflows or sinks into denormals.
void keep_in_range(process_sound &s)
{
    float *x = sound_in(s);
    const int floats = s.frames * s.channels;
    float peak = 0.0f;
    // A NaN sample never becomes the peak, because std::max keeps its first argument when the
    // comparison is false; an infinite sample does.
    for (int k = 0; k < floats; ++k)
        peak = std::max(peak, std::fabs(x[k]));
    // Silence has no exponent to correct, and an infinite peak has no useful one, so both leave
    // the sound as it is.
    if (!(peak > 0.0f) || !std::isfinite(peak))
        return;
    int exponent = 0;
    // frexp splits the peak into a fraction in [0.5, 1) and a power of two. A peak of 3000000 has
    // exponent 22, which is above 20, so the sound is scaled by 2^-22 and its peak becomes about
    // 0.715.
    std::frexp(peak, &exponent);
    if (exponent >= -range_exponent && exponent <= range_exponent)
        return;
    const double scale = std::ldexp(1.0, -exponent);  // in double: 2^-128 is no float
    for (int k = 0; k < floats; ++k)
        x[k] = static_cast<float>(x[k] * scale);
}

// A filter type from butterme's first parameter: 0 low-pass, 1 high-pass, 2 band-pass.
int butter_type(float v)
{
    // Ranges and not equality, so 1.7 is still a high-pass; anything outside [1, 3), NaN included,
    // falls through to the low-pass.
    if (v >= 1.0f && v < 2.0f)
        return 1;
    if (v >= 2.0f && v < 3.0f)
        return 2;
    return 0;
}

// A count of copies from a parameter, in [1, most_copies].
int copy_count(float v) { return static_cast<int>(clamp_value(v, 1.0, most_copies)); }

// Sums `copies` copies of the sound into the other half, copy j from frame
// onset[j] with gain gain[j], cut where the half ends.
void overlay(process_sound &s, const int *onset, const float *gain, int copies)
{
    const int channels = s.channels;
    int last = 0;
    // The furthest onset decides the length, as each copy has the full length of the sound.
    for (int j = 0; j < copies; ++j)
        last = std::max(last, onset[j]);
    const int frames = with_tail(s, last);
    const float *in = sound_in(s);
    float *out = sound_out(s);
    // The copies are added into the output, so what an earlier process left in this half has to go
    // first.
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames) * channels);
    for (int j = 0; j < copies; ++j) {
        // A copy that would start past the cut is dropped; otherwise the length below would be
        // zero or negative.
        if (onset[j] >= frames)
            continue;
        // In floats, not frames: the copy's whole length, or what is left of the output after its
        // onset if that is less.
        const int n = std::min(s.frames, frames - onset[j]) * channels;
        float *to = out + static_cast<size_t>(onset[j]) * channels;
        for (int k = 0; k < n; ++k)
            to[k] += gain[j] * in[k];
    }
    take_output(s, frames, channels);
}

// The flam decay at x in [0, 1].
inline float flam_at(const float *table, double x)
{
    // At x = 1 this gives flam_table_points, one past the end, which the min below brings back to
    // the last entry.
    const int i = static_cast<int>(clamp_value(x, 0.0, 1.0) * flam_table_points);
    return table[std::min(i, flam_table_points - 1)];
}

// flam2 and flurry: gaps glide from p[3] to p[4] s along shape(x), x from 0
// (first gap) to 1 (last); copy j >= 1 gets p[2] x flam(p[1] x j / (n - 1)).
template <typename Shape>
void gliding_flam(const float *p, float sr, process_memory &m, process_sound &s, Shape shape)
{
    const int copies = copy_count(p[0]);
    const double depth = clamp_value(p[1], 0.0, 1.0);
    const float level = static_cast<float>(clamp_value(p[2], -4.0, 4.0));
    const double first = clamp_value(p[3], 0.0, 60.0);
    const double last = clamp_value(p[4], 0.0, 60.0);
    int onset[most_copies];
    float gain[most_copies];
    onset[0] = 0;
    // The first copy is the sound itself at full level; p[2] scales only the repeats.
    gain[0] = 1.0f;
    double t = 0.0;
    for (int j = 1; j < copies; ++j) {
        // n copies have n - 1 gaps, so x runs over n - 2 steps; with two copies there is a single
        // gap and x stays 0, avoiding 0 / 0. Five copies gliding evenly from 0.1 to 0.4 s have
        // gaps of 0.1, 0.2, 0.3 and 0.4 s and start at 0, 0.1, 0.3, 0.6 and 1.0 s.
        const double x = copies > 2 ? static_cast<double>(j - 1) / (copies - 2) : 0.0;
        t += first + (last - first) * shape(x);
        // The time is summed in seconds and rounded per copy, so rounding errors do not add up
        // along the flam.
        onset[j] = frames_of(t, sr);
        // The last copy reads the decay exactly at `depth`: with depth 0.5 and the table of
        // setflamfunc1 it gets about 0.032 x level.
        gain[j] = level * flam_at(m.flam, depth * j / (copies - 1));
    }
    overlay(s, onset, gain, copies);
}

// A band-pass of width `width` x centre whose centre (Hz) a function of the
// frame gives, updated every sweep_interval frames.
template <typename Centre>
void swept_bandpass(process_sound &s, float sr, double width, biquad_state *states, Centre centre)
{
    float *x = sound_in(s);
    const int channels = s.channels;
    // Each channel is run from start to end with its own state. The centre depends on the frame
    // number alone, so all channels get the same sweep.
    for (int c = 0; c < channels; ++c) {
        biquad_state &st = states[c];
        biquad_clear(st);
        biquad q = biquad_identity;
        for (int k = 0; k < s.frames; ++k) {
            // True at frame 0, so the identity section never filters a sample. The state is kept
            // across updates, so the filter rings on through each change of coefficients.
            if (k % sweep_interval == 0) {
                const double f = centre(k);
                // The width follows the centre, so the band keeps the same size in octaves during
                // the sweep. The centre has to be a usable frequency already; both callers clamp
                // their end points.
                q = butterworth_bandpass(f, width * f, sr);
            }
            const int i = k * channels + c;
            x[i] = static_cast<float>(biquad_step(q, st, x[i]));
        }
    }
}

// An exponential glide from a to b (Hz, both above 0) at t in [0, 1].
inline double glide(double a, double b, double t) { return a * std::pow(b / a, clamp_value(t, 0.0, 1.0)); }

// Elliptic design by Landen transformations (Orfanidis, "Lecture notes on
// elliptic filter design"): moduli, the Jacobi functions cd and sn of
// arguments normalised to the quarter period, and their inverse.
using complex = std::complex<double>;

// Writes the descending Landen moduli of k to v and returns how many there are. They shrink
// roughly as the square: 0.5 is followed by 0.0718 and 0.00129. The limit of 16 is the size of the
// callers' arrays, and a k of at most 1e-14 gives none.
int landen(double k, double *v)
{
    int n = 0;
    while (k > 1e-14 && n < 16) {
        const double kp = std::sqrt(1.0 - k * k);
        k = (k / (1.0 + kp)) * (k / (1.0 + kp));
        v[n++] = k;
    }
    return n;
}

// Takes a value of the circular function (modulus near 0) up to modulus k. The smallest modulus is
// the last in v, so the loop has to run backwards.
complex ascend(complex w, double k)
{
    double v[16];
    const int n = landen(k, v);
    for (int i = n - 1; i >= 0; --i)
        w = (1.0 + v[i]) * w / (1.0 + v[i] * w * w);
    return w;
}

// With modulus 0 the function cd is the cosine and sn the sine, so both begin with the circular
// function and let ascend correct it. The argument is in quarter periods: u = 1 gives sn = 1 for
// every modulus.
complex cde(complex u, double k) { return ascend(std::cos(u * (pi / 2.0)), k); }
complex sne(complex u, double k) { return ascend(std::sin(u * (pi / 2.0)), k); }

// Inverse of sne. It undoes the steps of ascend, so it goes through the moduli in the opposite
// order, from k down.
complex asne(complex w, double k)
{
    double v[16];
    const int n = landen(k, v);
    for (int i = 0; i < n; ++i) {
        // Each step needs the modulus it starts from as well as the one it reaches; the first
        // starts from k itself, which v does not hold.
        const double v1 = i == 0 ? k : v[i - 1];
        w = w / (1.0 + std::sqrt(1.0 - w * w * (v1 * v1))) * (2.0 / (1.0 + v[i]));
    }
    // Equal to (2 / pi) asin(w): at a modulus near 0 the inverse sine, expressed in quarter
    // periods.
    return 1.0 - (2.0 / pi) * std::acos(w);
}

// The selectivity k of an order-N filter with modulus k1 (the degree equation).
double ellipse_selectivity(int order, double k1)
{
    // The degree equation is worked with complementary moduli, k' = sqrt(1 - k^2), and turned back
    // to k at the end.
    const double k1p = std::sqrt(1.0 - k1 * k1);
    double product = 1.0;
    // One factor per conjugate pair: for order 4 the arguments are 1/4 and 3/4.
    for (int i = 1; i <= order / 2; ++i)
        product *= sne(static_cast<double>(2 * i - 1) / order, k1p).real();
    const double kp = std::pow(k1p, order) * std::pow(product, 4.0);
    return std::sqrt(1.0 - kp * kp);
}

// The ratio of the ripple factors of passband and stopband, where the squared gain is 1 / (1 +
// e^2). A ripple of 1 dB, for instance, means e = 0.509. The smaller the ratio, the wider the
// transition an order needs.
double ellipse_k1()
{
    const double ep = std::sqrt(std::pow(10.0, ellipse_ripple_db / 10.0) - 1.0);
    const double es = std::sqrt(std::pow(10.0, ellipse_stopband_db / 10.0) - 1.0);
    return ep / es;
}

// An even-order elliptic low-pass with its passband edge at `edge` (fraction
// of the rate), by the bilinear transform, each section at unit DC gain.
void ellipse_lowpass(double edge, ellipse_set &e)
{
    const double ep = std::sqrt(std::pow(10.0, ellipse_ripple_db / 10.0) - 1.0);
    const double k1 = ellipse_k1();
    const double k = ellipse_selectivity(ellipse_order, k1);
    // Prewarped for the bilinear transform, which bends the frequency axis by a tangent; this puts
    // the digital edge exactly at `edge`.
    const double wp = std::tan(pi * edge);
    const complex j(0.0, 1.0);
    // The shift of the arguments that moves the poles off the imaginary axis; it follows from the
    // passband ripple.
    const complex v0 = -j * asne(j / ep, k1) / static_cast<double>(ellipse_order);
    e.sections = ellipse_order / 2;
    // An even-order elliptic low-pass has its DC gain at the bottom of the ripple. The sections
    // have unit gain there, so this factor has to be applied once over the whole cascade, as
    // ellipseme does.
    e.gain = 1.0 / std::sqrt(1.0 + ep * ep);
    for (int i = 0; i < e.sections; ++i) {
        // Odd multiples of 1 / order, each giving one zero and one pole; their conjugates are
        // implied by the real coefficients below.
        const double u = static_cast<double>(2 * i + 1) / ellipse_order;
        const complex zero = j * wp / (k * cde(u, k).real());
        const complex pole = j * wp * cde(u - j * v0, k);
        // The bilinear transform z = (1 + s) / (1 - s). The zeros lie on the imaginary axis and so
        // land on the unit circle, where they make the notches of the stopband.
        const complex zd = (1.0 + zero) / (1.0 - zero);
        const complex pd = (1.0 + pole) / (1.0 - pole);
        // A conjugate pair at z gives 1 - 2 Re(z) z^-1 + |z|^2 z^-2; std::norm is the squared
        // magnitude, not the magnitude.
        const double b1 = -2.0 * zd.real(), b2 = std::norm(zd);
        const double a1 = -2.0 * pd.real(), a2 = std::norm(pd);
        // At DC z^-1 is 1, so numerator and denominator are plain sums, and their ratio brings the
        // section to unit gain.
        const double g = (1.0 + a1 + a2) / (1.0 + b1 + b2);
        e.section[i] = {g, g * b1, g * b2, a1, a2};
    }
}

// How each parameter is drawn: boundrand(a, b); boundrand(the previous
// parameter, b); rand() % a + b; the constant a; the previous parameter again.
enum class draw_kind : char { uniform, above_previous, count, constant, previous };

// What a and b mean depends on the kind: limits for uniform, modulus and offset for count, the
// value itself in a for constant. above_previous uses only b, and previous uses neither.
struct parameter_draw {
    draw_kind kind;
    float a, b;
};

// Only the first `count` entries of draw are read; the rest stay zero.
struct parameter_draws {
    int count;
    parameter_draw draw[process_most_parameters];
};

constexpr parameter_draw u(float a, float b) { return {draw_kind::uniform, a, b}; }
// Takes its lower limit from the parameter before it, so like previous() it cannot stand first in
// a row of the table.
constexpr parameter_draw above(float b) { return {draw_kind::above_previous, 0.0f, b}; }
constexpr parameter_draw count(int modulo, int offset)
{
    return {draw_kind::count, static_cast<float>(modulo), static_cast<float>(offset)};
}
constexpr parameter_draw constant(float a) { return {draw_kind::constant, a, 0.0f}; }
constexpr parameter_draw previous() { return {draw_kind::previous, 0.0f, 0.0f}; }

// Every code but butterme (3), whose draws depend on its type.
constexpr parameter_draws draw_table[process_count] = {
    {1, {u(0.25f, 3.0f)}},
    {1, {u(100.0f, 2000.0f)}},
    {5, {u(100.0f, 400.0f), u(600.0f, 4000.0f), u(0.1f, 2.0f), u(0.1f, 0.95f), u(0.0f, 0.9f)}},
    {0, {}},
    {2, {u(0.05f, 0.15f), u(0.01f, 0.05f)}},
    {5, {u(100.0f, 300.0f), u(600.0f, 6000.0f), u(0.01f, 0.2f), u(0.05f, 2.0f), u(0.0f, 1.0f)}},
    {3, {u(0.001f, 0.035f), u(0.25f, 0.98f), u(0.05f, 0.5f)}},
    {4, {u(0.001f, 0.03f), u(0.001f, 0.03f), u(0.05f, 0.95f), u(0.05f, 0.5f)}},
    {3, {u(0.25f, 0.99f), u(0.1f, 1.0f), u(0.2f, 0.8f)}},
    {1, {count(11, 0)}},
    {3, {u(0.01f, 0.25f), above(0.9f), constant(1.0f)}},
    {5, {u(0.001f, 0.1f), above(0.1f), u(0.01f, 0.5f), above(0.5f), u(0.05f, 1.0f)}},
    {0, {}},
    {4, {count(20, 4), u(0.3f, 0.8f), u(0.5f, 1.2f), u(0.025f, 0.15f)}},
    {5, {count(20, 4), u(0.1f, 0.9f), u(0.2f, 1.2f), u(0.025f, 0.15f), u(0.025f, 0.15f)}},
    {6, {count(20, 4), u(0.1f, 0.9f), u(0.2f, 1.2f), u(0.025f, 0.15f), u(0.025f, 0.15f), u(-5.0f, 5.0f)}},
    {6, {u(100.0f, 900.0f), u(100.0f, 900.0f), u(100.0f, 900.0f), u(100.0f, 900.0f), u(0.5f, 0.99f), previous()}},
    {6, {u(90.0f, 1500.0f), u(90.0f, 1500.0f), u(0.2f, 0.95f), u(90.0f, 1500.0f), u(0.01f, 0.4f), u(0.05f, 1.0f)}},
    {8, {u(0.01f, 0.1f), u(0.01f, 0.05f), u(0.05f, 0.5f), u(150.0f, 4000.0f), u(150.0f, 4000.0f), u(150.0f, 4000.0f),
         u(150.0f, 4000.0f), u(0.03f, 0.7f)}},
    {3, {u(0.025f, 0.5f), u(0.025f, 0.5f), u(0.001f, 0.01f)}},
};

}  // namespace

// Adds up the blocks process_memory_make allocates, so a change to one needs the same change in
// the other. It does not test most_line: a rate that gets a size here can still be refused there.
size_t process_memory_bytes(float sr)
{
    const double rate = sr;
    const int64_t floats = sine_table_points + flam_table_points + 2 * long_floats(rate) + 4 * short_floats(rate) +
                           curve_points + 4 * allpass_points + 4 * comb_floats(rate) + record_points;
    return static_cast<size_t>(floats) * sizeof(float) + state_block_bytes + reverb_data_bytes +
           ellipse_set_count * ellipse_set_bytes + dc_filter_bytes;
}

// Returns false with m empty when a line would be too long or an allocation fails. A memory
// already made must be freed first, since m is reset here without freeing its blocks.
bool process_memory_make(process_memory &m, float sr)
{
    m = process_memory{};
    m.sr = sr;
    const int64_t long_length = long_floats(sr);
    const int64_t short_length = short_floats(sr);
    const int64_t comb_length = comb_floats(sr);
    // Tested before any allocation, and before the lengths are narrowed to int.
    if (long_length > most_line || short_length > most_line || comb_length > most_line)
        return false;
    auto floats = [](int64_t n) { return static_cast<float *>(std::calloc(static_cast<size_t>(n), sizeof(float))); };
    bool made = true;
    auto line = [&](process_line &l, int64_t n) {
        l.samples = floats(n);
        l.length = static_cast<int>(n);
        // A failure is only noted and the remaining allocations still run, so one clean-up at the
        // end is enough.
        made = made && l.samples;
    };
    m.sine = floats(sine_table_points);
    m.flam = floats(flam_table_points);
    made = m.sine && m.flam;
    for (process_line &l : m.long_delay)
        line(l, long_length);
    m.states = static_cast<biquad_state *>(std::calloc(1, state_block_bytes));
    m.state_count = state_block_bytes / static_cast<int>(sizeof(biquad_state));
    made = made && m.states;
    for (process_line &l : m.short_delay)
        line(l, short_length);
    m.curve = floats(curve_points);
    made = made && m.curve;
    for (float *&a : m.allpass) {
        a = floats(allpass_points);
        made = made && a;
    }
    for (process_line &l : m.comb)
        line(l, comb_length);
    line(m.record, record_points);
    m.reverb = static_cast<reverb_data *>(std::calloc(1, reverb_data_bytes));
    made = made && m.reverb;
    for (ellipse_set *&e : m.ellipse) {
        e = static_cast<ellipse_set *>(std::calloc(1, ellipse_set_bytes));
        made = made && e;
    }
    m.dc = static_cast<t_dcblock *>(std::calloc(1, dc_filter_bytes));
    made = made && m.dc;
    // The blocks not obtained are null, which free accepts, so a partly made memory can be
    // released the same way as a whole one.
    if (!made)
        process_memory_free(m);
    return made;
}

void process_memory_free(process_memory &m)
{
    std::free(m.sine);
    std::free(m.flam);
    for (process_line &l : m.long_delay)
        std::free(l.samples);
    std::free(m.states);
    for (process_line &l : m.short_delay)
        std::free(l.samples);
    std::free(m.curve);
    for (float *a : m.allpass)
        std::free(a);
    for (process_line &l : m.comb)
        std::free(l.samples);
    std::free(m.record.samples);
    std::free(m.reverb);
    for (ellipse_set *e : m.ellipse)
        std::free(e);
    std::free(m.dc);
    // Clears the pointers, so a second call frees nothing twice.
    m = process_memory{};
}

// Fills the largest power of two of points that fits: 1024 points give an exponent of 10, 1000
// points give 9. The bound of 30 stops the shift before it overflows int.
void putsine(float *table, int points)
{
    int log2_length = 0;
    while (log2_length < 30 && (2 << log2_length) <= points)
        ++log2_length;
    sine_period(table, log2_length);
}

// An exponential fall from 1 towards 0.001 (-60 dB): halfway through the table the value is 0.032.
// The last entry stays just above 0.001.
void setflamfunc1(float *table, int points)
{
    for (int i = 0; i < points; ++i)
        table[i] = static_cast<float>(std::pow(1000.0, -static_cast<double>(i) / points));
}

// Sets the coefficient that feed1me and ringfeed pass back to dcblock_init for each channel, so it
// has to run before them.
void set_dcflt(t_dcblock *f) { dcblock_init(*f, 0.995f); }

// Delays are kept in seconds, so the reverb has the same size at every sample rate; reverb1 turns
// them into whole samples.
void init_reverb_data(reverb_data *r)
{
    const float combs[4] = {0.0297f, 0.0371f, 0.0411f, 0.0437f};
    const float allpasses[4] = {0.0126f, 0.0100f, 0.0077f, 0.0051f};
    for (int i = 0; i < 4; ++i) {
        r->comb_seconds[i] = combs[i];
        r->allpass_seconds[i] = allpasses[i];
    }
    r->allpass_gain = 0.5f;
}

// The set is used as an index unchecked, so it must be in 0 ... ellipse_set_count - 1.
double ellipse_edge(int set, bool &highpass)
{
    highpass = set >= first_highpass && set <= last_highpass;
    return ellipse_edges[set];
}

// The selectivity k is the ratio of the passband edge to the stopband edge on the analogue axis,
// so the division is done on tangents and the result mapped back. As k is below 1, the answer lies
// above `edge`.
double ellipse_stop_edge(double edge)
{
    const double k = ellipse_selectivity(ellipse_order, ellipse_k1());
    return std::atan(std::tan(pi * edge) / k) / pi;
}

void init_ellipse_data(ellipse_set **table)
{
    for (int i = 0; i < ellipse_set_count; ++i) {
        bool highpass = false;
        const double edge = ellipse_edge(i, highpass);
        ellipse_set &e = *table[i];
        if (!highpass) {
            ellipse_lowpass(edge, e);
            continue;
        }
        // The low-pass mirrored about a quarter of the rate: z -> -z turns its
        // passband edge 0.5 - edge into a high-pass edge at `edge`.
        ellipse_lowpass(0.5 - edge, e);
        // Putting -z for z changes the sign of the odd powers only, so b0, b2 and a2 stay. The
        // unit gain each section had at DC moves to half the rate.
        for (int s = 0; s < e.sections; ++s) {
            e.section[s].b1 = -e.section[s].b1;
            e.section[s].a1 = -e.section[s].a1;
        }
    }
}

// Turns weights into running thresholds for process_pick, in place: 1, 0, 3 become 0.25, 0.25, 1.
// If no weight is positive, all become 0.
void setweights(float *odds, int count)
{
    // Negative and NaN weights count as 0. The cap keeps an infinite weight from making the total
    // infinite and the quotients NaN.
    auto weight = [](float v) { return v > 0.0f ? std::min(static_cast<double>(v), 1e30) : 0.0; };
    double total = 0.0;
    for (int i = 0; i < count; ++i)
        total += weight(odds[i]);
    if (!(total > 0.0)) {
        for (int i = 0; i < count; ++i)
            odds[i] = 0.0f;
        return;
    }
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        // The weight has to be read before the next line overwrites it with its threshold.
        sum += weight(odds[i]);
        odds[i] = static_cast<float>(sum / total);
    }
    // Holds the last threshold at exactly 1, so every draw up to 1 finds an entry.
    odds[count - 1] = 1.0f;
}

// Returns the first entry whose threshold reaches d. An entry of weight 0 repeats the threshold
// before it and is passed over: with 0.25, 0.25, 1 a d of 0.25 gives 0 and 0.3 gives 2. With
// thresholds all 0, a positive d gives -1. count must be at least 1.
int process_pick(const float *thresholds, int count, float d)
{
    if (d <= thresholds[0])
        return 0;
    for (int j = 1; j < count; ++j)
        if (d <= thresholds[j])
            return j;
    return -1;
}

int process_parameter_count(float code, float first)
{
    // Refuses NaN and anything out of range before the cast; a fraction is cut off, so 4.7 counts
    // as code 4.
    if (!(code >= 0.0f && code < static_cast<float>(process_count)))
        return -1;
    const int c = static_cast<int>(code);
    // Only a band-pass carries a width, so the length of this entry depends on its first
    // parameter.
    if (c == 3)
        return butter_type(first) == 2 ? 3 : 2;
    return draw_table[c].count;
}

// Writes the parameters without the code and returns how many; dst needs room for
// process_most_parameters floats. An unknown code writes nothing. Part of the randomness comes
// from std::rand, whose state the whole program shares.
int process_draw(int code, float *dst)
{
    if (code < 0 || code >= process_count)
        return 0;
    if (code == 3) {
        // butterme: the type, the frequency, and for a band-pass its width as a share of the frequency.
        const int type = std::rand() % 3;
        dst[0] = static_cast<float>(type);
        dst[1] = boundrand(70.0f, 3000.0f);
        if (type != 2)
            return 2;
        // Stored in Hz, because butterme hands p[2] to the filter design as a width and not as a
        // share.
        dst[2] = dst[1] * boundrand(0.05f, 0.6f);
        return 3;
    }
    const parameter_draws &d = draw_table[code];
    // The order matters: two of the kinds read the value drawn just before.
    for (int i = 0; i < d.count; ++i) {
        const parameter_draw &r = d.draw[i];
        switch (r.kind) {
        case draw_kind::uniform:
            dst[i] = boundrand(r.a, r.b);
            break;
        case draw_kind::above_previous:
            dst[i] = boundrand(dst[i - 1], r.b);
            break;
        case draw_kind::count:
            // A modulus of 20 and an offset of 4 give whole numbers from 4 to 23.
            dst[i] = static_cast<float>(std::rand() % static_cast<int>(r.a) + static_cast<int>(r.b));
            break;
        case draw_kind::constant:
            dst[i] = r.a;
            break;
        case draw_kind::previous:
            dst[i] = dst[i - 1];
            break;
        }
    }
    return d.count;
}

// Runs the process at `position` and returns the position after its parameters, or -1 with the
// sound untouched. In the list 3, 2, 500, 100, 12 the entry at 0 is a band-pass with three
// parameters and the answer is 4; code 12 there takes none and the answer is 5, the end.
int process_dispatch(const float *list, int count, int position, float sr, process_memory &m, process_sound &s)
{
    using routine = void (*)(const float *, float, process_memory &, process_sound &);
    // Indexed by code, so the order must match the rows of draw_table.
    static constexpr routine routines[process_count] = {
        transpose,  ringmod, flange,     butterme, truncateme, sweepreson, comber,   slidecomb, reverb1,   ellipseme,
        compdist,   feed1me, retrograde, flam1,    flam2,      flurry,     comb4,    ringfeed,  resonadsr, stv};
    if (position < 0 || position >= count)
        return -1;
    const float code = list[position];
    const float first = position + 1 < count ? list[position + 1] : 0.0f;
    const int parameters = process_parameter_count(code, first);
    if (parameters < 0 || parameters > count - position - 1)
        return -1;
    // Comes after all the checks, so a refused entry does not rescale the sound.
    keep_in_range(s);
    routines[static_cast<int>(code)](list + position + 1, sr, m, s);
    return position + 1 + parameters;
}

void transpose(const float *p, float, process_memory &, process_sound &s)
{
    double speed = p[0];
    // Zero, negative and NaN speeds all become 1, which copies the sound unchanged.
    if (!(speed > 0.0))
        speed = 1.0;
    const int channels = s.channels;
    const int frames = s.frames;
    const int most = room(s, channels);
    const double span = static_cast<double>(frames - 1) / speed;  // output frames after the first
    // Compared in double, since a tiny speed gives a span far beyond int. 101 frames at speed 2
    // give a span of 50 and so 51 output frames.
    const int length = span >= static_cast<double>(most - 1) ? most : static_cast<int>(span) + 1;
    const float *in = sound_in(s);
    float *out = sound_out(s);
    for (int k = 0; k < length; ++k) {
        // The first frame is set apart because 0 times an infinite speed would be NaN.
        const double position = k == 0 ? 0.0 : k * speed;
        // Keeps the index inside the sound if rounding carries k * speed past the last frame.
        const int ip = std::min(static_cast<int>(position), frames - 1);
        const float frac = static_cast<float>(position - ip);
        // The last frame has no successor and is interpolated with itself.
        const int next = ip + 1 < frames ? ip + 1 : ip;
        for (int c = 0; c < channels; ++c) {
            const float a = in[ip * channels + c];
            const float b = in[next * channels + c];
            out[k * channels + c] = a + frac * (b - a);
        }
    }
    take_output(s, length, channels);
}

void ringmod(const float *p, float sr, process_memory &m, process_sound &s)
{
    const double step = sine_step(p[0], sr);
    float *x = sound_in(s);
    const int channels = s.channels;
    double phase = 0.0;
    for (int k = 0; k < s.frames; ++k) {
        const float g = sine_at(m.sine, phase);
        // One sine value serves the whole frame, so the channels stay in phase with each other.
        for (int c = 0; c < channels; ++c)
            x[k * channels + c] *= g;
        phase = sine_advance(phase, step);
    }
}

void flange(const float *p, float sr, process_memory &m, process_sound &s)
{
    const int length = m.record.length;
    // The first two parameters are frequencies whose periods limit the delay: 100 Hz at 48000 Hz
    // is 480 samples. If they come in the other order, the sweep simply starts from the other end.
    const double longest = delay_clamp(sr / static_cast<double>(p[0]), length);
    const double shortest = delay_clamp(sr / static_cast<double>(p[1]), length);
    const double step = sine_step(p[2], sr);
    const float feedback = static_cast<float>(clamp_value(p[3], -0.99, 0.99));
    float *x = sound_in(s);
    const int channels = s.channels;
    for (int c = 0; c < channels; ++c) {
        delay_line d;
        // Every channel uses the same line in turn, so it is set up again for each.
        delay_init(d, m.record.samples, length);
        double phase = sine_start(p[4]);
        for (int k = 0; k < s.frames; ++k) {
            const int i = k * channels + c;
            const float in = x[i];
            // Brings the sine from [-1, 1] to [0, 1], so the delay stays between its two limits.
            const double sweep = 0.5 * (1.0 + sine_at(m.sine, phase));
            // Read before the push: what is pushed contains this very value through the feedback.
            const float r = delay_read(d, shortest + (longest - shortest) * sweep);
            delay_push(d, in + feedback * r);
            x[i] = in + r;
            phase = sine_advance(phase, step);
        }
    }
}

void butterme(const float *p, float sr, process_memory &m, process_sound &s)
{
    const int type = butter_type(p[0]);
    // p[2] is read for the band-pass alone; for the other types it belongs to the next entry of
    // the list or lies past its end.
    const biquad section = type == 1   ? butterworth_highpass(p[1], sr)
                           : type == 2 ? butterworth_bandpass(p[1], p[2], sr)
                                       : butterworth_lowpass(p[1], sr);
    run_sections(s, &section, 1, 1.0, m.states);
}

void truncateme(const float *p, float sr, process_memory &, process_sound &s)
{
    // At least one frame is kept, and never more than the sound has.
    const int keep = std::clamp(frames_of(p[0], sr), 1, s.frames);
    const int fade = std::min(frames_of(p[1], sr), keep);
    float *x = sound_in(s);
    const int channels = s.channels;
    for (int j = 0; j < fade; ++j) {
        // Counted back from the last kept frame, leaving out both 0 and 1: a fade of 3 gives 0.25,
        // 0.5 and 0.75 from the end inwards.
        const float g = static_cast<float>(j + 1) / static_cast<float>(fade + 1);
        for (int c = 0; c < channels; ++c)
            x[(keep - 1 - j) * channels + c] *= g;
    }
    // The kept frames are already in place, so only the count changes.
    s.frames = keep;
}

void sweepreson(const float *p, float sr, process_memory &m, process_sound &s)
{
    // Both ends are brought to usable frequencies first, because glide divides by one and raises
    // their ratio to a power.
    const double low = biquad_clamp_frequency(p[0], sr);
    const double high = biquad_clamp_frequency(p[1], sr);
    const double width = clamp_value(p[2], 0.001, 4.0);
    const double step = sine_step(p[3], sr);
    const double start = sine_start(p[4]);
    swept_bandpass(s, sr, width, m.states, [&](int k) {
        // Computed from the frame number and not accumulated, because the centre is asked for only
        // every sweep_interval frames, and again from frame 0 for each channel.
        const double phase = wrap_position(start + k * step, static_cast<double>(sine_table_points));
        // The sweep is even in pitch, not in Hz: between 100 and 6400 Hz its middle is 800 Hz.
        return glide(low, high, 0.5 * (1.0 + sine_at(m.sine, phase)));
    });
}

void comber(const float *p, float sr, process_memory &m, process_sound &s)
{
    const float feedback = static_cast<float>(clamp_value(p[1], -0.999, 0.999));
    const int frames = with_tail(s, frames_of(p[2], sr));
    const int channels = s.channels;
    const float *in = sound_in(s);
    float *out = sound_out(s);
    for (int c = 0; c < channels; ++c) {
        const process_line &line = m.comb[c];
        // A whole number of samples, so the loop can read the line without interpolating.
        const int delay = static_cast<int>(delay_clamp(std::round(p[0] * static_cast<double>(sr)), line.length));
        delay_line d;
        delay_init(d, line.samples, line.length);
        for (int k = 0; k < frames; ++k) {
            // Past the end of the sound the comb gets silence and rings on through the tail.
            const float x = k < s.frames ? in[k * channels + c] : 0.0f;
            const float y = x + feedback * delay_tap(d, delay);
            delay_push(d, y);
            out[k * channels + c] = y;
        }
    }
    take_output(s, frames, channels);
}

void slidecomb(const float *p, float sr, process_memory &m, process_sound &s)
{
    const float feedback = static_cast<float>(clamp_value(p[2], -0.999, 0.999));
    const int frames = with_tail(s, frames_of(p[3], sr));
    const int channels = s.channels;
    // At least 1, so a sound of one frame does not divide by zero.
    const double span = std::max(s.frames - 1, 1);
    const float *in = sound_in(s);
    float *out = sound_out(s);
    for (int c = 0; c < channels; ++c) {
        const process_line &line = m.comb[c];
        const double from = delay_clamp(p[0] * static_cast<double>(sr), line.length);
        const double to = delay_clamp(p[1] * static_cast<double>(sr), line.length);
        delay_line d;
        delay_init(d, line.samples, line.length);
        for (int k = 0; k < frames; ++k) {
            // The glide ends with the sound's last frame; the tail keeps the final delay.
            const double t = std::min(k / span, 1.0);
            const float x = k < s.frames ? in[k * channels + c] : 0.0f;
            const float y = x + feedback * delay_read(d, from + (to - from) * t);
            delay_push(d, y);
            out[k * channels + c] = y;
        }
    }
    take_output(s, frames, channels);
}

void reverb1(const float *p, float sr, process_memory &m, process_sound &s)
{
    const reverb_data &r = *m.reverb;
    const float feedback = static_cast<float>(clamp_value(p[0], 0.0, 0.99));
    const float wet = static_cast<float>(clamp_value(p[1], 0.0, 4.0));
    const float damp = static_cast<float>(clamp_value(p[2], 0.0, 0.99));
    const float gain = r.allpass_gain;
    int comb_delay[4];
    int allpass_delay[4];
    int longest = 1;
    for (int i = 0; i < 4; ++i) {
        // The first comb's 0.0297 s is 1309.77 samples at 44100 Hz and becomes 1310.
        comb_delay[i] = static_cast<int>(delay_clamp(std::round(r.comb_seconds[i] * sr), m.comb[i].length));
        allpass_delay[i] = static_cast<int>(delay_clamp(std::round(r.allpass_seconds[i] * sr), allpass_points));
        longest = std::max(longest, comb_delay[i]);
    }
    // The tail lasts as long as the slowest comb needs to fall by 60 dB without damping.
    const int frames = with_tail(s, ring_frames(longest, feedback));
    const int channels = s.channels;
    const float *in = sound_in(s);
    float *out = sound_out(s);
    for (int c = 0; c < channels; ++c) {
        delay_line comb[4];
        delay_line allpass[4];
        float low[4] = {};
        for (int i = 0; i < 4; ++i) {
            delay_init(comb[i], m.comb[i].samples, m.comb[i].length);
            delay_init(allpass[i], m.allpass[i], allpass_points);
        }
        for (int k = 0; k < frames; ++k) {
            const float x = k < s.frames ? in[k * channels + c] : 0.0f;
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i) {
                const float delayed = delay_tap(comb[i], comb_delay[i]);
                // A one-pole low-pass inside the loop, so high tones die faster. Its two weights
                // add up to 1, so it never raises the loop gain above `feedback`.
                low[i] = delayed * (1.0f - damp) + low[i] * damp;
                delay_push(comb[i], x + feedback * low[i]);
                sum += delayed;
            }
            float v = 0.25f * sum;
            for (int i = 0; i < 4; ++i) {
                const float delayed = delay_tap(allpass[i], allpass_delay[i]);
                // An all-pass: the same gain fed back here and subtracted below leaves the
                // spectrum level and only spreads the echoes in time.
                const float w = v + gain * delayed;
                delay_push(allpass[i], w);
                v = delayed - gain * w;
            }
            out[k * channels + c] = x + wet * v;
        }
    }
    take_output(s, frames, channels);
}

void ellipseme(const float *p, float, process_memory &m, process_sound &s)
{
    // NaN and numbers without a set fall back to set 0.
    const int set = p[0] >= 0.0f && p[0] < static_cast<float>(ellipse_set_count) ? static_cast<int>(p[0]) : 0;
    const ellipse_set &e = *m.ellipse[set];
    run_sections(s, e.section, e.sections, e.gain, m.states);
}

void compdist(const float *p, float, process_memory &m, process_sound &s)
{
    const double knee = clamp_value(p[0], 0.0, 1.0);
    // Never below the knee, so the curve does not turn downwards, and never 0, as the curve is
    // divided by it.
    const double top = clamp_value(p[1], std::max(knee, 1e-6), 1.0);
    const double level = clamp_value(p[2], 0.0, 1e6);
    float *curve = m.curve;
    for (int i = 0; i < curve_points; ++i) {
        const double u = static_cast<double>(i) / (curve_points - 1);
        // The identity up to the knee, then a straight line from (knee, knee) to (1, top). With
        // knee 0.2 and top 0.6 an input of 0.6 gives 0.4. A knee of 1 takes the first branch,
        // which avoids 0 / 0.
        const double t = u <= knee || knee >= 1.0 ? u : knee + (u - knee) * (top - knee) / (1.0 - knee);
        // Dividing by top makes the loudest input come out at exactly `level`.
        curve[i] = static_cast<float>(t * level / top);
    }
    float *x = sound_in(s);
    const int floats = s.frames * s.channels;
    float peak = 0.0f;
    for (int k = 0; k < floats; ++k)
        peak = std::max(peak, std::fabs(x[k]));
    if (!(peak > 0.0f))
        return;
    // The input is measured against its own peak, so the amount of compression does not depend on
    // how loud the sound arrives.
    const float scale = static_cast<float>(curve_points - 1) / peak;
    for (int k = 0; k < floats; ++k) {
        const float position = std::fabs(x[k]) * scale;
        // The peak itself lands on the last point; stopping one earlier gives a fraction of 1
        // there and keeps i + 1 inside the table.
        const int i = std::min(static_cast<int>(position), curve_points - 2);
        const float frac = position - static_cast<float>(i);
        x[k] = std::copysign(curve[i] + frac * (curve[i + 1] - curve[i]), x[k]);
    }
}

void feed1me(const float *p, float sr, process_memory &m, process_sound &s)
{
    const int channels = s.channels;
    // All short lines are made with the same length, so the first one speaks for them all.
    const int length = m.short_delay[0].length;
    const double from = delay_clamp(p[0] * static_cast<double>(sr), length);
    const double to = delay_clamp(p[1] * static_cast<double>(sr), length);
    const double g_from = clamp_value(p[2], -0.99, 0.99);
    const double g_to = clamp_value(p[3], -0.99, 0.99);
    const float mix = static_cast<float>(clamp_value(p[4], 0.0, 4.0));
    // The feedback changes along the way, so the tail is simply eight of the longer delay.
    const int frames = with_tail(s, frames_of(8.0 * std::max(from, to), 1.0));
    const double span = std::max(s.frames - 1, 1);
    const float *in = sound_in(s);
    float *out = sound_out(s);
    t_dcblock &dc = *m.dc;
    for (int c = 0; c < channels; ++c) {
        delay_line d;
        delay_init(d, m.short_delay[c].samples, length);
        // One DC filter serves all channels in turn; it is started anew for each with the
        // coefficient it already has.
        dcblock_init(dc, dc.coef);
        for (int k = 0; k < frames; ++k) {
            const double t = std::min(k / span, 1.0);
            const float x = k < s.frames ? in[k * channels + c] : 0.0f;
            const float r = delay_read(d, from + (to - from) * t);
            // Gain and delay glide on the same t, and the push comes after the read because it
            // contains r.
            delay_push(d, x + static_cast<float>(g_from + (g_to - g_from) * t) * r);
            out[k * channels + c] = dcblock_step(dc, x + mix * r);
        }
    }
    take_output(s, frames, channels);
}

void retrograde(const float *, float, process_memory &, process_sound &s)
{
    float *x = sound_in(s);
    const int channels = s.channels;
    // Whole frames trade places, so the channels keep their order; with an odd count the middle
    // frame stays where it is.
    for (int a = 0, b = s.frames - 1; a < b; ++a, --b)
        for (int c = 0; c < channels; ++c)
            std::swap(x[a * channels + c], x[b * channels + c]);
}

void flam1(const float *p, float sr, process_memory &, process_sound &s)
{
    const int copies = copy_count(p[0]);
    const float decay = static_cast<float>(clamp_value(p[1], -1.0, 1.0));
    const double stretch = clamp_value(p[2], 0.0, 4.0);
    double gap = clamp_value(p[3], 0.0, 60.0);
    int onset[most_copies];
    float gain[most_copies];
    double t = 0.0;
    float g = 1.0f;
    // Gap and gain are multiplied after each copy, so the first starts at 0 with gain 1. A gap of
    // 0.1 s with stretch and decay of 0.5 gives starts at 0, 0.1, 0.15 and 0.175 s with gains 1,
    // 0.5, 0.25 and 0.125. A negative decay flips the sign of every other copy.
    for (int j = 0; j < copies; ++j) {
        onset[j] = frames_of(t, sr);
        gain[j] = g;
        t += gap;
        gap *= stretch;
        g *= decay;
    }
    overlay(s, onset, gain, copies);
}

void flam2(const float *p, float sr, process_memory &m, process_sound &s)
{
    gliding_flam(p, sr, m, s, [](double x) { return x; });
}

void flurry(const float *p, float sr, process_memory &m, process_sound &s)
{
    const double bend = clamp_value(p[5], -20.0, 20.0);
    // Near a bend of 0 the curve tends to a straight line while its formula tends to 0 / 0, so the
    // line is used directly.
    if (std::fabs(bend) < 1e-3) {
        gliding_flam(p, sr, m, s, [](double x) { return x; });
        return;
    }
    const double scale = 1.0 / std::expm1(bend);
    // Goes from 0 at x = 0 to 1 at x = 1 for every bend. With a bend of 5 the middle is only
    // 0.076, so the gaps stay near the first one and change late.
    gliding_flam(p, sr, m, s, [=](double x) { return std::expm1(bend * x) * scale; });
}

void comb4(const float *p, float sr, process_memory &m, process_sound &s)
{
    int delay[4];
    float feedback[4];
    int tail = 0;
    for (int i = 0; i < 4; ++i) {
        delay[i] = static_cast<int>(delay_clamp(std::round(sr / static_cast<double>(p[i])), m.comb[i].length));
        // The first two combs share p[4] and the last two p[5].
        feedback[i] = static_cast<float>(clamp_value(p[i < 2 ? 4 : 5], -0.999, 0.999));
        // A short delay with strong feedback can outlast a longer one, so the ring time of each
        // comb is compared and not its delay.
        tail = std::max(tail, ring_frames(delay[i], feedback[i]));
    }
    const int frames = with_tail(s, tail);
    const int channels = s.channels;
    const float *in = sound_in(s);
    float *out = sound_out(s);
    for (int c = 0; c < channels; ++c) {
        delay_line d[4];
        for (int i = 0; i < 4; ++i)
            delay_init(d[i], m.comb[i].samples, m.comb[i].length);
        for (int k = 0; k < frames; ++k) {
            const float x = k < s.frames ? in[k * channels + c] : 0.0f;
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i) {
                const float y = x + feedback[i] * delay_tap(d[i], delay[i]);
                delay_push(d[i], y);
                sum += y;
            }
            out[k * channels + c] = 0.25f * sum;
        }
    }
    take_output(s, frames, channels);
}

void ringfeed(const float *p, float sr, process_memory &m, process_sound &s)
{
    const double step = sine_step(p[0], sr);
    const int length = m.short_delay[2].length;
    const int delay = static_cast<int>(delay_clamp(std::round(sr / static_cast<double>(p[1])), length));
    const float feedback = static_cast<float>(clamp_value(p[2], -0.99, 0.99));
    const double centre = biquad_clamp_frequency(p[3], sr);
    const biquad band = butterworth_bandpass(centre, clamp_value(p[4], 0.001, 4.0) * centre, sr);
    const float mix = static_cast<float>(clamp_value(p[5], 0.0, 4.0));
    const int frames = with_tail(s, ring_frames(delay, feedback));
    const int channels = s.channels;
    const float *in = sound_in(s);
    float *out = sound_out(s);
    t_dcblock &dc = *m.dc;
    for (int c = 0; c < channels; ++c) {
        delay_line d;
        delay_init(d, m.short_delay[2 + c].samples, length);
        biquad_state &st = m.states[c];
        biquad_clear(st);
        dcblock_init(dc, dc.coef);
        double phase = 0.0;
        for (int k = 0; k < frames; ++k) {
            const float x = k < s.frames ? in[k * channels + c] : 0.0f;
            const float q = static_cast<float>(biquad_step(band, st, delay_tap(d, delay)));
            // The delayed signal is filtered, mixed with the input and multiplied by the sine
            // before it goes back into the line, so each pass round the loop is modulated again.
            const float u = (x + feedback * q) * sine_at(m.sine, phase);
            delay_push(d, u);
            out[k * channels + c] = dcblock_step(dc, x + mix * u);
            phase = sine_advance(phase, step);
        }
    }
    take_output(s, frames, channels);
}

void resonadsr(const float *p, float sr, process_memory &m, process_sound &s)
{
    const double attack = clamp_value(p[0], 0.0, 1e6) * sr;
    const double decay = clamp_value(p[1], 0.0, 1e6) * sr;
    const double release = clamp_value(p[2], 0.0, 1e6) * sr;
    double f[4];
    for (int i = 0; i < 4; ++i)
        f[i] = biquad_clamp_frequency(p[3 + i], sr);
    const double width = clamp_value(p[7], 0.001, 4.0);
    const double end = s.frames;
    // The release ends with the sound but does not begin before the decay is over. With 48000
    // frames, 7200 of attack and decay and 9600 of release it starts at 38400; in a sound shorter
    // than attack plus decay it is never reached.
    const double release_start = std::max(attack + decay, end - release);
    swept_bandpass(s, sr, width, m.states, [&](int k) {
        const double t = k;
        // With an attack of 0 this is never true, so the division by it does not happen; the decay
        // is guarded in the same way.
        if (t < attack)
            return glide(f[0], f[1], t / attack);
        if (t < attack + decay)
            return glide(f[1], f[2], (t - attack) / decay);
        if (t < release_start)
            return f[2];
        return glide(f[2], f[3], (t - release_start) / std::max(end - release_start, 1.0));
    });
}

void stv(const float *p, float sr, process_memory &m, process_sound &s)
{
    const int from_channels = s.channels;
    double depth[2];
    int tail = 0;
    for (int side = 0; side < 2; ++side) {
        // Two samples short of the line, which leaves room for the one sample added to the delay
        // below.
        depth[side] = clamp_value(p[2] * static_cast<double>(sr), 0.0, m.long_delay[side].length - 2.0);
        tail = std::max(tail, frames_of(depth[side], 1.0));
    }
    // The sound and the tail its longest delay leaves, as far as stereo frames fit.
    const int frames = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(s.frames) + tail, room(s, 2)));
    const float *in = sound_in(s);
    float *out = sound_out(s);
    for (int side = 0; side < 2; ++side) {
        const process_line &line = m.long_delay[side];
        const double period = static_cast<double>(p[side]) * sr;  // samples
        // A period that is not positive, NaN included, stops the sweep instead of dividing by it.
        const double step = period > 0.0 ? sine_table_points / period : 0.0;
        // A mono sound feeds both sides, which then differ only in their delays.
        const int c = from_channels == 2 ? side : 0;
        delay_line d;
        delay_init(d, line.samples, line.length);
        double phase = 0.0;
        for (int k = 0; k < frames; ++k) {
            // Pushed before the read, unlike in the feedback loops, since nothing that is read
            // goes back into the line.
            delay_push(d, k < s.frames ? in[k * from_channels + c] : 0.0f);
            const double delay = 1.0 + depth[side] * 0.5 * (1.0 + sine_at(m.sine, phase));
            out[2 * k + side] = delay_read(d, delay_clamp(delay, line.length));
            phase = sine_advance(phase, step);
        }
    }
    // The result is stereo whatever came in, which is why the length above was limited by the room
    // for two channels.
    take_output(s, frames, 2);
}

}  // namespace vantorel
