// beatloom~: a pattern drum machine. It holds 1024 patterns (0..1023); a
// pattern lasts a number of beats and holds one drum line per slot, an ordered
// list of attacks (trigger time, amplitude, increment). Arguments: tempo (BPM,
// default 120; above 6666 or not above 0 it becomes 60), slot count (default 8;
// below 1 it becomes 1, beyond 64 the object is refused). Inlet: a signal that
// is not read. Outlets, per slot k: 2k the attack clicks (amplitude x the
// slot's gain), 2k + 1 the increment of the slot's last attack x its
// transposition, held until the next (or only at attacks, with clickincr); then
// the sync clicks at every pattern start (1.0, or during a sequence the pattern
// number, -1.0 for pattern 0); last, the list of a pattern dump. Patterns are
// entered with store, slotamps, slotampsfull, slotincrs and readraw, played by
// recall, arm and sequences, shown and dumped with show, printraw and listraw.
// The play position counts samples up in single precision; at a pattern end its
// length is taken off, so a fractional length carries into the next pattern.
#include "drumline.h"
#include "host.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

using namespace vantorel;

namespace {

constexpr const char *class_name = "beatloom~";
constexpr int pattern_capacity = 1024;   // patterns, numbered 0..1023
constexpr int last_pattern = pattern_capacity - 1;
constexpr int sequence_capacity = 1024;  // entries of a sequence
constexpr int default_slots = 8;
constexpr int max_slots = 64;            // each slot costs 1024 drum lines (about 6.3 MB)
constexpr float default_tempo = 120.0f;  // BPM, without a tempo argument
constexpr float fallback_tempo = 60.0f;  // BPM, for a tempo argument out of range
constexpr float max_tempo = 6666.0f;     // BPM
constexpr float default_beats = 4.0f;    // replaces a pattern length that is not above 0
constexpr int slotampsfull_limit = 513;  // arguments
constexpr int slotincrs_limit = 514;     // arguments, refused from here on
constexpr int chunk = 256;               // samples whose positions perform takes at once
constexpr long long no_trigger = LLONG_MIN;  // equals no position: the line has no attack left

// Atoms of the largest dump: readraw, pattern, beats, and per slot its
// number, its count and three per attack.
constexpr long long dump_capacity(int slots) { return 3 + static_cast<long long>(slots) * (2 + 3 * max_attacks); }

inline bool pattern_number(int p) { return p >= 0 && p <= last_pattern; }

t_symbol *readraw_symbol;

}  // namespace

static t_class *beatloom_class;

struct t_pattern {
    float pattern_beats;    // beats
    float pattern_length;   // samples: beats at the tempo and rate of its entry or last rescale
    t_drumline *drumlines;  // slot_count lines
};

struct t_beatloom {
    t_object x_obj;
    t_float x_f;                            // main signal inlet (not read)
    short muted;                            // non-zero: playback writes silence and holds
    float position;                         // samples into the current pattern
    float tempo_bpm;                        // beats per minute
    float tempo_factor;                     // seconds per beat
    t_pattern patterns[pattern_capacity];
    short stored[pattern_capacity];         // non-zero where a pattern has been stored
    float *transpose_factors;               // per slot: factor on increments
    float *slot_gains;                      // per slot: factor on amplitudes
    float *held_increments;                 // per slot: increment last output
    int current_pattern;                    // pattern playing
    int next_pattern;                       // pattern to play from the next pattern start
    float sr;                               // sample rate (Hz)
    int slot_count;                         // 1..max_slots
    int outlet_count;                       // signal outlets: 2 x slot_count + 1
    short empty;                            // non-zero until the first store or readraw
    short sequence_on;                      // non-zero while a sequence plays
    short sequence_loop;                    // non-zero: the sequence repeats
    int sequence[sequence_capacity];        // pattern numbers
    int sequence_length;                    // entries in sequence
    int sequence_position;                  // index of the next entry
    t_atom *list_atoms;                     // dump_capacity(slot_count) atoms for listraw
    t_outlet *list_outlet;
    short click_increments;                 // non-zero: increments only at attack samples
    t_attack scratch_attacks[max_attacks];  // work list of slotamps
    short *slot_muted;                      // per slot: non-zero mutes the slot
    short instant;                          // non-zero: a sequence starts at the next sample
    t_drumline *lines;                      // 1024 x slot_count lines, pattern by pattern
};

// What slot k's increment outlet carries at a sample without an attack.
static inline float beatloom_rest(const t_beatloom *x, int k)
{
    return x->click_increments ? 0.0f : x->held_increments[k];
}

// Slot k's line over m samples whose integer positions are ips[0..m):
// attacks are matched in list order, at most one per sample.
static void beatloom_play(t_beatloom *x, int k, t_drumline &line, const int *ips, int m, t_sample *amp,
                          t_sample *inc)
{
    if (!line.active || x->slot_muted[k]) {
        std::fill_n(inc, m, beatloom_rest(x, k));
        return;
    }
    const int count = line.attack_count;
    int index = line.play_index;
    long long want = index < count ? to_int(line.attacks[index].trigger) : no_trigger;
    float held = x->held_increments[k];
    float rest = beatloom_rest(x, k);
    for (int i = 0; i < m; ++i) {
        if (ips[i] != want) {
            inc[i] = rest;
            continue;
        }
        const t_attack &a = line.attacks[index];
        held = a.increment * x->transpose_factors[k];
        amp[i] = a.amplitude * x->slot_gains[k];
        inc[i] = held;
        rest = x->click_increments ? 0.0f : held;
        ++index;
        want = index < count ? to_int(line.attacks[index].trigger) : no_trigger;
    }
    line.play_index = index;
    x->held_increments[k] = held;
}

static t_int *beatloom_perform(t_int *w)
{
    t_beatloom *x = reinterpret_cast<t_beatloom *>(w[1]);
    t_sample **outs = reinterpret_cast<t_sample **>(w + 3);
    const int slots = x->slot_count;
    const int n = static_cast<int>(w[x->outlet_count + 3]);
    t_int *next = w + x->outlet_count + 4;
    const size_t bytes = sizeof(t_sample) * static_cast<size_t>(n);

    t_sample *sync = outs[2 * slots];
    std::memset(sync, 0, bytes);
    for (int k = 0; k < slots; ++k)
        std::memset(outs[2 * k], 0, bytes);
    if (x->muted || x->empty) {
        for (int k = 0; k < slots; ++k)
            std::fill_n(outs[2 * k + 1], n, beatloom_rest(x, k));
        return next;
    }

    float t = x->position;
    int d = x->current_pattern;
    const int recall = x->next_pattern;
    int seq = x->sequence_position;
    const float length = x->patterns[d].pattern_length;  // not read again within the block
    int ips[chunk];
    int j = 0;
    while (j < n) {
        if (t >= length) {
            t = t - length;
            if (!x->sequence_on) {
                d = recall;
            } else if (seq < x->sequence_length) {
                d = x->sequence[seq++];
            } else if (x->sequence_loop) {
                d = x->sequence[0];
                seq = 1;
            } else {
                x->muted = 1;  // a sequence played once has ended: the block stays silent from here
                break;
            }
            t_drumline *lines = x->patterns[d].drumlines;
            for (int k = 0; k < slots; ++k)
                lines[k].play_index = 0;
            sync[j] = !x->sequence_on ? 1.0f : d == 0 ? -1.0f : static_cast<float>(d);
        }
        // Samples up to the next pattern end (or the chunk's end), with their integer positions.
        int m = 0;
        do {
            ips[m++] = to_int(t);
            t = t + 1.0f;
        } while (j + m < n && m < chunk && !(t >= length));
        t_drumline *lines = x->patterns[d].drumlines;
        for (int k = 0; k < slots; ++k)
            beatloom_play(x, k, lines[k], ips, m, outs[2 * k] + j, outs[2 * k + 1] + j);
        j += m;
    }
    for (int k = 0; k < slots; ++k)
        std::fill(outs[2 * k + 1] + j, outs[2 * k + 1] + n, beatloom_rest(x, k));
    x->position = t;
    x->current_pattern = d;
    x->sequence_position = seq;
    return next;
}

static void beatloom_dsp(t_beatloom *x, t_signal **sp)
{
    if (x->empty)
        post("%s: no patterns are stored", class_name);
    if (sp[0]->s_sr != x->sr)
        x->sr = sp[0]->s_sr;  // stored patterns keep their lengths in samples
    t_int args[2 * max_slots + 4];
    args[0] = reinterpret_cast<t_int>(x);
    for (int i = 0; i <= x->outlet_count; ++i)
        args[i + 1] = reinterpret_cast<t_int>(sp[i]->s_vec);
    args[x->outlet_count + 2] = static_cast<t_int>(sp[0]->s_n);
    dsp_addv(beatloom_perform, x->outlet_count + 3, args);
}

// Clears pattern p's drum lines in place: inactive, no attacks, attack lists of zeros.
static void beatloom_clear(t_beatloom *x, int p)
{
    std::memset(x->patterns[p].drumlines, 0, sizeof(t_drumline) * static_cast<size_t>(x->slot_count));
}

// Slot `slot`'s line in pattern p, or null for a slot out of range.
static t_drumline *beatloom_line(t_beatloom *x, int p, int slot)
{
    return slot >= 0 && slot < x->slot_count ? &x->patterns[p].drumlines[slot] : nullptr;
}

// A pattern length in beats as store and readraw take it: not above 0 gives 4.
static float beatloom_beats(int p, float beats)
{
    if (beats > 0)
        return beats;
    post("illegal beats at pnum %d: %f", p, static_cast<double>(beats));
    return default_beats;
}

// After a reader went through one slot of a store, slotampsfull or readraw:
// the line takes the attacks stored; a slot out of range was read without
// storing and is reported, as are attacks beyond a line's capacity.
static void beatloom_take(t_drumline *line, int slot, const t_lineread &r)
{
    if (!line) {
        post("%s: %d is an illegal slot", class_name, slot);
        return;
    }
    line->active = 1;
    line->attack_count = r.count;
    if (r.dropped > 0)
        post("%s: slot %d holds at most %d attacks, %d dropped", class_name, slot, max_attacks, r.dropped);
}

static void beatloom_mute(t_beatloom *x, t_floatarg f) { x->muted = to_flag(f); }

static void beatloom_show(t_beatloom *x, t_floatarg f)
{
    const int p = to_int(f);
    if (!pattern_number(p)) {
        error("illegal pattern number: %d", p);
        return;
    }
    if (!x->stored[p]) {
        error("%d is not currently stored", p);
        return;
    }
    post("showing pattern %d", p);
    for (int k = 0; k < x->slot_count; ++k) {
        const t_drumline &line = x->patterns[p].drumlines[k];
        if (!line.active)
            continue;
        post("*** drum line for slot %d ***", k);
        post("there are %d attacks", line.attack_count);
        for (int a = 0; a < line.attack_count; ++a)
            post("amp: %f, transp: %f, trigger: %f", static_cast<double>(line.attacks[a].amplitude),
                 static_cast<double>(line.attacks[a].increment), static_cast<double>(line.attacks[a].trigger));
    }
}

static void beatloom_tempo(t_beatloom *x, t_floatarg t)
{
    if (!(t > 0)) {
        error("tempo must be greater than zero, but was %f", static_cast<double>(t));
        return;
    }
    const float u = x->tempo_bpm / t;
    x->tempo_bpm = t;
    x->position = x->position * u;
    const float beat = x->sr * (60.0f / t);
    for (int p = 0; p < pattern_capacity; ++p) {
        if (!x->stored[p])
            continue;
        t_pattern &pattern = x->patterns[p];
        pattern.pattern_length = pattern.pattern_beats * beat;
        for (int k = 0; k < x->slot_count; ++k) {
            t_drumline &line = pattern.drumlines[k];
            if (!line.active)
                continue;
            for (int a = 0; a < line.attack_count; ++a)
                line.attacks[a].trigger = line.attacks[a].trigger * u;
        }
    }
    x->tempo_factor = 60.0f / t;
}

static void beatloom_store(t_beatloom *x, t_symbol *, int argc, t_atom *argv)
{
    const int p = to_int(atom_getfloatarg(0, argc, argv));
    if (!pattern_number(p)) {
        error("invalid pattern number: %d", p);
        return;
    }
    t_pattern &pattern = x->patterns[p];
    beatloom_clear(x, p);
    pattern.pattern_beats = beatloom_beats(p, atom_getfloatarg(1, argc, argv));
    float f = 60.0f / x->tempo_bpm;
    if (!(x->tempo_bpm > 0)) {
        error("zero tempo in store msg");
        f = 1.0f;
    }
    pattern.pattern_length = (pattern.pattern_beats * f) * x->sr;
    const float beat = x->sr * f;
    int i = 2;
    while (i < argc) {
        const int slot = to_int(atom_getfloatarg(i, argc, argv));
        t_drumline *line = beatloom_line(x, p, slot);
        const t_lineread r =
            notation_groups(argc, argv, i + 1, pattern.pattern_beats, beat, true, line ? line->attacks : nullptr);
        beatloom_take(line, slot, r);
        i = r.next;
    }
    x->tempo_factor = f;
    x->empty = 0;
    x->current_pattern = x->next_pattern = p;
    x->stored[p] = 1;
}

// The checks of recall and arm (arm's texts name the class); true when
// pattern p can be played.
static bool beatloom_playable(const t_beatloom *x, int p, bool named)
{
    if (p < 0) {
        error("requested index is less than zero");
        return false;
    }
    if (p > last_pattern) {
        if (named)
            error("%s: requested index is greater than the maximum of %d", class_name, last_pattern);
        else
            error("requested index is greater than the maximum of %d", last_pattern);
        return false;
    }
    if (!x->stored[p]) {
        if (named)
            error("%s: %d is not currently stored", class_name, p);
        else
            error("%d is not currently stored", p);
        return false;
    }
    return true;
}

static void beatloom_recall(t_beatloom *x, t_floatarg f)
{
    const int p = to_int(f);
    if (!beatloom_playable(x, p, false))
        return;
    x->next_pattern = p;
    x->muted = 0;
}

static void beatloom_transpose(t_beatloom *x, t_floatarg s, t_floatarg f)
{
    const int slot = to_int(s);
    if (slot < 0 || slot >= x->slot_count) {
        error("%s: transpose given illegal slot index: %d", class_name, slot);
        return;
    }
    if (f == 0) {
        error("illegal transpose factor %f", 0.0);
        return;
    }
    x->transpose_factors[slot] = f;
}

static void beatloom_gain(t_beatloom *x, t_floatarg s, t_floatarg g)
{
    const int slot = to_int(s);
    if (slot < 0 || slot >= x->slot_count) {
        error("illegal slot index: %d", slot);
        return;
    }
    x->slot_gains[slot] = g;
}

// The checks of printraw and listraw; true when pattern p can be dumped.
static bool beatloom_dumpable(const t_beatloom *x, int p)
{
    if (!pattern_number(p)) {
        error("illegal pattern number: %d", p);
        return false;
    }
    if (!x->stored[p]) {
        error("%d is not currently stored", p);
        return false;
    }
    if (x->tempo_factor == 0) {
        error("tempo factor is zero!");
        return false;
    }
    return true;
}

// Beats per sample, by which a dump turns triggers into beats.
static float beatloom_to_beats(const t_beatloom *x) { return 1.0f / (x->tempo_factor * x->sr); }

static void beatloom_printraw(t_beatloom *x, t_floatarg f)
{
    const int p = to_int(f);
    if (!beatloom_dumpable(x, p))
        return;
    const t_pattern &pattern = x->patterns[p];
    const float to_beats = beatloom_to_beats(x);
    post("readraw %d %f", p, static_cast<double>(pattern.pattern_beats));
    for (int k = 0; k < x->slot_count; ++k) {
        const t_drumline &line = pattern.drumlines[k];
        if (!line.active)
            continue;
        post("%d %d", k, line.attack_count);
        for (int a = 0; a < line.attack_count; ++a)
            post("%f %f %f", static_cast<double>(line.attacks[a].amplitude),
                 static_cast<double>(line.attacks[a].increment),
                 static_cast<double>(line.attacks[a].trigger * to_beats));
    }
}

static void beatloom_arm(t_beatloom *x, t_floatarg f)
{
    const int p = to_int(f);
    if (!beatloom_playable(x, p, true))
        return;
    x->current_pattern = x->next_pattern = p;
    x->muted = 1;
    x->position = 0;
    for (int k = 0; k < x->slot_count; ++k)
        x->patterns[p].drumlines[k].play_index = 0;
}

static void beatloom_readraw(t_beatloom *x, t_symbol *, int argc, t_atom *argv)
{
    const int p = to_int(atom_getfloatarg(0, argc, argv));
    if (!pattern_number(p)) {
        error("%s: illegal pattern number: %d", class_name, p);
        return;
    }
    if (x->stored[p]) {
        post("readraw: reloading pattern %d", p);
    } else {
        x->stored[p] = 1;
        beatloom_clear(x, p);
        post("readraw: loading pattern %d", p);
    }
    t_pattern &pattern = x->patterns[p];
    const float beat = x->tempo_factor * x->sr;
    pattern.pattern_beats = beatloom_beats(p, atom_getfloatarg(1, argc, argv));
    pattern.pattern_length = pattern.pattern_beats * beat;
    int i = 2;
    while (i < argc) {
        const int slot = to_int(atom_getfloatarg(i, argc, argv));
        const int count = to_int(atom_getfloatarg(i + 1, argc, argv));
        t_drumline *line = beatloom_line(x, p, slot);
        const t_lineread r = notation_triples(argc, argv, i + 2, count, beat, line ? line->attacks : nullptr);
        if (count < 0 || r.count + r.dropped < count)
            post("%s: readraw: slot %d announces %d attacks, the message holds %d", class_name, slot, count,
                 r.count + r.dropped);
        beatloom_take(line, slot, r);
        if (line)
            line->play_index = 0;
        i = r.next;
    }
    x->empty = 0;
    x->current_pattern = x->next_pattern = p;
}

static void beatloom_listraw(t_beatloom *x, t_symbol *, int argc, t_atom *argv)
{
    const int p = argc > 0 ? to_int(atom_getfloatarg(0, argc, argv)) : x->current_pattern;
    if (!beatloom_dumpable(x, p))
        return;
    const t_pattern &pattern = x->patterns[p];
    const float to_beats = beatloom_to_beats(x);
    t_atom *a = x->list_atoms;
    SETSYMBOL(&a[0], readraw_symbol);
    int n = 1;
    const auto put = [&](t_float v) {
        t_atom *at = &a[n++];  // SETFLOAT names its atom twice
        SETFLOAT(at, v);
    };
    put(static_cast<t_float>(p));
    put(pattern.pattern_beats);
    for (int k = 0; k < x->slot_count; ++k) {
        const t_drumline &line = pattern.drumlines[k];
        if (!line.active)
            continue;
        put(static_cast<t_float>(k));
        put(static_cast<t_float>(line.attack_count));
        for (int m = 0; m < line.attack_count; ++m) {
            put(line.attacks[m].amplitude);
            put(line.attacks[m].increment);
            put(line.attacks[m].trigger * to_beats);
        }
    }
    outlet_list(x->list_outlet, &s_list, n, a);
}

// playsequence (loop 0) and loopsequence (loop 1).
static void beatloom_sequence(t_beatloom *x, int argc, t_atom *argv, short loop)
{
    if (argc < 1) {
        error("%s: zero length sequence", class_name);
        return;
    }
    if (argc > sequence_capacity) {
        error("%s: a sequence holds at most %d patterns, not %d", class_name, sequence_capacity, argc);
        return;
    }
    for (int i = 0; i < argc; ++i) {
        const int p = to_int(atom_getfloatarg(i, argc, argv));
        if (!pattern_number(p) || !x->stored[p]) {
            error("%d is not currently stored", p);
            return;
        }
    }
    for (int i = 0; i < argc; ++i)
        x->sequence[i] = to_int(atom_getfloatarg(i, argc, argv));
    x->sequence_length = argc;
    x->sequence_position = 0;
    x->sequence_on = 1;
    x->sequence_loop = loop;
    x->muted = 0;
    const int first = x->sequence[0];
    if (!x->instant) {
        x->next_pattern = first;
    } else {
        x->current_pattern = first;
        x->position = x->patterns[first].pattern_length;  // the current pattern ends at the next sample
    }
}

static void beatloom_playsequence(t_beatloom *x, t_symbol *, int argc, t_atom *argv)
{
    beatloom_sequence(x, argc, argv, 0);
}

// Pattern p and the slot (arguments 0 and 1) of slotamps and slotampsfull,
// checked: the line they name, or null after a text.
static t_drumline *beatloom_target(t_beatloom *x, int argc, t_atom *argv, int *p)
{
    *p = to_int(atom_getfloatarg(0, argc, argv));
    const int slot = to_int(atom_getfloatarg(1, argc, argv));
    if (!pattern_number(*p)) {
        error("%s: invalid pattern number: %d", class_name, *p);
        return nullptr;
    }
    if (!x->stored[*p]) {
        error("%s: no pattern found at location : %d", class_name, *p);
        return nullptr;
    }
    t_drumline *line = beatloom_line(x, *p, slot);
    if (!line)
        post("%s: %d is an illegal slot", class_name, slot);
    return line;
}

static void beatloom_slotamps(t_beatloom *x, t_symbol *, int argc, t_atom *argv)
{
    int p;
    t_drumline *line = beatloom_target(x, argc, argv, &p);
    if (!line)
        return;
    float f = 60.0f / x->tempo_bpm;
    if (!(x->tempo_bpm > 0)) {
        error("zero tempo found");
        f = 1.0f;
    }
    std::memset(x->scratch_attacks, 0, sizeof x->scratch_attacks);
    const t_lineread r = notation_grid(argc, argv, 3, atom_getfloatarg(2, argc, argv),
                                       x->patterns[p].pattern_beats, x->sr * f, x->scratch_attacks);
    std::memcpy(line->attacks, x->scratch_attacks, sizeof x->scratch_attacks);
    line->play_index = 0;
    beatloom_take(line, to_int(atom_getfloatarg(1, argc, argv)), r);
    x->current_pattern = x->next_pattern = p;
}

static void beatloom_slotampsfull(t_beatloom *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc > slotampsfull_limit) {
        post("%s: %d is too long an atk message", class_name, argc);
        return;
    }
    int p;
    t_drumline *line = beatloom_target(x, argc, argv, &p);
    if (!line)
        return;
    x->current_pattern = x->next_pattern = p;
    const t_lineread r = notation_groups(argc, argv, 2, x->patterns[p].pattern_beats,
                                         x->sr * (60.0f / x->tempo_bpm), false, line->attacks);
    beatloom_take(line, to_int(atom_getfloatarg(1, argc, argv)), r);
}

static void beatloom_slotincrs(t_beatloom *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc >= slotincrs_limit) {
        post("%s: %d is too long a slotincrs message", class_name, argc);
        return;
    }
    const int slot = to_int(atom_getfloatarg(1, argc, argv));
    if (slot < 0 || slot >= x->slot_count) {
        post("%s: %d is an illegal slot", class_name, slot);
        return;
    }
    const int p = to_int(atom_getfloatarg(0, argc, argv));
    if (!pattern_number(p)) {
        error("%s: slotincrs sent invalid pattern number: %d", class_name, p);
        return;
    }
    t_drumline &line = x->patterns[p].drumlines[slot];
    if (argc != line.attack_count + 2)
        return;
    if (!x->stored[p]) {
        error("%s: slotincrs: no pattern found at location : %d", class_name, p);
        return;
    }
    for (int m = 0; m < line.attack_count; ++m)
        line.attacks[m].increment = atom_getfloatarg(m + 2, argc, argv);
    x->current_pattern = x->next_pattern = p;
}

static void beatloom_loopsequence(t_beatloom *x, t_symbol *, int argc, t_atom *argv)
{
    beatloom_sequence(x, argc, argv, 1);
}

static void beatloom_muteslot(t_beatloom *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc < 2) {
        post("muteslot: pattern number, slot number");
        return;
    }
    const int slot = to_int(atom_getfloatarg(0, argc, argv));
    if (slot < 0 || slot >= x->slot_count) {
        error("muteslot: illegal slot index: %d", slot);
        return;
    }
    x->slot_muted[slot] = to_flag(atom_getfloatarg(1, argc, argv));
}

static void beatloom_nosequence(t_beatloom *x)
{
    x->sequence_on = 0;
    x->sequence_loop = 0;
}

static void beatloom_copypattern(t_beatloom *x, t_floatarg s, t_floatarg d)
{
    const int src = to_int(s);
    const int dst = to_int(d);
    if (!pattern_number(src)) {
        error("illegal source pattern number: %d", src);
        return;
    }
    if (!pattern_number(dst)) {
        error("illegal dest pattern number: %d", dst);
        return;
    }
    if (src == dst) {
        error("source and dest patterns are the same");
        return;
    }
    if (!x->stored[src]) {
        error("%d is not currently stored", src);
        return;
    }
    beatloom_clear(x, dst);
    const t_pattern &from = x->patterns[src];
    t_pattern &to = x->patterns[dst];
    to.pattern_beats = from.pattern_beats;
    to.pattern_length = from.pattern_length;
    for (int k = 0; k < x->slot_count; ++k) {
        const t_drumline &a = from.drumlines[k];
        t_drumline &b = to.drumlines[k];
        b.active = a.active;
        if (!a.active)
            continue;
        b.attack_count = a.attack_count;
        std::memcpy(b.attacks, a.attacks, sizeof(t_attack) * static_cast<size_t>(a.attack_count));
    }
    x->stored[dst] = 1;
}

static void beatloom_clickincr(t_beatloom *x, t_floatarg f) { x->click_increments = to_flag(f); }

static void beatloom_instant_recall(t_beatloom *x, t_floatarg f) { x->instant = to_flag(f); }

static void beatloom_dsp_free(t_beatloom *x);

static void *beatloom_new(t_symbol *, int argc, t_atom *argv)
{
    float tempo = argc > 0 ? atom_getfloatarg(0, argc, argv) : default_tempo;
    int slots = argc > 1 ? to_int(atom_getfloatarg(1, argc, argv)) : default_slots;
    if (slots < 1)
        slots = 1;
    if (slots > max_slots) {
        error("%s: %d slots requested, the maximum is %d", class_name, slots, max_slots);
        return nullptr;
    }
    if (tempo > max_tempo || !(tempo > 0))
        tempo = fallback_tempo;

    t_beatloom *x = reinterpret_cast<t_beatloom *>(pd_new(beatloom_class));
    x->slot_count = slots;
    x->outlet_count = 2 * slots + 1;
    const size_t per_slot = static_cast<size_t>(slots);
    x->lines = static_cast<t_drumline *>(std::calloc(pattern_capacity * per_slot, sizeof(t_drumline)));
    x->transpose_factors = static_cast<float *>(std::calloc(per_slot, sizeof(float)));
    x->slot_gains = static_cast<float *>(std::calloc(per_slot, sizeof(float)));
    x->held_increments = static_cast<float *>(std::calloc(per_slot, sizeof(float)));
    x->slot_muted = static_cast<short *>(std::calloc(per_slot, sizeof(short)));
    x->list_atoms = static_cast<t_atom *>(std::calloc(static_cast<size_t>(dump_capacity(slots)), sizeof(t_atom)));
    if (!x->lines || !x->transpose_factors || !x->slot_gains || !x->held_increments || !x->slot_muted ||
        !x->list_atoms) {
        error("%s: no memory for %d slots", class_name, slots);
        pd_free(&x->x_obj.ob_pd);  // runs beatloom_dsp_free on what was allocated
        return nullptr;
    }
    for (int p = 0; p < pattern_capacity; ++p)
        x->patterns[p].drumlines = x->lines + static_cast<size_t>(p) * per_slot;
    std::fill_n(x->transpose_factors, slots, 1.0f);
    std::fill_n(x->slot_gains, slots, 1.0f);
    std::fill_n(x->held_increments, slots, 1.0f);
    x->sr = sys_getsr();
    x->tempo_bpm = tempo;
    x->tempo_factor = 60.0f / tempo;
    x->empty = 1;
    for (int i = 0; i < x->outlet_count; ++i)
        outlet_new(&x->x_obj, &s_signal);
    x->list_outlet = outlet_new(&x->x_obj, &s_list);
    return x;
}

static void beatloom_dsp_free(t_beatloom *x)
{
    std::free(x->lines);
    std::free(x->transpose_factors);
    std::free(x->slot_gains);
    std::free(x->held_increments);
    std::free(x->slot_muted);
    std::free(x->list_atoms);
    x->lines = nullptr;
    x->transpose_factors = x->slot_gains = x->held_increments = nullptr;
    x->slot_muted = nullptr;
    x->list_atoms = nullptr;
}

VANTOREL_SETUP beatloom_tilde_setup(void)
{
    beatloom_class = class_new(gensym(class_name), reinterpret_cast<t_newmethod>(beatloom_new),
                               reinterpret_cast<t_method>(beatloom_dsp_free), sizeof(t_beatloom), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(beatloom_class, t_beatloom, x_f);
    readraw_symbol = gensym("readraw");
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_show), gensym("show"), A_FLOAT, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_tempo), gensym("tempo"), A_FLOAT, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_store), gensym("store"), A_GIMME, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_recall), gensym("recall"), A_FLOAT, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_transpose), gensym("transpose"), A_FLOAT,
                    A_FLOAT, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_gain), gensym("gain"), A_FLOAT, A_FLOAT, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_printraw), gensym("printraw"), A_FLOAT, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_arm), gensym("arm"), A_FLOAT, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_readraw), gensym("readraw"), A_GIMME, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_listraw), gensym("listraw"), A_GIMME, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_playsequence), gensym("playsequence"),
                    A_GIMME, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_slotamps), gensym("slotamps"), A_GIMME, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_slotampsfull), gensym("slotampsfull"),
                    A_GIMME, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_slotincrs), gensym("slotincrs"), A_GIMME,
                    0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_loopsequence), gensym("loopsequence"),
                    A_GIMME, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_muteslot), gensym("muteslot"), A_GIMME, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_nosequence), gensym("nosequence"), A_NULL);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_copypattern), gensym("copypattern"),
                    A_FLOAT, A_FLOAT, 0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_clickincr), gensym("clickincr"), A_FLOAT,
                    0);
    class_addmethod(beatloom_class, reinterpret_cast<t_method>(beatloom_instant_recall), gensym("instant_recall"),
                    A_FLOAT, 0);
    banner(class_name);
}
