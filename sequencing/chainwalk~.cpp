// chainwalk~: a first-order Markov event generator. Argument: the capacity of
// the chain (2 to 256 states, default 16). At every event it draws the next
// state from the current state's row of odds and outputs that state's value,
// held, with a ramp from 0 toward 1 over each event. Events come from its own
// clock (tempo in BPM and subdivisions of the beat) or, in manual mode, from
// bangs, at most one per block. It never seeds the C runtime's generator.
// Inlet: not read. Outlets: the value, the ramp. Messages: tempo, subdiv,
// set_length, values, event_odds (state, then its row), manual_override, bang.
#include "host.h"

#include <cstdlib>
#include <cstring>

using namespace vantorel;

namespace {

constexpr int max_capacity = 256;      // states a chain can hold
constexpr int default_capacity = 16;   // states when the argument is out of range
constexpr int default_length = 4;      // states of the default chain
constexpr float default_chain[default_length][default_length] = {
    {0.0f, 0.5f, 0.5f, 0.0f}, {0.25f, 0.5f, 0.0f, 0.25f}, {1.0f, 0.0f, 0.0f, 0.0f}, {0.33f, 0.33f, 0.34f, 0.0f}};
constexpr float default_values[default_length] = {300.0f, 400.0f, 500.0f, 600.0f};

}  // namespace

static t_class *chainwalk_class;

struct t_chainwalk {
    t_object x_obj;
    t_float x_f;          // main signal inlet (not read)
    int chain_length;     // states in use, 1 ... max_length
    int max_length;       // capacity of the chain, at most max_capacity
    float *odds_rows;     // max_length rows of max_length odds: row s, column t from state s to t
    int state;            // current state
    float *event_values;  // max_length values, one per state
    float current_value;  // value being output
    int event_counter;    // samples since the last event
    int event_samples;    // samples per event
    int subdivisions;     // events per beat
    float tempo_bpm;      // beats per minute
    float sr;             // sample rate (Hz)
    short manual_on;      // non-zero: events only on bangs
    short bang_pending;   // a bang waits for the next block
};

static float *chainwalk_row(const t_chainwalk *x, int s)
{
    return x->odds_rows + static_cast<size_t>(s) * static_cast<size_t>(x->max_length);
}

// Samples per event from the tempo, the subdivisions and the rate, in double;
// a tempo or a subdivision of 0 gives INT_MAX (no events), a negative result
// an event at every sample.
static void chainwalk_derive(t_chainwalk *x)
{
    x->event_samples = to_int(((60.0 / static_cast<double>(x->tempo_bpm)) * static_cast<double>(x->sr)) /
                              static_cast<double>(x->subdivisions));
}

// One event: the next state drawn from the current state's row.
static void chainwalk_walk(t_chainwalk *x)
{
    float r = static_cast<float>(std::rand() % 32768) * (1.0f / 32768.0f);
    const float *row = chainwalk_row(x, x->state);
    int next = 0;
    for (int i = 0; i < x->chain_length; ++i) {
        if (r < row[i]) {
            next = i;
            break;
        }
        r -= row[i];
    }
    x->state = next;
    x->current_value = x->event_values[next];
}

static t_int *chainwalk_perform(t_int *w)
{
    t_chainwalk *x = reinterpret_cast<t_chainwalk *>(w[1]);
    t_sample *value = reinterpret_cast<t_sample *>(w[3]);
    t_sample *ramp = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);

    if (x->manual_on) {
        if (x->bang_pending) {
            chainwalk_walk(x);
            x->bang_pending = 0;
        }
        for (int i = 0; i < n; ++i)
            value[i] = x->current_value;
        std::memset(ramp, 0, sizeof(t_sample) * static_cast<size_t>(n));
        return w + 6;
    }
    const float step = static_cast<float>(1.0 / static_cast<double>(x->event_samples));
    for (int i = 0; i < n; ++i) {
        // The counter stays below event_samples (at most INT_MAX) before this step.
        ++x->event_counter;
        if (x->event_counter < x->event_samples) {
            value[i] = x->current_value;
            ramp[i] = static_cast<float>(x->event_counter) * step;
        } else {
            chainwalk_walk(x);
            x->event_counter = 0;
            value[i] = x->current_value;
            ramp[i] = 0.0f;
        }
    }
    return w + 6;
}

static void chainwalk_dsp(t_chainwalk *x, t_signal **sp)
{
    if (sp[0]->s_sr != x->sr) {
        x->sr = sp[0]->s_sr;
        x->event_counter = 0;
        chainwalk_derive(x);
    }
    dsp_add(chainwalk_perform, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

static void chainwalk_subdiv(t_chainwalk *x, t_floatarg f)
{
    x->subdivisions = to_int(f);
    chainwalk_derive(x);
}

static void chainwalk_tempo(t_chainwalk *x, t_floatarg f)
{
    x->tempo_bpm = f;
    chainwalk_derive(x);
}

static void chainwalk_set_length(t_chainwalk *x, t_floatarg f)
{
    if (f < 1.0f || f > static_cast<float>(x->max_length) || f != f) {
        error("%d is an illegal length", to_int(f));
        return;
    }
    x->chain_length = to_int(f);
}

static void chainwalk_manual_override(t_chainwalk *x, t_floatarg f) { x->manual_on = to_flag(f); }

static void chainwalk_values(t_chainwalk *x, t_symbol *, int argc, t_atom *argv)
{
    if (argc != x->chain_length) {
        error("there must be %d values in this list", x->chain_length);
        return;
    }
    for (int i = 0; i < argc; ++i)
        x->event_values[i] = atom_getfloatarg(i, argc, argv);
}

static void chainwalk_event_odds(t_chainwalk *x, t_symbol *, int argc, t_atom *argv)
{
    const int length = x->chain_length;
    if (argc != length + 1) {
        error("there must be %d values in this list", length + 1);
        return;
    }
    const int s = to_int(atom_getfloatarg(0, argc, argv));
    if (s < 0 || s >= length) {
        error("attempt to set event outside range of 0 to %d", length - 1);
        return;
    }
    float *row = chainwalk_row(x, s);
    float sum = 0.0f;
    for (int i = 0; i < length; ++i) {
        row[i] = atom_getfloatarg(i + 1, argc, argv);
        sum += row[i];
    }
    if (sum == 0.0f) {
        error("zero sum for odds - this is a very bad thing");
        return;
    }
    if (sum != 1.0f) {
        const float scale = 1.0f / sum;
        for (int i = 0; i < length; ++i)
            row[i] *= scale;
    }
}

static void chainwalk_bang(t_chainwalk *x) { x->bang_pending = 1; }

static void *chainwalk_new(t_floatarg f)
{
    int capacity = to_int(f);
    if (capacity < 2 || capacity > max_capacity) {
        error("maximum event length limited to %d, set to %d here", max_capacity, default_capacity);
        capacity = default_capacity;
    }
    // The default chain needs four states.
    if (capacity < default_length)
        capacity = default_length;
    t_chainwalk *x = reinterpret_cast<t_chainwalk *>(pd_new(chainwalk_class));
    outlet_new(&x->x_obj, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    x->max_length = capacity;
    const size_t cells = static_cast<size_t>(capacity) * static_cast<size_t>(capacity);
    x->odds_rows = alloc_zeroed<float>(cells);
    x->event_values = alloc_zeroed<float>(static_cast<size_t>(capacity));
    if (!x->odds_rows || !x->event_values) {
        error("chainwalk~: no memory for %d states", capacity);
        pd_free(&x->x_obj.ob_pd);  // runs chainwalk_free
        return nullptr;
    }
    for (int s = 0; s < default_length; ++s) {
        std::memcpy(chainwalk_row(x, s), default_chain[s], sizeof default_chain[s]);
        x->event_values[s] = default_values[s];
    }
    x->chain_length = default_length;
    x->state = 0;
    x->current_value = default_values[0];
    x->event_counter = 0;
    x->tempo_bpm = 60.0f;
    x->subdivisions = 1;
    x->manual_on = 0;
    x->bang_pending = 0;
    x->sr = creation_rate();
    chainwalk_derive(x);
    return x;
}

static void chainwalk_free(t_chainwalk *x)
{
    const size_t cells = static_cast<size_t>(x->max_length) * static_cast<size_t>(x->max_length);
    free_block(x->odds_rows, cells);
    free_block(x->event_values, static_cast<size_t>(x->max_length));
}

VANTOREL_SETUP chainwalk_tilde_setup(void)
{
    chainwalk_class = class_new(gensym("chainwalk~"), constructor(chainwalk_new), method(chainwalk_free),
                                sizeof(t_chainwalk), 0, A_DEFFLOAT, 0);
    CLASS_MAINSIGNALIN(chainwalk_class, t_chainwalk, x_f);
    class_addmethod(chainwalk_class, method(chainwalk_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(chainwalk_class, method(chainwalk_subdiv), gensym("subdiv"), A_FLOAT, 0);
    class_addmethod(chainwalk_class, method(chainwalk_tempo), gensym("tempo"), A_FLOAT, 0);
    class_addmethod(chainwalk_class, method(chainwalk_set_length), gensym("set_length"), A_FLOAT, 0);
    class_addmethod(chainwalk_class, method(chainwalk_manual_override), gensym("manual_override"), A_FLOAT, 0);
    class_addmethod(chainwalk_class, method(chainwalk_values), gensym("values"), A_GIMME, 0);
    class_addmethod(chainwalk_class, method(chainwalk_event_odds), gensym("event_odds"), A_GIMME, 0);
    class_addbang(chainwalk_class, method(chainwalk_bang));
    banner("chainwalk~");
}
