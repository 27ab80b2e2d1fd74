// orbiter~: rotates N inputs around a ring of N outputs. The position signal
// (one turn from 0 to 1) times N is a whole number of outputs a and a
// fraction: input k sounds between outputs a + k and a + k + 1 (mod N), split
// by the equal-power law (cos on the first, sin on the second). Position 0
// (and exactly 1) sends input k to output k; a position outside 0 ... 1, or
// NaN, leaves every input on its own output at full gain. Argument: N, the
// number of inputs and of outputs (0 ... 4096; none or negative: 0, an object
// with the position inlet alone that does nothing). Inlets: inputs 0 ... N - 1,
// then the position. Outlets: outputs 0 ... N - 1.
#include "fades.h"
#include "host.h"
#include "inputcopy.h"
#include "multichannel.h"
#include "panlaw.h"

#include <cstring>

using namespace vantorel;

static t_class *orbiter_class;

// Inputs and outputs of one object: beyond this the object is refused.
constexpr int orbiter_max_count = 4096;
constexpr int chunk = 64;  // samples placed before their outputs are made

struct t_orbiter {
    t_object x_obj;
    t_float x_f;            // input 0 without a signal
    int count;              // N: inputs and outputs, 0 ... orbiter_max_count
    double quarter_turn;    // radians of the pair law
    t_inputcopy copies;     // the N inputs and the position (copy N), copied each block
};

// Input k adds (input k * cos) onto output a + k, then (input k * sin) onto
// output a + k + 1 (mod N), for k = 0 ... N - 1 in turn, onto outputs set to
// 0, each sum formed in double from the float output. Output a + k thus takes
// two terms: for k = 0 first its own cos term and then input N - 1's sin
// term; for every other k first input k - 1's sin term and then its own cos
// term. The output of input k's cos term: a + k (mod N).
static int output_of(int a, int k, int count) { return a + k < count ? a + k : a + k - count; }

static t_int *orbiter_perform(t_int *w)
{
    t_orbiter *x = reinterpret_cast<t_orbiter *>(w[1]);
    const int count = x->count;
    const int signals = 2 * count + 1;
    const int n = vector_block(w, signals);
    if (count == 0)
        return vector_past(w, signals);
    if (!inputcopy_fits(x->copies, n)) {
        for (int m = 0; m < count; ++m)
            std::memset(vector_at(w, count + 1 + m), 0, sizeof(t_sample) * n);
        return vector_past(w, signals);
    }
    // Every inlet is copied before any outlet is written: they may share memory.
    for (int k = 0; k <= count; ++k)
        inputcopy_fill(x->copies, k, vector_at(w, k), n);
    const t_sample *position = inputcopy_at(x->copies, count);
    const double ring = static_cast<double>(count);

    // In chunks: first the placement of every sample and its gains by the
    // pair law's fast path, then the outputs over each run of samples that
    // share the lower output a (a position signal moves a rarely), output by
    // output; last, every sample whose outputs are not provably the floats
    // the library's cos and sin give is made again with them.
    int lower[chunk];                // a (0 ... N - 1)
    double angle[chunk];             // radians beyond it
    double near[chunk], far[chunk];  // cos and sin of the angle
    unsigned char doubt[chunk];      // 1: sample made again with the library
    for (int start = 0; start < n; start += chunk) {
        const int m = n - start < chunk ? n - start : chunk;
        for (int j = 0; j < m; ++j) {
            const double p = static_cast<double>(position[start + j]) * ring;
            // Outside the ring (NaN included): every input on its own output, cos 0 = 1, sin 0 = 0.
            const t_outputplace place = p >= 0.0 && p <= ring ? output_place(p, x->quarter_turn) : t_outputplace{0, 0.0};
            lower[j] = place.lower < count ? place.lower : 0;  // p = N is output 0
            angle[j] = place.angle;
            doubt[j] = 0;
        }
        poly_pairs(angle, m, near, far);
        for (int run = 0; run < m;) {
            const int a = lower[run];
            int end = run + 1;
            while (end < m && lower[end] == a)
                ++end;
            for (int k = 0; k < count; ++k) {
                const t_sample *own = inputcopy_at(x->copies, k) + start + run;
                const t_sample *previous = inputcopy_at(x->copies, k == 0 ? count - 1 : k - 1) + start + run;
                t_sample *out = vector_at(w, count + 1 + output_of(a, k, count)) + start + run;
                if (k == 0)
                    two_terms(own, near + run, previous, far + run, end - run, out, doubt + run);
                else
                    two_terms(previous, far + run, own, near + run, end - run, out, doubt + run);
            }
            run = end;
        }
        for (int j = 0; j < m; ++j) {
            if (!doubt[j])
                continue;
            const t_gainpair<double> g = equal_power_pair(angle[j]);
            const int i = start + j;
            for (int k = 0; k < count; ++k) {
                const double own = inputcopy_at(x->copies, k)[i];
                const double previous = inputcopy_at(x->copies, k == 0 ? count - 1 : k - 1)[i];
                const double first = k == 0 ? own * g.from : previous * g.to;
                const double second = k == 0 ? previous * g.to : own * g.from;
                const float partial = static_cast<float>(0.0 + first);
                vector_at(w, count + 1 + output_of(lower[j], k, count))[i] =
                    static_cast<float>(static_cast<double>(partial) + second);
            }
        }
    }
    return vector_past(w, signals);
}

static void orbiter_dsp(t_orbiter *x, t_signal **sp)
{
    const int n = sp[0]->s_n;
    if (x->count > 0 && !inputcopy_reserve(x->copies, n))
        pd_error(x, "orbiter~: no memory for blocks of %d samples", n);
    add_vector_perform(orbiter_perform, x, sp, x->count + 1, x->count);
}

static void *orbiter_new(t_symbol *, int argc, t_atom *argv)
{
    const int asked = to_int(atom_getfloatarg(0, argc, argv));
    if (asked > orbiter_max_count) {
        error("orbiter~: %d channels exceed the limit of %d", asked, orbiter_max_count);
        return nullptr;
    }
    t_orbiter *x = reinterpret_cast<t_orbiter *>(pd_new(orbiter_class));
    x->count = asked > 0 ? asked : 0;
    add_signal_inlets(&x->x_obj, x->count);
    add_signal_outlets(&x->x_obj, x->count);
    inputcopy_init(x->copies, x->count + 1);
    x->quarter_turn = panner_quarter_turn;
    return x;
}

static void orbiter_free(t_orbiter *x) { inputcopy_release(x->copies); }

VANTOREL_SETUP orbiter_tilde_setup(void)
{
    orbiter_class = class_new(gensym("orbiter~"), constructor(orbiter_new), method(orbiter_free),
                              sizeof(t_orbiter), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(orbiter_class, t_orbiter, x_f);
    class_addmethod(orbiter_class, method(orbiter_dsp), gensym("dsp"), A_CANT, 0);
    banner("orbiter~");
}
