// blockhann~: multiplies every block by a periodic Hann window as long as the
// block (0 at the first sample, 1 at the middle, not 0 again at the last),
// the analysis window of a re-blocked spectral subpatch. Built at the DSP
// start for the block size and kept until the block size changes. No
// arguments. Inlet: the signal. Outlet: the windowed signal.
#include "host.h"

#include <cmath>

using namespace vantorel;

namespace {

constexpr long long max_length = 1LL << 24;  // samples: longer windows (length) are refused

}  // namespace

static t_class *blockhann_class;

struct t_blockhann {
    t_object x_obj;
    t_float x_f;     // main signal inlet
    float *window;   // `length` gains 0..1; null before the first DSP start
    int length;      // samples the window was built for; 0 before the first DSP start
    int bytes;       // bytes allocated for `window`
};

static t_int *blockhann_perform(t_int *w)
{
    t_blockhann *x = reinterpret_cast<t_blockhann *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    t_sample *out = reinterpret_cast<t_sample *>(w[3]);
    const int n = static_cast<int>(w[4]);
    const float *win = x->window;
    // Groups of eight read in full before they are written (the outlet may
    // be the inlet's vector): the compiler makes vector products of them.
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const t_sample *a = in + i;
        const float *b = win + i;
        const float v0 = a[0] * b[0], v1 = a[1] * b[1], v2 = a[2] * b[2], v3 = a[3] * b[3];
        const float v4 = a[4] * b[4], v5 = a[5] * b[5], v6 = a[6] * b[6], v7 = a[7] * b[7];
        t_sample *o = out + i;
        o[0] = v0;
        o[1] = v1;
        o[2] = v2;
        o[3] = v3;
        o[4] = v4;
        o[5] = v5;
        o[6] = v6;
        o[7] = v7;
    }
    for (; i < n; ++i)
        out[i] = in[i] * win[i];
    return w + 5;
}

// A window of n samples in place of the old one. Without the memory (or for
// a length beyond max_length) the old window and its length stay and false
// is returned.
static bool blockhann_build(t_blockhann *x, int n)
{
    const long long bytes = static_cast<long long>(n) * static_cast<long long>(sizeof(float));
    if (n > max_length) {
        error("blockhann~: no memory for a window of %d samples", n);
        return false;
    }
    void *memory = x->window ? resizebytes(x->window, static_cast<size_t>(x->bytes), static_cast<size_t>(bytes))
                             : getbytes(static_cast<size_t>(bytes));
    if (!memory) {
        error("blockhann~: no memory for a window of %d samples", n);
        return false;
    }
    x->window = static_cast<float *>(memory);
    x->bytes = static_cast<int>(bytes);
    x->length = n;
    // The step and the angle in single precision, the cosine in double.
    const float step = 6.2831855f / static_cast<float>(n);
    x->window[0] = 0.0f;
    for (int i = 1; i < n; ++i) {
        const float theta = static_cast<float>(i) * step;
        x->window[i] = static_cast<float>(std::cos(static_cast<double>(theta)) * -0.5 + 0.5);
    }
    return true;
}

static void blockhann_dsp(t_blockhann *x, t_signal **sp)
{
    const int n = sp[0]->s_n;
    if (n != x->length && !blockhann_build(x, n)) {
        // The host reuses signal buffers without clearing them.
        dsp_add_zero(sp[1]->s_vec, n);
        return;
    }
    dsp_add(blockhann_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, static_cast<t_int>(n));
}

static void *blockhann_new(void)
{
    t_blockhann *x = reinterpret_cast<t_blockhann *>(pd_new(blockhann_class));
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void blockhann_free(t_blockhann *x)
{
    if (x->window)
        freebytes(x->window, static_cast<size_t>(x->bytes));
}

VANTOREL_SETUP blockhann_tilde_setup(void)
{
    blockhann_class = class_new(gensym("blockhann~"), reinterpret_cast<t_newmethod>(blockhann_new),
                                reinterpret_cast<t_method>(blockhann_free), sizeof(t_blockhann), 0, A_NULL);
    CLASS_MAINSIGNALIN(blockhann_class, t_blockhann, x_f);
    class_addmethod(blockhann_class, reinterpret_cast<t_method>(blockhann_dsp), gensym("dsp"), A_CANT, 0);
    banner("blockhann~");
}
