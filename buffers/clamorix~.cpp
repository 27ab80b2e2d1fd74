// clamorix~: a triggered polyphonic sampler that runs every note through a
// random chain of sound processes. Each click (non-zero sample) on the inlet
// copies the whole named array into a free voice, runs it through a chain of
// processes drawn at random with random parameters, normalises it to a peak
// of 1, pans it at random between the two outlets (equal-power law) and
// plays it once, `latency` samples after the click. With every voice busy a
// click takes the voice that has played furthest. In block mode notes skip
// the chain and read the array directly on both outlets at the speed of the
// transposition cycle. Arguments: array name, longest note (ms, default
// 4000), latency (samples, default 8192), voice count (default 8). Inlet:
// clicks, whose values are the notes' amplitudes. Outlets: left, right.
// The array is attached again by name in every block; texts that arise
// while a block is computed are printed just after it.
#include "argreaders.h"
#include "arrayread.h"
#include "arrayref.h"
#include "fades.h"
#include "host.h"
#include "inputcopy.h"
#include "processes.h"
#include "random.h"
#include "wavetable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace vantorel;

namespace {

// The array reference's reports.
constexpr arrayref_texts clamorix_texts{nullptr, "clamorix~: %s: no such array", "%s: bad array for clamorix~"};

constexpr float default_duration_ms = 4000.0f;
constexpr float default_latency = 8192.0f;  // samples
constexpr float default_voices = 8.0f;
constexpr int parameter_floats = 2048;      // the chain of the note being prepared
constexpr int odds_floats = 64;             // the block holding the 20 odds
constexpr int cycle_floats = 1024;          // the transposition cycle
constexpr int max_voices = 4096;
constexpr long long max_work_floats = 1LL << 27;           // all work buffers together (512 MiB)
constexpr size_t max_process_bytes = size_t{256} << 20;     // the processes' memory (rate-dependent)
// Drawn processes per note: the list holds the cycle's entry and this many of the longest entries.
constexpr int most_processes = (parameter_floats - 2) / process_longest_entry;
constexpr int pending_texts = 128;         // texts waiting for the end of the block
constexpr short voice_free = 1;
constexpr short voice_sounding = 0;

struct t_clamorix_voice {
    int position;        // samples of the prepared sound already played
    double phase;        // block mode: read position in the array (frames)
    float amplitude;     // the click value
    float left_gain;     // set by the preparation
    float right_gain;
    short status;        // voice_free or voice_sounding
    process_sound sound; // work buffer (2 x half floats), input and output start, frames, channels
    int countdown;       // samples left before the note sounds
};

// Texts that the perform routine leaves for the clock to print.
enum pending_kind : short {
    steal_slot,      // "stealing note at slot %d" (verbose)
    steal_note,      // "stealing a note at %d for buffer %s"
    too_large,       // "sample in buffer %s is to large for work buffer"
    no_process,      // "could not find a process for %d"
    missing_branch,  // "deploy missing branch"
    zero_maxamp,     // "zero maxamp detected" (verbose)
    too_late,        // "deploy_dsp: failed to conclude in time; need more latency"
    no_array,        // the attach's missing-array text
    bad_array,       // the attach's wrong-template text
};

struct pending_text {
    short kind;
    int value;
    t_symbol *name;
};

// Everything made at creation, sized before the object exists.
struct t_clamorix_memory {
    int voice_count;               // 1 .. max_voices
    t_clamorix_voice *voices;
    int work_size;                 // floats of each work buffer: 2 x o; voice_count x work_size <= max_work_floats
    float *params;                 // parameter_floats: the chain of the note being prepared
    float *odds;                   // odds_floats; the first 20: selection thresholds (setweights)
    float *cycle;                  // cycle_floats: transposition cycle (values above 0)
    process_memory processes;      // the processes' memory, sized from the creation rate, at most max_process_bytes
};

}  // namespace

static t_class *clamorix_class;

struct t_clamorix {
    t_object x_obj;
    t_float x_f;                   // main signal inlet: clicks
    float sr;                      // sample rate (Hz), never 0; the processes run at it
    short hosed;                   // 1 while no usable array is attached
    t_arrayref array;              // the sound array; array.name is the stored name
    t_clamorix_memory mem;         // voices, lists, input copy and the processes' memory
    int half_size;                 // o: fixed at creation from the longest note (floats)
    int latency;                   // samples from click to sound
    int max_process;               // drawn processes per note, at most
    int min_process;               // and at least
    int note_slot;                 // the voice and click value handed to the preparation
    float note_amplitude;
    short verbose;
    float duration_ms;             // the longest note (ms), as created
    int cycle_length;              // transposition cycle entries in use; 0: no cycle
    int cycle_index;               // the next entry to use
    short block_mode;              // notes read the array directly
    short copy_back;               // the next voice rendered writes its sound into the array
    int min_latency;               // block size at creation (samples)
    short mute;
    t_inputcopy copies;            // the inlet, copied each block
    t_clock *clock;                // prints the pending texts after the block
    pending_text pending[pending_texts];
    int pending_count;
};

// Leaves a text for the clock; texts beyond the queue's room in one block are dropped.
static void clamorix_defer(t_clamorix *x, pending_kind kind, int value, t_symbol *name)
{
    if (x->pending_count < pending_texts)
        x->pending[x->pending_count++] = {kind, value, name};
    clock_delay(x->clock, 0);
}

static void clamorix_tick(t_clamorix *x)
{
    for (int i = 0; i < x->pending_count; ++i) {
        const pending_text &t = x->pending[i];
        const char *name = t.name ? t.name->s_name : "";
        switch (t.kind) {
        case steal_slot:
            post("stealing note at slot %d", t.value);
            break;
        case steal_note:
            post("stealing a note at %d for buffer %s", t.value, name);
            break;
        case too_large:
            error("sample in buffer %s is to large for work buffer", name);
            break;
        case no_process:
            error("could not find a process for %d", t.value);
            break;
        case missing_branch:
            error("deploy missing branch");
            break;
        case zero_maxamp:
            error("zero maxamp detected");
            break;
        case too_late:
            error("deploy_dsp: failed to conclude in time; need more latency");
            break;
        case no_array:
            pd_error(x, clamorix_texts.missing, name);
            break;
        case bad_array:
            pd_error(x, clamorix_texts.wrong_template, name);
            break;
        }
    }
    x->pending_count = 0;
}

// Attaches the array by the stored name, reporting a failure; `hosed` follows.
static int clamorix_attach(t_clamorix *x)
{
    const int valid = arrayref_attach(x, x->array, x->array.name, clamorix_texts);
    x->hosed = valid ? 0 : 1;
    return valid;
}

// The attach of every block: prints nothing itself and leaves a failure's text to the clock.
static bool clamorix_attach_quietly(t_clamorix *x)
{
    if (arrayref_current(x->array))
        return true;
    t_symbol *name = x->array.name;
    t_garray *found = name ? reinterpret_cast<t_garray *>(pd_findbyclass(name, garray_class)) : nullptr;
    int frames = 0;
    t_word *words = nullptr;
    if (found && garray_getfloatwords(found, &frames, &words)) {
        arrayref_attach(x, x->array, name, clamorix_texts);  // cannot fail: prints nothing
        x->hosed = 0;
        return true;
    }
    arrayref_forget(x->array);
    x->hosed = 1;
    if (found)
        clamorix_defer(x, bad_array, 0, name);
    else if (name && *name->s_name)
        clamorix_defer(x, no_array, 0, name);
    return false;
}

static void clamorix_free_voice(t_clamorix_voice &v) { v.status = voice_free; }

// A block-mode voice outside the array is free again, its phase back at 0.
static void clamorix_release(t_clamorix_voice &v)
{
    v.phase = 0.0;
    clamorix_free_voice(v);
}

// Writes the voice's sound into the array, as many samples as the array has
// frames but never past the work buffer.
static void clamorix_copy_back(t_clamorix *x, const t_clamorix_voice &v)
{
    if (!arrayref_current(x->array))
        return;
    const int room = x->mem.work_size - v.sound.in_start;
    const int count = std::min(x->array.frames, room);
    const float *s = v.sound.work + v.sound.in_start;
    t_word *w = x->array.samples;
    for (int j = 0; j < count; ++j)
        w[j].w_float = s[j];
}

// Normal mode: the voice's prepared sound from sample `from` to the block's end.
static void clamorix_render(t_clamorix *x, t_clamorix_voice &v, t_sample *left, t_sample *right, int from, int n)
{
    if (x->copy_back) {
        x->copy_back = 0;
        if (v.sound.channels == 1)
            clamorix_copy_back(x, v);
    }
    int k = from;
    if (v.countdown >= 1) {
        const int quiet = std::min(v.countdown, n - k);
        v.countdown -= quiet;
        k += quiet;
    }
    const float *s = v.sound.work + v.sound.in_start;
    const float lg = v.left_gain;
    const float rg = v.right_gain;
    const int frames = v.sound.frames;
    int p = v.position;
    if (k < n && p >= frames) {
        clamorix_free_voice(v);
        return;
    }
    if (v.sound.channels == 1) {
        for (; k < n; ++k) {
            const float sample = s[p];
            left[k] += sample * lg;
            right[k] += sample * rg;
            if (++p >= frames) {
                clamorix_free_voice(v);
                break;
            }
        }
    } else {
        for (; k < n; ++k) {
            left[k] += s[2 * p] * lg;
            right[k] += s[2 * p + 1] * rg;
            if (++p >= frames) {
                clamorix_free_voice(v);
                break;
            }
        }
    }
    v.position = p;
}

// Block mode: the voice read from the array at increment inc into `out`
// (both outlets carry the same), from sample `from` on. Its phase lies inside
// the array: each block frees the voices outside it before any read.
static void clamorix_block_render(t_clamorix *x, t_clamorix_voice &v, float inc, t_sample *out, int from, int n)
{
    const t_word *s = x->array.samples;
    const int frames = x->array.frames;
    const double end = static_cast<double>(frames);
    int k = from;
    if (v.countdown >= 1) {
        const int quiet = std::min(v.countdown, n - k);
        v.countdown -= quiet;
        k += quiet;
    }
    if (k >= n)
        return;
    const float amplitude = v.amplitude;
    if (inc == 1.0f) {
        // Whole frames, no interpolation: the frames up to the array's end or the block's.
        const int ip = static_cast<int>(v.phase);
        const int count = std::min(n - k, frames - ip);
        const t_word *from_frame = s + ip;
        for (int j = 0; j < count; ++j)
            out[k + j] += from_frame[j].w_float * amplitude;
        v.phase += static_cast<double>(count);
        if (v.phase >= end)
            clamorix_release(v);
        return;
    }
    for (; k < n; ++k) {
        const int ip = static_cast<int>(v.phase);
        const float frac = static_cast<float>(v.phase - static_cast<double>(ip));
        float value;
        if (inc > 0.0f)
            value = ip == frames - 1 ? s[ip].w_float : s[ip].w_float + frac * (s[ip + 1].w_float - s[ip].w_float);
        else
            value = (ip == 0 || inc == -1.0f) ? s[ip].w_float
                                               : s[ip - 1].w_float + frac * (s[ip].w_float - s[ip - 1].w_float);
        out[k] += value * amplitude;
        v.phase += static_cast<double>(inc);
        if (!inside_array(v.phase, frames)) {
            clamorix_release(v);
            return;
        }
    }
}

// The chain of the next note: the cycle's transposition, then the drawn
// processes with their parameters. Returns the count of floats written.
static int clamorix_set_parameters(t_clamorix *x, float *list)
{
    int count = 0;
    if (x->cycle_length > 0) {
        list[0] = 0.0f;
        list[1] = x->mem.cycle[x->cycle_index];
        if (++x->cycle_index >= x->cycle_length)
            x->cycle_index = 0;
        count = 2;
    }
    if (x->max_process > 0) {
        // A minimum above the maximum draws the maximum; both are capped so the list never overflows.
        const int most = std::min(x->max_process, most_processes);
        const int least = std::min(std::max(x->min_process, 0), most);
        const int k = least + std::rand() % (most - least + 1);
        for (int j = 0; j < k; ++j) {
            const float d = boundrand(0.0f, 1.0f);
            const int code = process_pick(x->mem.odds, process_count, d);
            if (code < 0) {
                clamorix_defer(x, no_process, process_count, nullptr);
                return 0;
            }
            list[count++] = static_cast<float>(code);
            count += process_draw(code, list + count);
        }
    }
    return count;
}

// Prepares the voice of the note slot for the note amplitude: copy, pan,
// chain, normalisation. A refused note frees its voice.
static void clamorix_deploy_dsp(t_clamorix *x)
{
    t_clamorix_voice &v = x->mem.voices[x->note_slot];
    const float amplitude = x->note_amplitude;
    if (!arrayref_current(x->array)) {
        clamorix_free_voice(v);
        return;
    }
    const int frames = x->array.frames;
    if (frames > x->half_size / 2) {
        clamorix_defer(x, too_large, 0, x->array.name);
        clamorix_free_voice(v);
        return;
    }
    const double p = static_cast<double>(boundrand(0.1f, 0.9f));
    const t_gainpair<double> pan = equal_power_pair(p * quarter_turn);
    v.left_gain = static_cast<float>(pan.from * amplitude);
    v.right_gain = static_cast<float>(amplitude * pan.to);
    v.position = 0;
    v.status = voice_sounding;

    process_sound &s = v.sound;
    s.channels = 1;
    s.frames = frames;
    const t_word *w = x->array.samples;
    for (int k = 0; k < frames; ++k)
        s.work[k] = w[k].w_float;
    std::memset(s.work + frames, 0, sizeof(float) * static_cast<size_t>(x->mem.work_size - frames));
    s.in_start = 0;
    s.out_start = x->half_size;

    const int count = clamorix_set_parameters(x, x->mem.params);
    int position = 0;
    while (position < count) {
        const int next = process_dispatch(x->mem.params, count, position, x->sr, x->mem.processes, s);
        if (next < 0) {
            clamorix_defer(x, missing_branch, 0, nullptr);
            break;
        }
        position = next;
    }

    if (normalise(s.work + s.in_start, s.frames * s.channels) == 0.0f && x->verbose)
        clamorix_defer(x, zero_maxamp, 0, nullptr);
    if (v.countdown < 1)
        clamorix_defer(x, too_late, 0, nullptr);
}

// The voice a click takes in normal mode: the first free one, else the one
// furthest into its sound (the lowest among equals, voice 0 when none has begun).
static int clamorix_choose(t_clamorix *x)
{
    for (int i = 0; i < x->mem.voice_count; ++i)
        if (x->mem.voices[i].status == voice_free) {
            x->mem.voices[i].status = voice_sounding;
            return i;
        }
    int chosen = 0;
    int furthest = 0;
    for (int i = 0; i < x->mem.voice_count; ++i)
        if (x->mem.voices[i].position > furthest) {
            furthest = x->mem.voices[i].position;
            chosen = i;
        }
    if (x->verbose)
        clamorix_defer(x, steal_slot, chosen, nullptr);
    clamorix_defer(x, steal_note, chosen, x->array.name);
    return chosen;
}

// The same in block mode, by the read phase compared in single precision.
static int clamorix_block_choose(t_clamorix *x)
{
    for (int i = 0; i < x->mem.voice_count; ++i)
        if (x->mem.voices[i].status == voice_free)
            return i;
    int chosen = 0;
    float furthest = 0.0f;
    for (int i = 0; i < x->mem.voice_count; ++i) {
        const float phase = static_cast<float>(x->mem.voices[i].phase);
        if (phase > furthest) {
            furthest = phase;
            chosen = i;
        }
    }
    clamorix_defer(x, steal_note, chosen, x->array.name);
    return chosen;
}

static void clamorix_normal_block(t_clamorix *x, const t_float *clicks, t_sample *left, t_sample *right, int n)
{
    for (int i = 0; i < x->mem.voice_count; ++i)
        if (x->mem.voices[i].status == voice_sounding)
            clamorix_render(x, x->mem.voices[i], left, right, 0, n);
    for (int i = 0; i < n; ++i) {
        if (clicks[i] == 0.0f)
            continue;
        const int slot = clamorix_choose(x);
        t_clamorix_voice &v = x->mem.voices[slot];
        v.amplitude = clicks[i];
        v.countdown = x->latency;
        x->note_slot = slot;
        x->note_amplitude = clicks[i];
        clamorix_deploy_dsp(x);
        if (v.status == voice_sounding)
            clamorix_render(x, v, left, right, i, n);
    }
}

// Block mode sums the voices into the left outlet and copies it to the right one.
static void clamorix_array_block(t_clamorix *x, const t_float *clicks, t_sample *left, t_sample *right, int n)
{
    // The array may have shrunk since the last block: no voice reads past its end.
    release_outside(
        x->mem.voices, x->mem.voice_count, x->array.frames,
        [](const t_clamorix_voice &v) { return v.status == voice_sounding; },
        [](const t_clamorix_voice &v) { return v.phase; }, clamorix_release);
    float inc = x->cycle_length > 0 ? x->mem.cycle[x->cycle_index] : 1.0f;
    for (int i = 0; i < x->mem.voice_count; ++i)
        if (x->mem.voices[i].status == voice_sounding)
            clamorix_block_render(x, x->mem.voices[i], inc, left, 0, n);
    for (int i = 0; i < n; ++i) {
        if (clicks[i] == 0.0f)
            continue;
        const int slot = clamorix_block_choose(x);
        t_clamorix_voice &v = x->mem.voices[slot];
        v.amplitude = clicks[i];
        v.phase = inc <= 0.0f ? static_cast<double>(x->array.frames - 1) : 0.0;
        v.status = voice_sounding;
        v.countdown = x->latency;
        x->note_slot = slot;
        x->note_amplitude = clicks[i];
        if (x->cycle_length > 0) {
            inc = x->mem.cycle[x->cycle_index];
            if (++x->cycle_index >= x->cycle_length)
                x->cycle_index = 0;
        } else {
            inc = 1.0f;
        }
        clamorix_block_render(x, v, inc, left, i, n);
    }
    std::memcpy(right, left, sizeof(t_sample) * static_cast<size_t>(n));
}

static t_int *clamorix_perform(t_int *w)
{
    t_clamorix *x = reinterpret_cast<t_clamorix *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    t_sample *left = reinterpret_cast<t_sample *>(w[3]);
    t_sample *right = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);
    const size_t bytes = sizeof(t_sample) * static_cast<size_t>(n);

    if (!inputcopy_fits(x->copies, n)) {
        std::memset(left, 0, bytes);
        std::memset(right, 0, bytes);
        return w + 6;
    }
    const t_sample *clicks = inputcopy_fill(x->copies, 0, in, n);
    if (x->mute || x->hosed || !clamorix_attach_quietly(x)) {
        std::memset(left, 0, bytes);
        std::memset(right, 0, bytes);
        return w + 6;
    }
    std::memset(left, 0, bytes);
    std::memset(right, 0, bytes);
    if (x->block_mode)
        clamorix_array_block(x, clicks, left, right, n);
    else
        clamorix_normal_block(x, clicks, left, right, n);
    return w + 6;
}

static void clamorix_dsp(t_clamorix *x, t_signal **sp)
{
    if (!clamorix_attach(x))
        error("clamorix~ needs a valid buffer");
    x->sr = dsp_rate(x->sr, sp[0]->s_sr);
    const int n = sp[0]->s_n;
    if (!inputcopy_reserve(x->copies, n))
        pd_error(x, "clamorix~: no memory for blocks of %d samples", n);
    if (x->array.frames < 1) {
        post("empty buffer, hosing down");
        x->hosed = 1;
    }
    // The main routine even without an array: it writes zeros while hosed, and a setbuf revives it.
    dsp_add(clamorix_perform, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, static_cast<t_int>(n));
}

static void clamorix_setbuf(t_clamorix *x, t_symbol *name)
{
    arrayref_set_name(x->array, name);
    clamorix_attach(x);
}

static void clamorix_stop(t_clamorix *x)
{
    for (int i = 0; i < x->mem.voice_count; ++i)
        clamorix_free_voice(x->mem.voices[i]);
}

static void clamorix_latency(t_clamorix *x, t_floatarg f)
{
    const int latency = to_int(f);
    if (latency < x->min_latency) {
        error("latency cannot be less than %d", x->min_latency);
        return;
    }
    x->latency = latency;
}

static void clamorix_mute(t_clamorix *x, t_floatarg f) { x->mute = to_flag(f); }

static void clamorix_verbose(t_clamorix *x, t_floatarg f) { x->verbose = to_flag(f); }

static void clamorix_grab(t_clamorix *x) { x->copy_back = 1; }

static void clamorix_block_dsp(t_clamorix *x, t_floatarg f) { x->block_mode = to_flag(f); }

// Every odd `all`, then odd n (when n names a process) `one`, then the thresholds.
static void clamorix_fill_odds(t_clamorix *x, float all, int n, float one)
{
    for (int i = 0; i < process_count; ++i)
        x->mem.odds[i] = all;
    if (n >= 0)
        x->mem.odds[n] = one;
    setweights(x->mem.odds, process_count);
}

static void clamorix_flatodds(t_clamorix *x) { clamorix_fill_odds(x, 1.0f, -1, 1.0f); }

// A process code from a message, or -1 after the refusal's text.
static int clamorix_code(t_floatarg f)
{
    const int n = to_int(f);
    if (n < 0 || n >= process_count) {
        error("bad %d", n);
        return -1;
    }
    return n;
}

static void clamorix_soloproc(t_clamorix *x, t_floatarg f)
{
    const int n = clamorix_code(f);
    if (n >= 0)
        clamorix_fill_odds(x, 0.0f, n, 1.0f);
}

static void clamorix_killproc(t_clamorix *x, t_floatarg f)
{
    const int n = clamorix_code(f);
    if (n >= 0)
        clamorix_fill_odds(x, 1.0f, n, 0.0f);
}

static void clamorix_setodds(t_clamorix *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc > process_count) {
        error("there are only %d processes", process_count);
        return;
    }
    for (int i = 0; i < process_count; ++i)
        x->mem.odds[i] = 0.0f;
    for (int i = 0; i < argc; ++i)
        x->mem.odds[i] = atom_getfloatarg(i, argc, argv);
    setweights(x->mem.odds, process_count);
}

static void clamorix_tcycle(t_clamorix *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc < 1) {
        error("no data for tcycle!");
        return;
    }
    if (argc > cycle_floats) {
        error("%d is the maximum size tcycle", cycle_floats);
        return;
    }
    x->cycle_length = argc;
    x->cycle_index = 0;
    t_float value = 1.0f;
    for (int i = 0; i < argc; ++i) {
        atom_arg_getfloat(&value, i, argc, argv);
        if (!(value > 0.0f))  // NaN is refused with the values at or below 0
            error("bad data for tcycle:%f", static_cast<double>(value));
        else
            x->mem.cycle[i] = value;
    }
}

static void clamorix_gozero(t_clamorix *x) { x->cycle_index = 0; }

static void clamorix_maximum_process(t_clamorix *x, t_floatarg f)
{
    if (f < 0) {
        error("illegal val to maximum_process");
        return;
    }
    x->max_process = to_int(f);
}

static void clamorix_minimum_process(t_clamorix *x, t_floatarg f)
{
    if (f < 0) {
        error("illegal val to minimum_process");
        return;
    }
    x->min_process = to_int(f);
}

// Frees what clamorix_make made (all of it, or the part made before memory ran out).
static void clamorix_unmake(t_clamorix_memory &m)
{
    if (m.voices)
        for (int i = 0; i < m.voice_count; ++i)
            free_block(m.voices[i].sound.work, static_cast<size_t>(m.work_size));
    free_block(m.voices, static_cast<size_t>(m.voice_count));
    free_block(m.params, parameter_floats);
    free_block(m.odds, odds_floats);
    free_block(m.cycle, cycle_floats);
    process_memory_free(m.processes);
    m = t_clamorix_memory{};
}

// Makes the voices with their work buffers, the lists and the processes'
// memory, all zero-filled; false (nothing left made) when memory runs out.
static bool clamorix_make(t_clamorix_memory &m, int voice_count, int work_size, float sr)
{
    m = t_clamorix_memory{};
    m.voice_count = voice_count;
    m.work_size = work_size;
    m.voices = alloc_zeroed<t_clamorix_voice>(static_cast<size_t>(voice_count));
    m.params = alloc_zeroed<float>(parameter_floats);
    m.odds = alloc_zeroed<float>(odds_floats);
    m.cycle = alloc_zeroed<float>(cycle_floats);
    bool made = m.voices && m.params && m.odds && m.cycle && process_memory_make(m.processes, sr);
    for (int i = 0; made && i < voice_count; ++i) {
        m.voices[i].sound.work = alloc_zeroed<float>(static_cast<size_t>(work_size));
        made = m.voices[i].sound.work != nullptr;
    }
    if (!made)
        clamorix_unmake(m);
    return made;
}

static void *clamorix_new(t_symbol *, int argc, t_atom *argv)
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const float sr = rate_or_fallback(sys_getsr());
    t_symbol *name = &s_;
    t_float duration = default_duration_ms;
    t_float latency = default_latency;
    t_float voices = default_voices;
    atom_arg_getsym(&name, 0, argc, argv);
    atom_arg_getfloat(&duration, 1, argc, argv);
    atom_arg_getfloat(&latency, 2, argc, argv);
    atom_arg_getfloat(&voices, 3, argc, argv);

    // Sizes in 64 bits, checked before anything is made. A voice holds at
    // least one frame, so a note length at or below 0 refuses every array.
    const int voice_count = std::max(to_int(voices), 1);
    const double half = (2.0 * static_cast<double>(duration)) * (static_cast<double>(sr) * 0.001);
    const long long half_size = half >= 1.0 ? static_cast<long long>(std::min(half, 9.0e15)) : 1;
    if (voice_count > max_voices || half_size > max_work_floats || half_size * 2 * voice_count > max_work_floats ||
        process_memory_bytes(sr) > max_process_bytes) {
        error("clamorix~: %d voices of %g ms need more memory than allowed", voice_count,
              static_cast<double>(duration));
        return nullptr;
    }
    t_clamorix_memory mem;
    if (!clamorix_make(mem, voice_count, static_cast<int>(half_size * 2), sr)) {
        error("clamorix~: out of memory for %d voices", voice_count);
        return nullptr;
    }

    t_clamorix *x = reinterpret_cast<t_clamorix *>(pd_new(clamorix_class));
    outlet_new(&x->x_obj, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    x->clock = clock_new(x, method(clamorix_tick));
    inputcopy_init(x->copies, 1);
    x->mem = mem;
    x->sr = sr;
    x->min_latency = sys_getblksize();
    arrayref_init(x->array, name);
    x->hosed = 1;
    x->duration_ms = duration;
    x->latency = to_int(latency);
    x->half_size = static_cast<int>(half_size);
    x->verbose = 0;
    x->block_mode = 0;
    x->copy_back = 0;
    x->cycle_length = 0;
    x->cycle_index = 0;
    for (int i = 0; i < voice_count; ++i) {
        t_clamorix_voice &v = x->mem.voices[i];
        v.position = 0;
        v.phase = 0.0;
        v.sound.half = x->half_size;
        v.sound.in_start = 0;
        v.sound.out_start = x->half_size;
        v.sound.frames = 0;
        v.sound.channels = 1;
    }
    process_memory &pm = x->mem.processes;
    putsine(pm.sine, sine_table_points);
    setflamfunc1(pm.flam, flam_table_points);
    set_dcflt(pm.dc);
    init_reverb_data(pm.reverb);
    init_ellipse_data(pm.ellipse);
    x->max_process = 2;
    x->min_process = 0;
    clamorix_flatodds(x);
    x->mute = 0;
    for (int i = 0; i < voice_count; ++i)
        x->mem.voices[i].status = voice_free;
    return x;
}

static void clamorix_free(t_clamorix *x)
{
    clock_free(x->clock);
    clamorix_unmake(x->mem);
    inputcopy_release(x->copies);
}

VANTOREL_SETUP clamorix_tilde_setup(void)
{
    clamorix_class = class_new(gensym("clamorix~"), constructor(clamorix_new), method(clamorix_free),
                               sizeof(t_clamorix), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(clamorix_class, t_clamorix, x_f);
    class_addmethod(clamorix_class, method(clamorix_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(clamorix_class, method(clamorix_setbuf), gensym("setbuf"), A_DEFSYM, 0);
    class_addmethod(clamorix_class, method(clamorix_stop), gensym("stop"), A_NULL);
    class_addmethod(clamorix_class, method(clamorix_latency), gensym("latency"), A_FLOAT, 0);
    class_addmethod(clamorix_class, method(clamorix_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(clamorix_class, method(clamorix_verbose), gensym("verbose"), A_FLOAT, 0);
    class_addmethod(clamorix_class, method(clamorix_grab), gensym("grab"), A_NULL);
    class_addmethod(clamorix_class, method(clamorix_block_dsp), gensym("block_dsp"), A_FLOAT,
                    0);
    class_addmethod(clamorix_class, method(clamorix_flatodds), gensym("flatodds"), A_NULL);
    class_addmethod(clamorix_class, method(clamorix_soloproc), gensym("soloproc"), A_FLOAT, 0);
    class_addmethod(clamorix_class, method(clamorix_killproc), gensym("killproc"), A_FLOAT, 0);
    class_addmethod(clamorix_class, method(clamorix_setodds), gensym("setodds"), A_GIMME, 0);
    class_addmethod(clamorix_class, method(clamorix_tcycle), gensym("tcycle"), A_GIMME, 0);
    class_addmethod(clamorix_class, method(clamorix_gozero), gensym("gozero"), A_NULL);
    class_addmethod(clamorix_class, method(clamorix_maximum_process),
                    gensym("maximum_process"), A_FLOAT, 0);
    class_addmethod(clamorix_class, method(clamorix_minimum_process),
                    gensym("minimum_process"), A_FLOAT, 0);
    banner("clamorix~");
}
