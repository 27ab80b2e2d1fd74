// mask~: a click-driven mask sequencer. It stores up to 1024 masks (lists of
// up to 256 values) at locations 0..1023, and at every click (non-zero sample)
// at its inlet writes the next value of the current mask at that sample, 0
// elsewhere: a train of clicks becomes a train of values. At a mask's end it
// starts the mask again, moves on to the next mask of a sequence, or (noloop,
// playonce) mutes. In index mode the click's value chooses the element (1 the
// first; out of range values wrap, negative ones counting back from the end).
// Arguments: the values of a first mask, stored at location 0 and played.
// Inlet: clicks. Outlet: the chosen values at the click samples.
#include "host.h"

#include <climits>
#include <cmath>
#include <cstring>

using namespace vantorel;

namespace {

constexpr int location_count = 1024;     // locations 0..1023
constexpr int mask_capacity = 256;       // values a location holds; a message stores at most 255
constexpr int sequence_capacity = 1024;  // entries of a sequence
constexpr int max_report_runs = 64;      // runs of missing-location reports the perform routine keeps per tick

// A location: its values, allocated when it is first stored.
struct t_mask {
    float *mask_values;  // mask_capacity values, or null while the location is absent
    int mask_length;     // values in use, 1..mask_capacity
};

// Consecutive reports of one missing location, for the report clock to post.
struct t_report_run {
    int location;
    int repeats;
};

// The element a click of value v chooses in index mode: v - 1 truncated,
// wrapped into 0..n-1 (negative values counting back from the end); NaN and
// infinities choose element 0.
inline int mask_index(t_sample v, int n)
{
    const double t = std::trunc(static_cast<double>(v - 1.0f));
    if (!std::isfinite(t))
        return 0;
    double r = std::fmod(t, static_cast<double>(n));
    if (r < 0)
        r += n;
    return to_int(r);
}

}  // namespace

static t_class *mask_class;

struct t_mask_tilde {
    t_object x_obj;
    t_float x_f;                              // main signal inlet: clicks
    short muted;                              // non-zero: zeros, nothing advances
    short gate_on;                            // 0: clicks advance the mask but the output stays 0
    short phaselock_on;                       // non-zero: selections by message keep mask_position
    short index_mode;                         // non-zero: the click value chooses the element
    int mask_position;                        // index of the next element of the current mask
    int current_mask;                         // location playing; -1 for none
    t_mask masks[location_count];             // the store
    int sequence[sequence_capacity];          // locations of the sequence
    int sequence_length;                      // entries in the sequence; 0: no sequence
    int sequence_position;                    // index of the next sequence entry
    int stored_locations[location_count];     // stored locations, in the order first stored
    int stored_count;                         // entries in stored_locations
    short noloop_on;                          // non-zero: the end of the mask mutes
    t_report_run reports[max_report_runs];    // missing locations the perform routine met this tick
    int report_count;                         // runs in `reports`
    t_clock *report_clock;                    // posts `reports` after the tick
};

static bool mask_stored(const t_mask_tilde *x, int location)
{
    for (int i = 0; i < x->stored_count; ++i)
        if (x->stored_locations[i] == location)
            return true;
    return false;
}

// From perform: a sequence entry that is not stored, reported after the tick
// with the same text a message gets (one line per occurrence; beyond
// max_report_runs runs of different locations in one tick the rest are dropped).
static void mask_report_later(t_mask_tilde *x, int location)
{
    t_report_run *last = x->report_count > 0 ? &x->reports[x->report_count - 1] : nullptr;
    if (last && last->location == location) {
        if (last->repeats < INT_MAX)
            ++last->repeats;
    } else if (x->report_count < max_report_runs) {
        x->reports[x->report_count++] = {location, 1};
    }
    clock_delay(x->report_clock, 0);
}

static void mask_post_reports(t_mask_tilde *x)
{
    for (int r = 0; r < x->report_count; ++r)
        for (int k = 0; k < x->reports[r].repeats; ++k)
            error("no pattern stored at location %d", x->reports[r].location);
    x->report_count = 0;
}

static t_int *mask_perform(t_int *w)
{
    t_mask_tilde *x = reinterpret_cast<t_mask_tilde *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    t_sample *out = reinterpret_cast<t_sample *>(w[3]);
    const int n = static_cast<int>(w[4]);
    if (x->muted || x->current_mask < 0) {
        std::memset(out, 0, sizeof(t_sample) * static_cast<size_t>(n));
        return w + 5;
    }
    int p = x->mask_position;
    int c = x->current_mask;
    int next_entry = x->sequence_position;
    const t_mask *m = &x->masks[c];
    // Each click is read before the output sample of its index is written
    // (the host may hand the outlet the inlet's memory): no copy is needed.
    for (int j = 0; j < n; ++j) {
        const t_sample v = in[j];
        if (v == 0.0f) {
            out[j] = 0.0f;
            continue;
        }
        const int length = m->mask_length;
        if (x->index_mode)
            p = mask_index(v, length);
        else if (p >= length)
            p %= length;  // the mask shrank under the position
        out[j] = x->gate_on ? m->mask_values[p] : 0.0f;
        if (++p < length)
            continue;
        p = 0;
        if (x->noloop_on) {
            x->muted = 1;
            std::memset(out + j + 1, 0, sizeof(t_sample) * static_cast<size_t>(n - j - 1));
            break;
        }
        if (x->sequence_length > 0) {
            if (next_entry >= x->sequence_length)
                next_entry = 0;
            const int location = x->sequence[next_entry];
            if (mask_stored(x, location)) {
                c = location;
                m = &x->masks[c];
            } else {
                mask_report_later(x, location);
            }
            if (++next_entry >= x->sequence_length)
                next_entry = 0;
        }
    }
    x->mask_position = p;
    x->current_mask = c;
    x->sequence_position = next_entry;
    return w + 5;
}

static void mask_dsp(t_mask_tilde *x, t_signal **sp)
{
    dsp_add(mask_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

// Makes a stored location current; the position restarts unless phaselock is on.
static void mask_select(t_mask_tilde *x, int location)
{
    if (!mask_stored(x, location)) {
        error("no pattern stored at location %d", location);
        return;
    }
    x->current_mask = location;
    if (!x->phaselock_on)
        x->mask_position = 0;
}

static void mask_mute(t_mask_tilde *x, t_floatarg f) { x->muted = to_flag(f); }

static void mask_phaselock(t_mask_tilde *x, t_floatarg f) { x->phaselock_on = to_flag(f); }

static void mask_gate(t_mask_tilde *x, t_floatarg f) { x->gate_on = to_flag(f); }

// Stores `count` values at a location, allocating it on its first store. False without memory.
static bool mask_store(t_mask_tilde *x, int location, int count, const t_atom *values)
{
    t_mask &mask = x->masks[location];
    if (!mask.mask_values) {
        mask.mask_values = alloc_zeroed<float>(mask_capacity);
        if (!mask.mask_values) {
            error("no memory for a mask at location %d", location);
            return false;
        }
        x->stored_locations[x->stored_count++] = location;
    }
    for (int i = 0; i < count; ++i)
        mask.mask_values[i] = atom_getfloatarg(i, count, values);
    mask.mask_length = count;
    return true;
}

// location, then the values (at most 255); a current mask plays its new values from the next click.
static void mask_addmask(t_mask_tilde *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc < 2) {
        error("must specify location and mask");
        return;
    }
    if (argc > mask_capacity) {
        error("mask is limited to length %d", mask_capacity);
        return;
    }
    const int location = to_int(atom_getfloatarg(0, argc, argv));
    if (location < 0 || location >= location_count) {
        error("illegal location");
        return;
    }
    mask_store(x, location, argc - 1, argv + 1);
}

static void mask_sequence(t_mask_tilde *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc > sequence_capacity) {
        error("%d exceeds possible length for a sequence", argc);
        return;
    }
    if (argc < 1) {
        error("you must sequence at least 1 mask");
        return;
    }
    for (int i = 0; i < argc; ++i)
        x->sequence[i] = to_int(atom_getfloatarg(i, argc, argv));
    if (x->sequence[0] < 0) {
        post("sequencing turned off");
        x->sequence_length = 0;
        return;
    }
    x->sequence_length = argc;
    x->sequence_position = 1;
    mask_select(x, x->sequence[0]);
}

// A running sequence continues from its position at the end of the recalled mask.
static void mask_recall(t_mask_tilde *x, t_floatarg f) { mask_select(x, to_int(f)); }

static void mask_showmask(t_mask_tilde *x, t_floatarg f)
{
    const int location = to_int(f);
    if (!mask_stored(x, location)) {
        error("no pattern stored at location %d", location);
        return;
    }
    const t_mask &mask = x->masks[location];
    post("pattern length is %d", mask.mask_length);
    for (int i = 0; i < mask.mask_length; ++i)
        post("%d: %f", i, static_cast<double>(mask.mask_values[i]));
}

static void mask_indexmode(t_mask_tilde *x, t_floatarg f) { x->index_mode = to_flag(f); }

// Plays a location once, then mutes; the flags are set even when the location is missing.
static void mask_playonce(t_mask_tilde *x, t_floatarg f)
{
    x->noloop_on = 1;
    x->muted = 0;
    mask_select(x, to_int(f));
}

static void mask_noloop(t_mask_tilde *x, t_floatarg f) { x->noloop_on = to_flag(f); }

static void mask_gozero(t_mask_tilde *x) { x->mask_position = 0; }

static void *mask_new(t_symbol *, int argc, t_atom *argv)
{
    t_mask_tilde *x = reinterpret_cast<t_mask_tilde *>(pd_new(mask_class));
    outlet_new(&x->x_obj, &s_signal);
    x->report_clock = clock_new(x, method(mask_post_reports));
    if (!x->report_clock) {
        error("no memory for the report clock");
        pd_free(&x->x_obj.ob_pd);  // runs mask_free
        return nullptr;
    }
    for (int i = 0; i < location_count; ++i)
        x->stored_locations[i] = -1;
    x->stored_count = 0;
    x->sequence_length = 0;
    x->sequence_position = 0;
    x->current_mask = -1;
    x->mask_position = 0;
    x->muted = 0;
    x->gate_on = 1;
    x->phaselock_on = 0;
    x->index_mode = 0;
    x->noloop_on = 0;
    // A longer creation list keeps its first mask_capacity values.
    if (argc > 0 && !mask_store(x, 0, argc < mask_capacity ? argc : mask_capacity, argv)) {
        pd_free(&x->x_obj.ob_pd);  // runs mask_free
        return nullptr;
    }
    if (argc > 0)
        x->current_mask = 0;
    return x;
}

static void mask_free(t_mask_tilde *x)
{
    for (int i = 0; i < location_count; ++i)
        free_block(x->masks[i].mask_values, mask_capacity);
    if (x->report_clock)
        clock_free(x->report_clock);
}

VANTOREL_SETUP mask_tilde_setup(void)
{
    mask_class = class_new(gensym("mask~"), constructor(mask_new), method(mask_free), sizeof(t_mask_tilde), 0,
                           A_GIMME, 0);
    CLASS_MAINSIGNALIN(mask_class, t_mask_tilde, x_f);
    class_addmethod(mask_class, method(mask_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(mask_class, method(mask_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(mask_class, method(mask_phaselock), gensym("phaselock"), A_FLOAT, 0);
    class_addmethod(mask_class, method(mask_gate), gensym("gate"), A_FLOAT, 0);
    class_addmethod(mask_class, method(mask_addmask), gensym("addmask"), A_GIMME, 0);
    class_addmethod(mask_class, method(mask_sequence), gensym("sequence"), A_GIMME, 0);
    class_addmethod(mask_class, method(mask_recall), gensym("recall"), A_FLOAT, 0);
    class_addmethod(mask_class, method(mask_showmask), gensym("showmask"), A_FLOAT, 0);
    class_addmethod(mask_class, method(mask_indexmode), gensym("indexmode"), A_FLOAT, 0);
    class_addmethod(mask_class, method(mask_playonce), gensym("playonce"), A_FLOAT, 0);
    class_addmethod(mask_class, method(mask_noloop), gensym("noloop"), A_FLOAT, 0);
    class_addmethod(mask_class, method(mask_gozero), gensym("gozero"), A_NULL);
    banner("mask~");
}
