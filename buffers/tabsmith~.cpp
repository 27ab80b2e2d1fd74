// tabsmith~: a toolbox of message-driven edits on one named host array:
// normalise, reverse, remove DC, erase, fade in and out (at the ends or inside
// a range), rotate, copy a range into a second array, exchange two blocks with
// cross-fades (random or given) and reverse one random block away from the
// play position. It also analyses the array: onset/offset pairs of the
// window RMS (events), rises of the window RMS (pevents), the RMS of a range
// (rmschunk), onsets where the five strongest frequencies change
// (detect_onsets) and a per-band spectral change report (detect_subband_onsets).
// Arguments: array name, shortest and longest random block (ms; 100 and
// shortest + 10 when absent or 0). Inlet: the play position as a fraction of
// the array's length (0..1; 0 or below means none). Outlets: bang after each
// edit and after detect_onsets, analysis lists (times in ms), analysis floats.
// Every operation attaches the array again by name first; times in messages
// are ms, turned into frames at the object's rate and truncated toward zero,
// except the ranges of rmschunk and the spectral analyses, which are frames.
#include "argreaders.h"
#include "arrayref.h"
#include "dcblock.h"
#include "fades.h"
#include "frameanalysis.h"
#include "host.h"
#include "random.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace vantorel;

namespace {

constexpr const char *class_name = "tabsmith~";
// The array reference's reports, for the edited array and the destination alike.
constexpr arrayref_texts tabsmith_texts{"tabsmith~", "%s: %s: no such array", "%s: bad array for %s"};
constexpr int list_atoms = 1024;     // atoms of every list sent from the list outlet
constexpr int rms_values = 32768;    // window RMS values of the event analysis
constexpr int max_events = 1024;     // onset/offset pairs of one events list
constexpr int max_onsets = 2048;     // onset times of one detect_onsets list
constexpr int max_fft_size = 65536;  // largest FFT size of the spectral analyses
constexpr int subbands = 5;          // bands of detect_subband_onsets
constexpr float default_minswap_ms = 100.0f;
constexpr float fallback_minswap_ms = 250.0f;
constexpr float fallback_maxswap_ms = 1000.0f;
constexpr double default_fade_s = 0.02;  // cross-fade of the block operations (s)
constexpr float default_dc_coef = 0.995f;
constexpr float inverse_32767 = 3.0518509e-05f;  // the float nearest 1/32767
constexpr int play_clearance = 128;  // frames a reversed block keeps before the play position

// The swap buffer's largest capacity (frames): 512 MB of floats. A maximum
// block beyond it (from a message, a creation argument or a rate change) is
// refused like one the memory cannot hold.
constexpr long long max_swap_frames = 1LL << 26;

// Floats of a swap buffer for `capacity` frames: 2 * (capacity + 1).
size_t swap_floats(int capacity) { return 2u * (static_cast<size_t>(std::max(capacity, 0)) + 1u); }

}  // namespace

static t_class *tabsmith_class;

struct t_tabsmith {
    t_object x_obj;
    t_float x_f;              // main signal inlet: play position (fraction of the array)
    t_arrayref array;         // the edited array; array.name is the stored array name
    t_arrayref destination;   // target of copy_to_buffer, filled again by each copy
    float sr;                 // sample rate (Hz), never 0
    short no_buffer;          // 1 after a failed attach of the array
    float minswap;            // shortest random block (frames, not truncated)
    float maxswap;            // longest random block (frames)
    int swap_capacity;        // frames the swap buffer is sized for, at most max_swap_frames
    float *swap_buffer;       // scratch copy of one block: 2 * (swap_capacity + 1) floats; null while 0
    float overlap;            // cross-fade length of the block operations (frames)
    float play_position;      // last inlet sample of the latest DSP block (0..1)
    int swap_size;            // last successful random draw: block length (frames)
    int swap_frame1;          // and its first block start (frame)
    int swap_frame2;          // and its second block start (frame)
    float dc_coef;            // feedback coefficient of debias
    t_outlet *list_outlet;    // analysis lists
    t_outlet *bang_outlet;    // bang after each edit
    t_outlet *float_outlet;   // analysis floats
    t_atom *list_buffer;      // list_atoms atoms of the lists sent
    float *rms_buffer;        // rms_values window RMS values, zeroed at creation
    short autoredraw;         // 1: redraw the array after each edit
};

// A time in ms as a frame count at the object's rate, truncated toward zero.
static long tabsmith_frames(const t_tabsmith *x, double ms)
{
    return to_int(static_cast<double>(x->sr) * 0.001 * ms);
}

// Attaches the array by the stored name; no_buffer follows the result.
static void tabsmith_attach(t_tabsmith *x)
{
    x->no_buffer = arrayref_attach(x, x->array, x->array.name, tabsmith_texts) ? 0 : 1;
}

// Attaches the destination of copy_to_buffer; returns its valid.
static int tabsmith_setdestbuf(t_tabsmith *x, t_symbol *name)
{
    arrayref_set_name(x->destination, name);
    return arrayref_attach(x, x->destination, name, tabsmith_texts);
}

// The finish of an edit: a bang, then the redraw while autoredraw is on.
static void tabsmith_finish(t_tabsmith *x)
{
    outlet_bang(x->bang_outlet);
    if (!x->autoredraw)
        return;
    t_symbol *name = x->array.name;
    t_garray *a = reinterpret_cast<t_garray *>(pd_findbyclass(name, garray_class));
    if (a) {
        garray_redraw(a);
        return;
    }
    if (*name->s_name)
        pd_error(x, "%s: %s: no such array", class_name, name->s_name);
    arrayref_forget(x->array);
}

// Allocates a swap buffer for `frames` frames (0 for fewer) in place of the
// old one; its contents are not kept. Beyond max_swap_frames or without
// memory the refusal is reported and the old buffer and capacity stay.
static bool tabsmith_size_swap_buffer(t_tabsmith *x, long long frames)
{
    const int capacity = static_cast<int>(std::clamp(frames, 0LL, max_swap_frames));
    float *buffer = frames <= max_swap_frames ? alloc_zeroed<float>(swap_floats(capacity)) : nullptr;
    if (!buffer) {
        error("not enough memory for max blocksize %lld", frames);
        return false;
    }
    free_block(x->swap_buffer, swap_floats(x->swap_capacity));
    x->swap_buffer = buffer;
    x->swap_capacity = capacity;
    return true;
}

// First call: converts the block bounds (ms) to frames at the creation rate,
// sets the fade and allocates the buffers. False when the fixed buffers
// cannot be had; a swap buffer refused here leaves a capacity of 0.
static bool tabsmith_init(t_tabsmith *x, float min_ms, float max_ms)
{
    if (min_ms <= 0.0f)
        min_ms = fallback_minswap_ms;
    if (max_ms <= 0.0f)
        max_ms = fallback_maxswap_ms;
    const double frames_per_ms = static_cast<double>(x->sr) * 0.001;
    x->minswap = static_cast<float>(min_ms * frames_per_ms);
    x->maxswap = static_cast<float>(max_ms * frames_per_ms);
    x->overlap = static_cast<float>(x->sr * default_fade_s);
    x->swap_buffer = nullptr;
    x->swap_capacity = 0;
    x->autoredraw = 1;
    x->dc_coef = default_dc_coef;
    x->list_buffer = alloc_zeroed<t_atom>(list_atoms);
    x->rms_buffer = alloc_zeroed<float>(rms_values);
    if (!x->list_buffer || !x->rms_buffer)
        return false;
    tabsmith_size_swap_buffer(x, to_int(x->maxswap));
    return true;
}

// Later calls, after a rate change from old_sr to x->sr: the block bounds keep
// their durations, the fade returns to 20 ms and the swap buffer is sized anew
// (a size refused keeps the old buffer: longer draws are then refused).
static void tabsmith_reinit(t_tabsmith *x, float old_sr)
{
    const double ratio = static_cast<double>(x->sr) / old_sr;
    x->minswap = static_cast<float>(x->minswap * ratio);
    x->maxswap = static_cast<float>(x->maxswap * ratio);
    x->overlap = static_cast<float>(x->sr * default_fade_s);
    tabsmith_size_swap_buffer(x, to_int(x->maxswap));
}

// A block length must fit the swap buffer and hold at least one frame.
static bool tabsmith_size_fits(const t_tabsmith *x, long size)
{
    if (size > x->swap_capacity) {
        error("swapsize %ld is larger than %ld; reset maximum swap.", size, static_cast<long>(x->swap_capacity));
        return false;
    }
    if (size < 1) {
        error("swapsize %ld is less than 1 frame", size);
        return false;
    }
    return true;
}

// Exchanges the blocks of `size` frames at a (block 1, equal-power fades) and
// b (block 2, linear fades). The fade is at most the block, so every write
// stays inside the two blocks.
static void tabsmith_exchange(t_tabsmith *x, long a, long b, int size)
{
    t_word *w = x->array.samples;
    float *buf = x->swap_buffer;
    for (int i = 0; i < size; ++i)
        buf[i] = w[a + i].w_float;
    // Block 1 turns from its own sound into block 2's and back.
    fade_through(w + a, w + b, size, x->overlap, equal_power_law());
    // Block 2 takes block 1's old sound from the swap buffer.
    fade_through(w + b, buf, size, x->overlap, linear_law());
}

// True when the array holds at least 2 * maxswap + 1 frames; reports otherwise.
static bool tabsmith_long_enough(const t_tabsmith *x, float needed)
{
    if (static_cast<float>(x->array.frames) < needed) {
        error("buffer must contain at least twice as many samples as the maximum swap size");
        return false;
    }
    return true;
}

static t_int *tabsmith_perform(t_int *w)
{
    t_tabsmith *x = reinterpret_cast<t_tabsmith *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    const int n = static_cast<int>(w[3]);
    if (n > 0)
        x->play_position = in[n - 1];
    return w + 4;
}

static void tabsmith_dsp(t_tabsmith *x, t_signal **sp)
{
    tabsmith_attach(x);
    if (x->no_buffer) {
        error("tabsmith~ needs a valid buffer");
        return;
    }
    if (sp[0]->s_sr != x->sr) {
        const float old_sr = x->sr;
        x->sr = sp[0]->s_sr;
        if (x->sr == 0.0f) {
            post("%s: warning: zero sampling rate!", class_name);
            x->sr = fallback_rate;
        }
        tabsmith_reinit(x, old_sr);
    }
    dsp_add(tabsmith_perform, 3, x, sp[0]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

// Draws a block length and two non-overlapping block starts for swap; on
// success stores them and bangs.
static bool tabsmith_nosync_setswap(t_tabsmith *x)
{
    const long frames = x->array.frames;
    const long size = to_int(boundrand(x->minswap, x->maxswap));
    if (!tabsmith_size_fits(x, size))
        return false;
    const float r1 = static_cast<float>(std::rand() % 32767);
    const long a = to_int((r1 * inverse_32767) * static_cast<float>(frames - size));
    const long e1 = a + size;
    bool after = false;
    if (a < size)
        after = true;
    else if (size <= frames - e1)
        after = std::rand() % 32767 <= 16383.5;
    const long b = after ? to_int(boundrand(static_cast<float>(e1), static_cast<float>(frames - size)))
                         : to_int(boundrand(0.0f, static_cast<float>(a - size)));
    if (b < 0 || a < 0) {
        error("start frame less than zero!");
        return false;
    }
    if (std::max(e1, b + size) >= frames) {
        error("end frame reads beyond buffer!");
        return false;
    }
    x->swap_size = static_cast<int>(size);
    x->swap_frame1 = static_cast<int>(a);
    x->swap_frame2 = static_cast<int>(b);
    outlet_bang(x->bang_outlet);
    return true;
}

static void tabsmith_swap(t_tabsmith *x)
{
    tabsmith_attach(x);
    if (x->no_buffer)
        return;
    if (!tabsmith_long_enough(x, x->maxswap + x->maxswap + 1.0f))
        return;
    if (!tabsmith_nosync_setswap(x))
        return;
    // The draw's bang may have run patch code that resized or replaced the
    // array (a resize also re-attaches it through the DSP method) or changed
    // the swap buffer: the blocks are checked again against what is there now.
    if (!tabsmith_size_fits(x, x->swap_size))
        return;
    if (!arrayref_current(x->array)) {
        tabsmith_attach(x);
        if (x->no_buffer)
            return;
    }
    const long frames = x->array.frames;
    if (static_cast<long>(x->swap_frame1) + x->swap_size >= frames ||
        static_cast<long>(x->swap_frame2) + x->swap_size >= frames) {
        error("end frame reads beyond buffer!");
        return;
    }
    tabsmith_exchange(x, x->swap_frame1, x->swap_frame2, x->swap_size);
    tabsmith_finish(x);
}

static void tabsmith_specswap(t_tabsmith *x, t_symbol *, int argc, t_atom *argv)
{
    tabsmith_attach(x);
    if (x->no_buffer)
        return;
    if (!tabsmith_long_enough(x, x->maxswap + x->maxswap + 1.0f))
        return;
    const long frames = x->array.frames;
    const long a = tabsmith_frames(x, atom_getfloatarg(0, argc, argv));
    const long b = tabsmith_frames(x, atom_getfloatarg(1, argc, argv));
    const long size = tabsmith_frames(x, atom_getfloatarg(2, argc, argv));
    if (a < 0 || a >= frames) {
        error("bad first skip time");
        return;
    }
    if (b < 0 || b >= frames) {
        error("bad second skip time");
        return;
    }
    if (!tabsmith_size_fits(x, size))
        return;
    if (a + size >= frames) {
        error("block 1 reads beyond buffer!");
        return;
    }
    if (b + size >= frames) {
        error("block 2 reads beyond buffer!");
        return;
    }
    tabsmith_exchange(x, a, b, static_cast<int>(size));
    tabsmith_finish(x);
}

static void tabsmith_retroblock(t_tabsmith *x)
{
    tabsmith_attach(x);
    if (x->no_buffer)
        return;
    if (!tabsmith_long_enough(x, x->maxswap + 1.0f))
        return;
    const long frames = x->array.frames;
    const long size = to_int(boundrand(x->minswap, x->maxswap));
    if (!tabsmith_size_fits(x, size))
        return;
    long c;
    const float position = x->play_position;
    if (!(position > 0.0f) || !std::isfinite(position)) {
        c = to_int(boundrand(0.0f, static_cast<float>(frames - size)));
    } else {
        const long p = to_int(position * static_cast<float>(frames));
        const bool before = x->maxswap <= static_cast<float>(p - play_clearance);
        const bool after_room = x->maxswap <= static_cast<float>((frames - 1) - p);
        bool after;
        if (before && after_room)
            after = std::rand() % 32767 <= 16383.5;
        else if (before || after_room)
            after = after_room;
        else {
            error("could not reverse block");
            return;
        }
        c = after ? to_int(boundrand(static_cast<float>(p), static_cast<float>((frames - 1) - size)))
                  : to_int(boundrand(0.0f, static_cast<float>(p - play_clearance - size)));
    }
    if (c + size >= frames) {
        error("%s: retro beyond bounds", class_name);
        return;
    }
    if (c < 0) {
        error("start frame less than zero!");
        return;
    }
    t_word *w = x->array.samples;
    float *buf = x->swap_buffer;
    const int n = static_cast<int>(size);
    for (int j = 0; j < n; ++j)
        buf[j] = w[c + n - 1 - j].w_float;
    fade_through(w + c, buf, n, x->overlap, linear_law());
    tabsmith_finish(x);
}

static void tabsmith_minswap(t_tabsmith *x, t_floatarg ms)
{
    const double fade_ms = static_cast<double>(x->overlap) * 1000.0 / x->sr;
    if (x->overlap * 2000.0 / x->sr > ms) {
        error("minimum must be at least twice fade time which is %f", fade_ms);
        return;
    }
    x->minswap = static_cast<float>(x->sr * 0.001 * ms);
}

static void tabsmith_maxswap(t_tabsmith *x, t_floatarg ms)
{
    const long f = tabsmith_frames(x, ms);
    if (static_cast<float>(f) <= x->minswap) {
        error("max blocksize must exceed minimum blocksize, which is %f", x->minswap * 1000.0 / x->sr);
        return;
    }
    // Refused, the old buffer is still held and still fits the old bounds.
    if (f > x->swap_capacity && !tabsmith_size_swap_buffer(x, f))
        return;
    x->maxswap = static_cast<float>(f);
}

static void tabsmith_fadein(t_tabsmith *x, t_floatarg ms)
{
    tabsmith_attach(x);
    if (x->no_buffer)
        return;
    const long n = tabsmith_frames(x, ms);
    if (n > x->array.frames) {
        error("fadein is too long");
        return;
    }
    fade_in_range(x->array.samples, n);
    tabsmith_finish(x);
}

static void tabsmith_fadeout(t_tabsmith *x, t_floatarg ms)
{
    tabsmith_attach(x);
    if (x->no_buffer)
        return;
    const long frames = x->array.frames;
    const long n = tabsmith_frames(x, ms);
    if (n > frames) {
        error("fadeout is too long");
        return;
    }
    if (n > 0)
        fade_out_range(x->array.samples + (frames - n), n);
    tabsmith_finish(x);
}

static void tabsmith_overlap(t_tabsmith *x, t_floatarg ms)
{
    // Compared as a float, so that the 0.01 of a message is itself accepted.
    if (ms < 0.01f) {
        error("minimum fade time is 0.01 milliseconds");
        return;
    }
    x->overlap = static_cast<float>(x->sr * 0.001 * ms);
}

static void tabsmith_dc_gain(t_tabsmith *, t_floatarg) {}

static void tabsmith_dc_coef(t_tabsmith *x, t_floatarg f) { x->dc_coef = f; }

static void tabsmith_normalize(t_tabsmith *x, t_floatarg target)
{
    if (target <= 0.0f) {
        error("%s: normalize target %f is too low", class_name, target);
        return;
    }
    tabsmith_attach(x);
    if (x->no_buffer)
        return;
    t_word *w = x->array.samples;
    const int frames = x->array.frames;
    float peak = 0.0f;
    for (int k = 0; k < frames; ++k)
        peak = std::max(peak, std::fabs(w[k].w_float));
    const char *name = x->array.name->s_name;
    if (frames <= 0 || static_cast<double>(peak) < 1e-09) {
        post("%s: amplitude zero or too low to normalize in \"%s\"", class_name, name);
        return;
    }
    const float ratio = target / peak;
    if (static_cast<double>(ratio) > 0.99 && static_cast<double>(ratio) < 1.01) {
        post("%s: \"%s\" already normalized to %f", class_name, name, target);
    } else {
        for (int k = 0; k < frames; ++k)
            w[k].w_float = w[k].w_float * ratio;
    }
    tabsmith_finish(x);
}

static void tabsmith_rotatetozero(t_tabsmith *x, t_floatarg ms)
{
    tabsmith_attach(x);
    if (x->no_buffer)
        return;
    const long frames = x->array.frames;
    const long shift = tabsmith_frames(x, ms);
    if (shift < 1 || shift >= frames) {
        error("%s: shift target %f is out of range", class_name, ms);
        return;
    }
    // In place: the sample at the given time becomes sample 0.
    t_word *w = x->array.samples;
    std::rotate(w, w + shift, w + frames);
    tabsmith_finish(x);
}

static void tabsmith_autoredraw(t_tabsmith *x, t_floatarg f) { x->autoredraw = to_flag(f); }

static void tabsmith_debias(t_tabsmith *x)
{
    tabsmith_attach(x);
    if (x->no_buffer)
        return;
    t_dcblock filter;
    dcblock_init(filter, x->dc_coef);
    dcblock_run(filter, x->array.samples, x->array.frames);
    tabsmith_finish(x);
}

static void tabsmith_nakedswap(t_tabsmith *x)
{
    tabsmith_attach(x);
    if (x->array.frames <= 2L * to_int(x->maxswap))
        error("buffer must contain at least twice as many samples as the maximum swap size");
    else
        error("tabsmith~ only accepts stereo buffers");
}

static void tabsmith_erase(t_tabsmith *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc < 2) {
        post("%s: erase requires start and end times", class_name);
        return;
    }
    tabsmith_attach(x);
    if (x->no_buffer)
        return;
    const long frames = x->array.frames;
    long s = tabsmith_frames(x, atom_getfloatarg(0, argc, argv));
    long e = tabsmith_frames(x, atom_getfloatarg(1, argc, argv));
    if (s < 0)
        s = 0;
    if (e >= frames)
        e = frames - 1;
    if (s >= frames - 1) {
        error("%s: naughty start frame: %ld", class_name, s);
        return;
    }
    if (e <= std::max(s, 1L)) {
        error("%s: naughty end frame: %ld", class_name, e);
        return;
    }
    t_word *w = x->array.samples;
    for (long k = s; k < e; ++k)
        w[k].w_float = 0.0f;
    tabsmith_finish(x);
}

static void tabsmith_copy_to_buffer(t_tabsmith *x, t_symbol *, int argc, t_atom *argv)
{
    tabsmith_attach(x);
    t_symbol *dest = atom_getsymbolarg(0, argc, argv);
    if (!tabsmith_setdestbuf(x, dest)) {
        post("%s: could not find buffer %s", class_name, dest->s_name);
        return;
    }
    const long s = tabsmith_frames(x, atom_getfloatarg(1, argc, argv));
    const long e = tabsmith_frames(x, atom_getfloatarg(2, argc, argv));
    long len = e - s;
    if (len < 1)
        return;
    const long dframes = x->destination.frames;
    if (dframes <= len)
        len = dframes;
    if (s < 0 || e >= x->array.frames) {
        error("%s: bad frame range for source buffer: %ld %ld", class_name, s, e);
        return;
    }
    // Move first, then clear the rest: the destination may be the source itself.
    t_word *dst = x->destination.samples;
    std::memmove(dst, x->array.samples + s, sizeof(t_word) * static_cast<size_t>(len));
    for (long k = len; k < dframes; ++k)
        dst[k].w_float = 0.0f;
    if (argc == 5) {
        const double fin = atom_getfloatarg(3, argc, argv);
        const double fout = atom_getfloatarg(4, argc, argv);
        if (fin > 0) {
            const long n = to_int(fin * x->sr * 0.001);
            if (n > dframes) {
                error("%s: fadein is too long", class_name);
                return;
            }
            fade_in_range(dst, n);
        }
        if (fout > 0) {
            const long n = to_int(fout * x->sr * 0.001);
            if (len - n < 0) {
                error("%s: bad frame boundaries to internal_fadeout: %ld and %ld", class_name, len - n, len);
                return;
            }
            if (n > 0)
                fade_out_range(dst + (len - n), n);
        }
    }
    t_garray *a = reinterpret_cast<t_garray *>(pd_findbyclass(dest, garray_class));
    if (a)
        garray_redraw(a);
    else if (*dest->s_name)
        pd_error(x, "%s: %s: no such array", class_name, dest->s_name);
    outlet_bang(x->bang_outlet);
}

// Range of an internal fade in frames; false (after the report) when it does
// not lie inside the array.
static bool tabsmith_fade_range(t_tabsmith *x, int argc, t_atom *argv, const char *selector, long &s, long &e)
{
    if (argc < 2) {
        post("%s: %s requires start and end times", class_name, selector);
        return false;
    }
    s = tabsmith_frames(x, atom_getfloatarg(0, argc, argv));
    e = tabsmith_frames(x, atom_getfloatarg(1, argc, argv));
    if (e > x->array.frames || s < 0 || e <= s) {
        error("%s: bad frame boundaries to %s: %ld and %ld", class_name, selector, s, e);
        return false;
    }
    return true;
}

static void tabsmith_internal_fadein(t_tabsmith *x, t_symbol *, int argc, t_atom *argv)
{
    tabsmith_attach(x);
    if (x->no_buffer)
        return;
    long s, e;
    if (!tabsmith_fade_range(x, argc, argv, "internal_fadein", s, e))
        return;
    fade_in_range(x->array.samples + s, e - s);
    tabsmith_finish(x);
}

static void tabsmith_internal_fadeout(t_tabsmith *x, t_symbol *, int argc, t_atom *argv)
{
    tabsmith_attach(x);
    if (x->no_buffer)
        return;
    long s, e;
    if (!tabsmith_fade_range(x, argc, argv, "internal_fadeout", s, e))
        return;
    fade_out_range(x->array.samples + s, e - s);
    tabsmith_finish(x);
}

static void tabsmith_setbuf(t_tabsmith *x, t_symbol *name)
{
    arrayref_set_name(x->array, name);
    tabsmith_attach(x);
}

static void tabsmith_reverse(t_tabsmith *x)
{
    tabsmith_attach(x);
    if (!x->array.valid)
        return;
    t_word *w = x->array.samples;
    std::reverse(w, w + x->array.frames);
    tabsmith_finish(x);
}

static void tabsmith_info(t_tabsmith *x)
{
    tabsmith_attach(x);
    if (x->no_buffer) {
        error("tabsmith~ needs a valid buffer");
        return;
    }
    post("minswap: %f, maxswap: %f", x->minswap * 1000.0 / x->sr, x->maxswap * 1000.0 / x->sr);
    post("buffer size: %f", x->array.frames * 1000.0 / x->sr);
}

// ---- Analyses: they read the array and send lists of times (ms) or a float.
// The ranges of rmschunk, detect_onsets and detect_subband_onsets are given in
// frames (truncated toward zero); the reported times are ms.

// The window length of events and pevents (s): 1 to 250 ms, NaN the minimum.
static float tabsmith_analysis_window(t_floatarg ms)
{
    float w = static_cast<float>(ms * 0.001);
    if (w > 0.25f) {
        post("%s: setting analysis buffer to maximum: %f", class_name, 250.0);
        w = 0.25f;
    } else if (!(static_cast<double>(w) >= 0.001)) {
        post("%s: setting analysis buffer to minimum: %f", class_name, 1.0);
        w = 0.001f;
    }
    return w;
}

// Frames of a window of w seconds: at least one (rates below 1000 Hz).
static long tabsmith_window_frames(const t_tabsmith *x, float w) { return std::max(to_int(w * x->sr), 1); }

// Whole windows of W frames in the array, divided in single precision; never
// more than fit (beyond 2^24 frames the float quotient may round up).
static long tabsmith_whole_windows(long frames, long W)
{
    return std::min<long>(to_int(static_cast<float>(frames) / static_cast<float>(W)), frames / W);
}

// The RMS of the W frames from q.
static float tabsmith_window_rms(const t_tabsmith *x, long q, long W)
{
    return root_of(sum_of_squares(x->array.samples + q, W) * (1.0f / static_cast<float>(W)));
}

// A list of floats made during one analysis, in the object's list buffer when
// it is enough and otherwise in memory of its own, sized for the call.
struct t_tabsmith_list {
    t_atom *atoms;
    int capacity;
    int count;
};

static bool tabsmith_list_open(t_tabsmith *x, t_tabsmith_list &l, int capacity)
{
    l.count = 0;
    l.capacity = capacity;
    l.atoms = capacity <= list_atoms ? x->list_buffer : alloc_zeroed<t_atom>(static_cast<size_t>(capacity));
    if (!l.atoms) {
        error("%s: not enough memory for a list of %d times", class_name, capacity);
        return false;
    }
    return true;
}

static void tabsmith_list_add(t_tabsmith_list &l, float v)
{
    SETFLOAT(l.atoms + l.count, v);
    ++l.count;
}

// Sends the list (possibly empty) and releases its own memory.
static void tabsmith_list_send(t_tabsmith *x, t_tabsmith_list &l)
{
    outlet_list(x->list_outlet, &s_list, l.count, l.atoms);
    if (l.atoms != x->list_buffer)
        free_block(l.atoms, static_cast<size_t>(l.capacity));
}

static void tabsmith_events(t_tabsmith *x, t_symbol *, int argc, t_atom *argv)
{
    tabsmith_attach(x);
    const float w = tabsmith_analysis_window(atom_getfloatarg(0, argc, argv));
    const float upper = atom_getfloatarg(1, argc, argv);
    const float lower = atom_getfloatarg(2, argc, argv);
    const long W = tabsmith_window_frames(x, w);
    const long frames = x->array.frames;
    const long nwin = tabsmith_whole_windows(frames, W);
    if (nwin < 3) {
        error("%s: this buffer is too short to analyze", class_name);
        return;
    }
    t_tabsmith_list l;
    if (!tabsmith_list_open(x, l, static_cast<int>(std::min<long>(nwin + 1, 2L * max_events + 2))))
        return;
    const float step = static_cast<float>(W) / x->sr;
    float t = 0.0f;
    bool active = false;
    for (long i = 0; i < nwin - 1; ++i) {
        const float r = tabsmith_window_rms(x, i * W, W);
        t = t + step;
        if (r > upper && !active) {
            if (l.count == 2 * max_events) {
                error("%s: exceeded maximum of %d events", class_name, max_events);
                break;
            }
            tabsmith_list_add(l, t * 1000.0f);
            active = true;
        } else if (r < lower && active) {
            tabsmith_list_add(l, t * 1000.0f);
            active = false;
        }
    }
    if (active) {
        post("%s: missed the end of the last event; setting to end of buffer", class_name);
        tabsmith_list_add(l, static_cast<float>(frames * 1000.0 / x->sr));
    }
    tabsmith_list_send(x, l);
}

static void tabsmith_pevents(t_tabsmith *x, t_symbol *, int argc, t_atom *argv)
{
    tabsmith_attach(x);
    const float w = tabsmith_analysis_window(atom_getfloatarg(0, argc, argv));
    const float threshold = atom_getfloatarg(1, argc, argv);
    const long W = tabsmith_window_frames(x, w);
    const long nwin = tabsmith_whole_windows(x->array.frames, W);
    if (nwin < 2) {
        error("%s: this buffer is too short to analyze", class_name);
        return;
    }
    if (nwin > rms_values) {
        post("too many frames: try a larger buffer size");
        return;
    }
    float *rms = x->rms_buffer;
    rms[0] = 0.0f;  // the first window is not measured
    for (long i = 1; i < nwin; ++i)
        rms[i] = tabsmith_window_rms(x, i * W, W);
    t_tabsmith_list l;
    if (!tabsmith_list_open(x, l, static_cast<int>(nwin - 1)))
        return;
    const float d = static_cast<float>(W) / x->sr;
    float s = 0.0f;
    for (long i = 0; i < nwin - 1; ++i) {
        if (rms[i + 1] - rms[i] > threshold)
            tabsmith_list_add(l, (w + s) * 1000.0f);
        s = s + d;
    }
    if (l.count == 0)
        post("%s: no events found", class_name);
    tabsmith_list_send(x, l);
}

static void tabsmith_rmschunk(t_tabsmith *x, t_symbol *, int argc, t_atom *argv)
{
    tabsmith_attach(x);
    const long frames = x->array.frames;
    const long s = to_int(atom_getfloatarg(0, argc, argv));
    const long e = to_int(atom_getfloatarg(1, argc, argv));
    if (s < 0 || s >= frames - 1 || e <= 1 || e >= frames) {
        error("%s: naughty start frame: %ld", class_name, s);
        return;
    }
    if (e == s)
        return;
    // An end before the start is an empty range: zero.
    const float sum = e > s ? sum_of_squares(x->array.samples + s, e - s) : 0.0f;
    outlet_float(x->float_outlet, e > s ? root_of(sum / static_cast<float>(e - s)) : 0.0f);
}

// One spectral analysis: the range inside the array (frames), the FFT size,
// its frame count and the analyser's memory.
struct t_tabsmith_spectrum {
    long start;
    long end;
    int size;     // M
    int hop;      // h = M / 2
    int rate;     // the rate as a whole number (Hz), at least 1
    long nframes;
    float fundamental;
    float dt;     // frame step (ms)
    t_frame_analysis analysis;
    float *floats;
    int *ints;
};

// Reads start, end and FFT size, clamps the range into the array (an end of 0
// meaning the array's end where end0_is_all) and posts the frame count. False
// after the report for an FFT size that is not a power of two in 4 ... max_fft_size.
static bool tabsmith_spectrum_range(t_tabsmith *x, int argc, t_atom *argv, bool end0_is_all,
                                    t_tabsmith_spectrum &sp)
{
    const long frames = x->array.frames;
    long s = to_int(atom_getfloatarg(0, argc, argv));
    long e = to_int(atom_getfloatarg(1, argc, argv));
    const int M = to_int(atom_getfloatarg(3, argc, argv));
    if (M < 4 || M > max_fft_size || (M & (M - 1)) != 0) {
        error("%s: FFT size %d is not a power of two from 4 to %d", class_name, M, max_fft_size);
        return false;
    }
    if (end0_is_all && e == 0)
        e = frames;
    s = std::clamp(s, 0L, frames);
    e = std::clamp(e, s, frames);
    sp.start = s;
    sp.end = e;
    sp.size = M;
    sp.hop = M / 2;
    sp.rate = std::max(to_int(x->sr), 1);
    sp.nframes = (e - s) / sp.hop;
    sp.fundamental = static_cast<float>(sp.rate) / static_cast<float>(M);
    sp.dt = static_cast<float>(1000.0 * sp.hop / sp.rate);
    sp.floats = nullptr;
    sp.ints = nullptr;
    post("we will analyze %d FFT frames", static_cast<int>(sp.nframes));
    return true;
}

static bool tabsmith_spectrum_open(t_tabsmith_spectrum &sp)
{
    sp.floats = alloc_zeroed<float>(frame_analysis_floats(sp.size));
    sp.ints = alloc_zeroed<int>(frame_analysis_ints(sp.size));
    if (!sp.floats || !sp.ints) {
        error("memory error");
        return false;
    }
    frame_analysis_init(sp.analysis, sp.floats, sp.ints, sp.size, sp.rate);
    return true;
}

static void tabsmith_spectrum_close(t_tabsmith_spectrum &sp)
{
    free_block(sp.floats, frame_analysis_floats(sp.size));
    free_block(sp.ints, frame_analysis_ints(sp.size));
}

// Analyses frame f of the range: its last h samples start at start + f * h.
static void tabsmith_spectrum_frame(t_tabsmith *x, t_tabsmith_spectrum &sp, long f)
{
    frame_analysis_push(sp.analysis, x->array.samples + sp.start + f * sp.hop);
}

// The time from one onset to the next may be shorter than this (ms) only by
// the frames it takes to exceed it.
constexpr float refractory_ms = 100.0f;
constexpr double onset_limit_hz = 11000.0;  // bins below it are compared

static void tabsmith_detect_onsets(t_tabsmith *x, t_symbol *, int argc, t_atom *argv)
{
    tabsmith_attach(x);
    if (x->no_buffer) {
        error("tabsmith~ needs a valid buffer");
        return;
    }
    if (argc < 4) {
        post("%s: detect_onsets requires start and end times,threshold and FFTsize", class_name);
        return;
    }
    const float threshold = atom_getfloatarg(2, argc, argv);
    t_tabsmith_spectrum sp;
    if (!tabsmith_spectrum_range(x, argc, argv, false, sp))
        return;
    if (!tabsmith_spectrum_open(sp)) {
        tabsmith_spectrum_close(sp);
        return;
    }
    t_tabsmith_list l;
    if (!tabsmith_list_open(x, l, sp.nframes > 1 ? static_cast<int>(std::min<long>(sp.nframes - 1, max_onsets)) : 0)) {
        tabsmith_spectrum_close(sp);
        return;
    }
    // Bins 1 ... top - 1 lie below the limit and inside the frame's h + 1 bins.
    const int top = static_cast<int>(
        std::clamp<long long>(to_int(onset_limit_hz / sp.fundamental), 0LL, static_cast<long long>(sp.hop) + 1));
    float t = static_cast<float>(sp.start * 1000.0 / x->sr);
    float timer = 0.0f;
    bool refractory = false;
    float prev[strongest_bins];
    float cur[strongest_bins];
    t_frame_analysis &a = sp.analysis;
    // The last frame of the range is not examined.
    for (long f = 0; f + 1 < sp.nframes; ++f) {
        tabsmith_spectrum_frame(x, sp, f);
        strongest_frequencies(a.frame, top, a.amps, a.freqs, cur);
        if (f == 0)
            std::copy(cur, cur + strongest_bins, prev);
        const float D = frequency_change(prev, cur);
        if (D > threshold && !refractory) {
            if (l.count == max_onsets) {
                error("%s: exceeded maximum of %d onsets", class_name, max_onsets);
                break;
            }
            tabsmith_list_add(l, t);
            refractory = true;
            timer = 0.0f;
        } else {
            timer = timer + sp.dt;
            if (timer > refractory_ms)
                refractory = false;
        }
        t = t + sp.dt;
        std::copy(cur, cur + strongest_bins, prev);
    }
    tabsmith_spectrum_close(sp);
    post("%s: %d onsets detected", class_name, l.count);
    tabsmith_list_send(x, l);
    outlet_bang(x->bang_outlet);
}

static void tabsmith_detect_subband_onsets(t_tabsmith *x, t_symbol *, int argc, t_atom *argv)
{
    tabsmith_attach(x);
    if (x->no_buffer) {
        error("tabsmith~ needs a valid buffer");
        return;
    }
    if (argc < 4) {
        post("%s: detect_subband_onsets requires start and end times, threshold and FFT size", class_name);
        return;
    }
    t_tabsmith_spectrum sp;
    if (!tabsmith_spectrum_range(x, argc, argv, true, sp))
        return;
    // Band edges (bins) at 500, 1000, 2000, 4000 and 8000 Hz, inside the frame's h + 1 bins.
    static constexpr double edges_hz[subbands] = {500.0, 1000.0, 2000.0, 4000.0, 8000.0};
    int edge[subbands + 1];
    edge[0] = 1;
    for (int b = 0; b < subbands; ++b)
        edge[b + 1] = std::min(to_int((1.0 / sp.fundamental) * edges_hz[b]), sp.hop + 1);
    for (int b = 0; b < subbands; ++b)
        post("%d: minbin %d maxbin %d", b, edge[b], edge[b + 1]);
    if (!tabsmith_spectrum_open(sp)) {
        tabsmith_spectrum_close(sp);
        return;
    }
    t_frame_analysis &a = sp.analysis;
    float t = 0.0f;
    if (sp.nframes > 1)
        tabsmith_spectrum_frame(x, sp, 0);
    for (long f = 0; f + 1 < sp.nframes; ++f) {
        tabsmith_spectrum_frame(x, sp, f + 1);
        float fb[subbands];
        for (int b = 0; b < subbands; ++b)
            fb[b] = band_change(a.previous, a.frame, edge[b], edge[b + 1]);
        t = t + sp.dt;
        post("rt:%f fb1 %f fb2 %f fb3 %f fb4 %f fb5 %f", t, fb[0], fb[1], fb[2], fb[3], fb[4]);
    }
    tabsmith_spectrum_close(sp);
}

static void *tabsmith_new(t_symbol *, int argc, t_atom *argv)
{
    std::srand(static_cast<unsigned>(std::clock()));
    // Refused before anything is made, so a refusal leaves nothing behind.
    if (argc < 1) {
        error("%s: you must provide a valid buffer name", class_name);
        return nullptr;
    }
    t_tabsmith *x = reinterpret_cast<t_tabsmith *>(pd_new(tabsmith_class));
    x->bang_outlet = outlet_new(&x->x_obj, &s_bang);
    x->list_outlet = outlet_new(&x->x_obj, &s_list);
    x->float_outlet = outlet_new(&x->x_obj, &s_float);
    x->sr = rate_or_fallback(sys_getsr());
    t_symbol *name = &s_;
    t_float min_ms = 0.0f;
    t_float max_ms = 0.0f;
    atom_arg_getsym(&name, 0, argc, argv);
    atom_arg_getfloat(&min_ms, 1, argc, argv);
    atom_arg_getfloat(&max_ms, 2, argc, argv);
    if (min_ms == 0.0f)
        min_ms = default_minswap_ms;
    if (max_ms == 0.0f)
        max_ms = min_ms + 10.0f;
    arrayref_init(x->array, name);
    arrayref_init(x->destination, &s_);
    if (!tabsmith_init(x, min_ms, max_ms)) {
        error("%s: not enough memory for the analysis buffers", class_name);
        pd_free(&x->x_obj.ob_pd);  // runs tabsmith_free
        return nullptr;
    }
    return x;
}

static void tabsmith_free(t_tabsmith *x)
{
    free_block(x->swap_buffer, swap_floats(x->swap_capacity));
    free_block(x->list_buffer, list_atoms);
    free_block(x->rms_buffer, rms_values);
}

VANTOREL_SETUP tabsmith_tilde_setup(void)
{
    tabsmith_class = class_new(gensym("tabsmith~"), constructor(tabsmith_new), method(tabsmith_free),
                               sizeof(t_tabsmith), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(tabsmith_class, t_tabsmith, x_f);
    class_addmethod(tabsmith_class, method(tabsmith_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(tabsmith_class, method(tabsmith_swap), gensym("swap"), A_NULL);
    class_addmethod(tabsmith_class, method(tabsmith_specswap), gensym("specswap"), A_GIMME, 0);
    class_addmethod(tabsmith_class, method(tabsmith_retroblock), gensym("retroblock"), A_NULL);
    class_addmethod(tabsmith_class, method(tabsmith_minswap), gensym("minswap"), A_FLOAT, 0);
    class_addmethod(tabsmith_class, method(tabsmith_maxswap), gensym("maxswap"), A_FLOAT, 0);
    class_addmethod(tabsmith_class, method(tabsmith_fadein), gensym("fadein"), A_FLOAT, 0);
    class_addmethod(tabsmith_class, method(tabsmith_fadeout), gensym("fadeout"), A_FLOAT, 0);
    class_addmethod(tabsmith_class, method(tabsmith_overlap), gensym("overlap"), A_FLOAT, 0);
    class_addmethod(tabsmith_class, method(tabsmith_dc_gain), gensym("dc_gain"), A_FLOAT, 0);
    class_addmethod(tabsmith_class, method(tabsmith_dc_coef), gensym("dc_coef"), A_FLOAT, 0);
    class_addmethod(tabsmith_class, method(tabsmith_normalize), gensym("normalize"), A_FLOAT, 0);
    class_addmethod(tabsmith_class, method(tabsmith_rotatetozero), gensym("rotatetozero"), A_FLOAT, 0);
    class_addmethod(tabsmith_class, method(tabsmith_autoredraw), gensym("autoredraw"), A_FLOAT, 0);
    class_addmethod(tabsmith_class, method(tabsmith_debias), gensym("debias"), A_NULL);
    class_addmethod(tabsmith_class, method(tabsmith_nakedswap), gensym("nakedswap"), A_NULL);
    class_addmethod(tabsmith_class, method(tabsmith_erase), gensym("erase"), A_GIMME, 0);
    class_addmethod(tabsmith_class, method(tabsmith_copy_to_buffer), gensym("copy_to_buffer"), A_GIMME, 0);
    class_addmethod(tabsmith_class, method(tabsmith_internal_fadein), gensym("internal_fadein"), A_GIMME, 0);
    class_addmethod(tabsmith_class, method(tabsmith_internal_fadeout), gensym("internal_fadeout"), A_GIMME, 0);
    class_addmethod(tabsmith_class, method(tabsmith_setbuf), gensym("setbuf"), A_SYMBOL, 0);
    class_addmethod(tabsmith_class, method(tabsmith_reverse), gensym("reverse"), A_NULL);
    class_addmethod(tabsmith_class, method(tabsmith_info), gensym("info"), A_NULL);
    class_addmethod(tabsmith_class, method(tabsmith_events), gensym("events"), A_GIMME, 0);
    class_addmethod(tabsmith_class, method(tabsmith_pevents), gensym("pevents"), A_GIMME, 0);
    class_addmethod(tabsmith_class, method(tabsmith_rmschunk), gensym("rmschunk"), A_GIMME, 0);
    class_addmethod(tabsmith_class, method(tabsmith_detect_onsets), gensym("detect_onsets"), A_GIMME, 0);
    class_addmethod(tabsmith_class, method(tabsmith_detect_subband_onsets), gensym("detect_subband_onsets"),
                    A_GIMME, 0);
    banner("tabsmith~");
}
