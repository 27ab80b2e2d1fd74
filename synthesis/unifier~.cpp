// unifier~: outputs, sample by sample, the input of the largest magnitude
// (or, after `inverse 1`, the smallest) and that input's number, 1 ... N. The
// comparisons are strict: among equal magnitudes the lowest number wins; in
// the largest mode an input of 0 never wins, in the smallest mode a magnitude
// of 1e8 or more never does. A sample that no input wins gives value 0 and
// number 0. Argument: N, the number of inputs (2 ... 256). Inlets: inputs
// 1 ... N. Outlets: the value, the number.
#include "host.h"
#include "inputcopy.h"
#include "multichannel.h"

#include <cmath>
#include <cstring>

using namespace vantorel;

static t_class *unifier_class;

constexpr int unifier_max_count = 256;     // inputs
constexpr float unifier_ceiling = 1e8f;    // the smallest mode's starting magnitude

struct t_unifier {
    t_object x_obj;
    t_float x_f;           // input 1 without a signal
    int count;             // N: inputs, 2 ... unifier_max_count
    short inverse;         // 1: the smallest magnitude wins
    t_inputcopy scratch;   // per block: the best magnitude, its value and its number, sample by sample
};

typedef float four_floats __attribute__((vector_size(16)));
typedef int four_ints __attribute__((vector_size(16)));

// One input over the block: where its magnitude beats the best so far
// (strictly larger, or with `smallest` strictly smaller), it becomes the best
// with its value and number. Four samples at a time (a NaN never beats).
static void unifier_take(const t_sample *in, float number, bool smallest, float *best, float *value, float *index,
                         int n)
{
    const four_ints no_sign = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    const four_floats numbers = four_floats{} + number;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        four_floats v, b, val, idx;
        std::memcpy(&v, in + i, sizeof v);
        std::memcpy(&b, best + i, sizeof b);
        std::memcpy(&val, value + i, sizeof val);
        std::memcpy(&idx, index + i, sizeof idx);
        const four_floats a = reinterpret_cast<four_floats>(reinterpret_cast<four_ints>(v) & no_sign);
        const four_ints wins = smallest ? a < b : b < a;
        b = reinterpret_cast<four_floats>((reinterpret_cast<four_ints>(a) & wins) |
                                          (reinterpret_cast<four_ints>(b) & ~wins));
        val = reinterpret_cast<four_floats>((reinterpret_cast<four_ints>(v) & wins) |
                                            (reinterpret_cast<four_ints>(val) & ~wins));
        idx = reinterpret_cast<four_floats>((reinterpret_cast<four_ints>(numbers) & wins) |
                                            (reinterpret_cast<four_ints>(idx) & ~wins));
        std::memcpy(best + i, &b, sizeof b);
        std::memcpy(value + i, &val, sizeof val);
        std::memcpy(index + i, &idx, sizeof idx);
    }
    for (; i < n; ++i) {
        const float a = std::fabs(in[i]);
        if (smallest ? a < best[i] : best[i] < a) {
            best[i] = a;
            value[i] = in[i];
            index[i] = number;
        }
    }
}

static t_int *unifier_perform(t_int *w)
{
    t_unifier *x = reinterpret_cast<t_unifier *>(w[1]);
    const int count = x->count;
    const int signals = count + 2;
    const int n = vector_block(w, signals);
    t_sample *value_out = vector_at(w, count);
    t_sample *index_out = vector_at(w, count + 1);
    if (!inputcopy_fits(x->scratch, n)) {
        std::memset(value_out, 0, sizeof(t_sample) * n);
        std::memset(index_out, 0, sizeof(t_sample) * n);
        return vector_past(w, signals);
    }
    float *best = inputcopy_at(x->scratch, 0);
    float *value = inputcopy_at(x->scratch, 1);
    float *index = inputcopy_at(x->scratch, 2);
    const bool smallest = x->inverse != 0;
    for (int i = 0; i < n; ++i) {
        best[i] = smallest ? unifier_ceiling : 0.0f;
        value[i] = 0.0f;
        index[i] = 0.0f;
    }
    // Input by input over the block, in the order the inputs come: the same
    // winners as sample by sample. The outlets, which may share the inlets'
    // memory, are written only after every input has been read.
    for (int j = 0; j < count; ++j)
        unifier_take(vector_at(w, j), static_cast<float>(j + 1), smallest, best, value, index, n);
    std::memcpy(value_out, value, sizeof(t_sample) * n);
    std::memcpy(index_out, index, sizeof(t_sample) * n);
    return vector_past(w, signals);
}

static void unifier_dsp(t_unifier *x, t_signal **sp)
{
    const int n = sp[0]->s_n;
    if (!inputcopy_reserve(x->scratch, n))
        pd_error(x, "unifier~: no memory for blocks of %d samples", n);
    add_vector_perform(unifier_perform, x, sp, x->count, 2);
}

static void unifier_inverse(t_unifier *x, t_floatarg f) { x->inverse = to_flag(f); }

static void *unifier_new(t_symbol *, int argc, t_atom *argv)
{
    const int count = to_int(atom_getfloatarg(0, argc, argv));
    if (count < 2 || count > unifier_max_count) {
        error("%s: there must be between 2 and 256 input vectors", "unifier~");
        return nullptr;
    }
    t_unifier *x = reinterpret_cast<t_unifier *>(pd_new(unifier_class));
    x->count = count;
    x->inverse = 0;
    inputcopy_init(x->scratch, 3);
    add_signal_inlets(&x->x_obj, count - 1);
    add_signal_outlets(&x->x_obj, 2);
    return x;
}

static void unifier_free(t_unifier *x) { inputcopy_release(x->scratch); }

VANTOREL_SETUP unifier_tilde_setup(void)
{
    unifier_class = class_new(gensym("unifier~"), constructor(unifier_new), method(unifier_free),
                              sizeof(t_unifier), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(unifier_class, t_unifier, x_f);
    class_addmethod(unifier_class, method(unifier_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(unifier_class, method(unifier_inverse), gensym("inverse"), A_FLOAT, 0);
    banner("unifier~");
}
