// lofirec~: records its input into a private table sampled at a low rate of
// its own, plays it back once or in a loop at a variable speed, or dumps it at
// one value per sample. Arguments: the table rate (values per second; 128 when
// absent or 0 or below) and the duration (ms; 10 s when absent or 0 or
// below). Inlet: the signal to record, and the messages record, play, loop,
// dump, stop, speed, size, ksrate and info. Outlets: the value, and the
// position (table position over the table length). Reading is not
// interpolated.
#include "host.h"

#include <climits>
#include <cmath>
#include <cstring>

using namespace vantorel;

namespace {

constexpr float default_table_rate = 128.0f;  // values per second
constexpr float default_duration_s = 10.0f;
// The table's largest size (values): 256 MB of floats, so that its byte size
// stays an int and no message makes the host allocate gigabytes.
constexpr long long max_table_values = 1LL << 26;

// A playback phase made infinite by a huge speed, held at the table's end
// (or just before its start) so that the next sample ends or wraps the mode
// and the position outlet stays finite.
inline float finite_phase(float phase, float len)
{
    if (std::isfinite(phase))
        return phase;
    return phase < 0.0f ? -1.0f : len;
}

}  // namespace

static t_class *lofirec_class;

struct t_lofirec {
    t_object x_obj;
    t_float x_f;           // main signal inlet: the signal to record
    float table_rate;      // values per second
    float sr;              // sample rate (Hz)
    float step;            // table positions per output sample: table_rate / sr
    float phase;           // table position
    float duration;        // table duration (s)
    int last_written;      // highest table index the running recording wrote; -1
    int length;            // values in the table: duration * table_rate, truncated; may be 0
    float *table;          // max(length, 1) floats, at most max_table_values
    int capacity;          // floats allocated for `table`
    short recording;       // at most one of the four modes is on
    short playing;
    short dumping;
    short looping;
    float speed;           // playback speed factor, any sign
    int byte_size;         // duration * table_rate * 4, truncated (bytes)
};

// A new zeroed table for `duration` s at `rate` values per second. Refused,
// with the old table kept, when its size leaves the limit or its memory
// cannot be had; returns whether it was taken.
static bool lofirec_resize(t_lofirec *x, float duration, float rate)
{
    const float values = duration * rate;
    const int length = to_int(values);
    const int bytes = to_int(values * 4.0f);
    if (length > max_table_values || bytes >= INT_MAX) {
        pd_error(x, "lofirec~: no memory for a table of %g values", values);
        return false;
    }
    const int capacity = length > 1 ? length : 1;
    float *table = alloc_zeroed<float>(static_cast<size_t>(capacity));
    if (!table) {
        pd_error(x, "lofirec~: no memory for a table of %g values", values);
        return false;
    }
    free_block(x->table, static_cast<size_t>(x->capacity));
    x->table = table;
    x->capacity = capacity;
    x->length = length;
    x->byte_size = bytes;
    x->duration = duration;
    x->table_rate = rate;
    return true;
}

static void lofirec_modes_off(t_lofirec *x) { x->recording = x->playing = x->looping = x->dumping = 0; }

// Each mode runs its own loop over the block; a mode that ends inside the
// block leaves the rest of it to the idle loop (zeros on both outlets). The
// position is the phase after each sample's step over the table length.
static t_int *lofirec_perform(t_int *w)
{
    t_lofirec *x = reinterpret_cast<t_lofirec *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    t_sample *value = reinterpret_cast<t_sample *>(w[3]);
    t_sample *position = reinterpret_cast<t_sample *>(w[4]);
    const int n = static_cast<int>(w[5]);

    const int len = x->length;
    const float lf = static_cast<float>(len);
    // The smallest float at or above the length: for any float phase,
    // phase < end exactly when phase < len, also where len has no float.
    const float end = static_cast<double>(lf) < len ? std::nextafter(lf, HUGE_VALF) : lf;
    float *table = x->table;
    float phase = x->phase;
    const float step = x->step;
    const float inc = x->step * x->speed;
    if (len < 1)
        lofirec_modes_off(x);  // nothing to read or write
    int k = 0;

    if (x->recording) {
        for (; k < n; ++k) {
            const float v = in[k];
            // Positions at or beyond the table are tested before truncation.
            const int i = phase < end ? static_cast<int>(phase) : len;
            const float next = phase + step;
            if (i < len) {
                if (i > x->last_written) {
                    table[i] = v;
                    x->last_written = i;
                }
                // A phase too large for the step to move it would record for ever.
                if (next == phase)
                    x->recording = 0;
            } else {
                x->recording = 0;
            }
            phase = next;
            value[k] = v;
            position[k] = phase / lf;
            if (!x->recording) {
                ++k;
                break;
            }
        }
    } else if (x->playing) {
        for (; k < n; ++k) {
            const float p = phase;
            phase = finite_phase(phase + inc, lf);
            float out;
            if (!(p < end)) {
                out = table[len - 1];
                x->playing = 0;
            } else if (p <= -1.0f) {
                out = table[0];
                x->playing = 0;
            } else {
                out = table[static_cast<int>(p)];
            }
            value[k] = out;
            position[k] = phase / lf;
            if (!x->playing) {
                ++k;
                break;
            }
        }
    } else if (x->looping) {
        // Steps no longer than the table keep the phase finite without the test.
        const bool bounded = std::fabs(inc) <= lf;
        for (; k < n; ++k) {
            if (phase < end && phase > -1.0f) {
                value[k] = table[static_cast<int>(phase)];
                phase = bounded ? phase + inc : finite_phase(phase + inc, lf);
                position[k] = phase / lf;
            } else if (phase <= -1.0f) {
                value[k] = table[len - 1];
                phase = lf - 1.0f;
                position[k] = phase / lf;
            } else {
                value[k] = table[0];
                phase = 0.0f;
                position[k] = 0.0f;
            }
        }
    } else if (x->dumping) {
        for (; k < n; ++k) {
            const float p = phase;
            phase += 1.0f;
            if (!(p < end && phase != p)) {
                x->dumping = 0;
                break;  // this sample is the idle loop's
            }
            value[k] = table[static_cast<int>(p)];
            position[k] = phase / lf;
        }
    }
    for (; k < n; ++k)
        value[k] = position[k] = 0.0f;
    x->phase = phase;
    return w + 6;
}

static void lofirec_dsp(t_lofirec *x, t_signal **sp)
{
    const float sr = sp[0]->s_sr;
    if (sr > 0.0f && sr != x->sr) {
        x->sr = sr;
        x->step = x->table_rate / sr;
    }
    dsp_add(lofirec_perform, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

// Every mode message restarts the phase and the recording's last index.
static void lofirec_restart(t_lofirec *x)
{
    lofirec_modes_off(x);
    x->phase = 0.0f;
    x->last_written = -1;
}

static void lofirec_record(t_lofirec *x)
{
    lofirec_restart(x);
    x->recording = 1;
}

static void lofirec_play(t_lofirec *x)
{
    lofirec_restart(x);
    x->playing = 1;
}

static void lofirec_loop(t_lofirec *x)
{
    lofirec_restart(x);
    x->looping = 1;
}

static void lofirec_dump(t_lofirec *x)
{
    lofirec_restart(x);
    x->dumping = 1;
}

static void lofirec_stop(t_lofirec *x) { lofirec_restart(x); }

static void lofirec_speed(t_lofirec *x, t_floatarg f) { x->speed = f; }

static void lofirec_size(t_lofirec *x, t_floatarg ms)
{
    if (ms <= 1.0f)
        ms = 1.0f;
    lofirec_resize(x, ms * 0.001f, x->table_rate);
}

static void lofirec_ksrate(t_lofirec *x, t_floatarg rate)
{
    if (rate <= 1.0f)
        rate = 1.0f;
    if (lofirec_resize(x, x->duration, rate))
        x->step = rate / x->sr;
}

static void lofirec_info(t_lofirec *x)
{
    post("function length is %d samples", x->length);
    post("function sampling rate is %.2f", x->table_rate);
    post("function byte size is %d", x->byte_size);
    post("function duration is %.2f seconds", x->duration);
}

static void *lofirec_new(t_symbol *, int argc, t_atom *argv)
{
    t_lofirec *x = reinterpret_cast<t_lofirec *>(pd_new(lofirec_class));
    float rate = atom_getfloatarg(0, argc, argv);
    float duration = atom_getfloatarg(1, argc, argv) * 0.001f;
    if (!(rate > 0.0f))
        rate = default_table_rate;
    if (!(duration > 0.0f))
        duration = default_duration_s;
    x->sr = sys_getsr();
    if (x->sr == 0.0f) {
        error("zero sampling rate - set to 44100");
        x->sr = fallback_rate;
    }
    x->last_written = -1;
    x->speed = 1.0f;
    if (!lofirec_resize(x, duration, rate)) {
        pd_free(&x->x_obj.ob_pd);
        return nullptr;
    }
    x->step = rate / x->sr;
    outlet_new(&x->x_obj, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void lofirec_dsp_free(t_lofirec *x) { free_block(x->table, static_cast<size_t>(x->capacity)); }

VANTOREL_SETUP lofirec_tilde_setup(void)
{
    lofirec_class = class_new(gensym("lofirec~"), constructor(lofirec_new), method(lofirec_dsp_free),
                              sizeof(t_lofirec), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(lofirec_class, t_lofirec, x_f);
    class_addmethod(lofirec_class, method(lofirec_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(lofirec_class, method(lofirec_record), gensym("record"), A_NULL);
    class_addmethod(lofirec_class, method(lofirec_play), gensym("play"), A_NULL);
    class_addmethod(lofirec_class, method(lofirec_loop), gensym("loop"), A_NULL);
    class_addmethod(lofirec_class, method(lofirec_dump), gensym("dump"), A_NULL);
    class_addmethod(lofirec_class, method(lofirec_stop), gensym("stop"), A_NULL);
    class_addmethod(lofirec_class, method(lofirec_speed), gensym("speed"), A_FLOAT, 0);
    class_addmethod(lofirec_class, method(lofirec_size), gensym("size"), A_FLOAT, 0);
    class_addmethod(lofirec_class, method(lofirec_ksrate), gensym("ksrate"), A_FLOAT, 0);
    class_addmethod(lofirec_class, method(lofirec_info), gensym("info"), A_NULL);
    banner("lofirec~");
}
