// bingain~: per-bin gain from a host array, for re-blocked spectral
// subpatches where one block is one frame. Bins 0 ... n/2 of the first input
// frame (DC to Nyquist of an n-point real spectrum) are multiplied by samples
// 0 ... n/2 of the array; the second input frame passes through beside them.
// Argument: the array's name, looked up again in every block. Inlets: the
// frame to scale, the frame to pass. Outlets: the scaled frame, the passed
// frame; both are 0 above bin n/2, and wholly 0 without an array of more
// than n/2 points.
#include "arrayref.h"
#include "host.h"

#include <cstring>

using namespace vantorel;

namespace {

// The array reference's reports.
constexpr arrayref_texts bingain_texts{nullptr, "bingain~: %s: no such array", "%s: bad template for bingain~"};

}  // namespace

static t_class *bingain_class;

struct t_bingain {
    t_object x_obj;
    t_float x_f;          // main signal inlet
    t_arrayref array;     // the gain array (one gain per bin); attached in every block
};

static t_int *bingain_perform(t_int *w)
{
    t_bingain *x = reinterpret_cast<t_bingain *>(w[1]);
    const t_sample *scale_in = reinterpret_cast<t_sample *>(w[2]);
    const t_sample *pass_in = reinterpret_cast<t_sample *>(w[3]);
    t_sample *scaled = reinterpret_cast<t_sample *>(w[4]);
    t_sample *passed = reinterpret_cast<t_sample *>(w[5]);
    const int n = static_cast<int>(w[6]);
    const int half = n / 2;

    int done = 0;  // samples of both outlets written from the inputs
    if (arrayref_attach(x, x->array, x->array.name, bingain_texts) && x->array.frames > half) {
        const t_word *gains = x->array.samples;
        const int count = half + 1;
        // Both inputs are read at k before either outlet is written there:
        // the host may hand an outlet the other inlet's vector. Groups of
        // eight are read in full first, which lets the compiler use vectors.
        int k = 0;
        for (; k + 8 <= count; k += 8) {
            const t_sample *a = scale_in + k;
            const t_sample *b = pass_in + k;
            const t_word *g = gains + k;
            const float s0 = a[0] * g[0].w_float, s1 = a[1] * g[1].w_float, s2 = a[2] * g[2].w_float,
                        s3 = a[3] * g[3].w_float, s4 = a[4] * g[4].w_float, s5 = a[5] * g[5].w_float,
                        s6 = a[6] * g[6].w_float, s7 = a[7] * g[7].w_float;
            const float p0 = b[0], p1 = b[1], p2 = b[2], p3 = b[3], p4 = b[4], p5 = b[5], p6 = b[6], p7 = b[7];
            t_sample *o = scaled + k;
            t_sample *q = passed + k;
            o[0] = s0;
            o[1] = s1;
            o[2] = s2;
            o[3] = s3;
            o[4] = s4;
            o[5] = s5;
            o[6] = s6;
            o[7] = s7;
            q[0] = p0;
            q[1] = p1;
            q[2] = p2;
            q[3] = p3;
            q[4] = p4;
            q[5] = p5;
            q[6] = p6;
            q[7] = p7;
        }
        for (; k < count; ++k) {
            const float a = scale_in[k];
            const float b = pass_in[k];
            scaled[k] = a * gains[k].w_float;
            passed[k] = b;
        }
        done = count;
    }
    if (done < n) {
        const size_t bytes = sizeof(t_sample) * static_cast<size_t>(n - done);
        std::memset(scaled + done, 0, bytes);
        std::memset(passed + done, 0, bytes);
    }
    return w + 7;
}

static void bingain_dsp(t_bingain *x, t_signal **sp)
{
    dsp_add(bingain_perform, 6, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec,
            static_cast<t_int>(sp[0]->s_n));
}

static void *bingain_new(t_symbol *, int argc, t_atom *argv)
{
    t_bingain *x = reinterpret_cast<t_bingain *>(pd_new(bingain_class));
    arrayref_init(x->array, atom_getsymbolarg(0, argc, argv));
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    outlet_new(&x->x_obj, &s_signal);
    arrayref_attach(x, x->array, x->array.name, bingain_texts);
    return x;
}

VANTOREL_SETUP bingain_tilde_setup(void)
{
    bingain_class = class_new(gensym("bingain~"), reinterpret_cast<t_newmethod>(bingain_new), nullptr,
                              sizeof(t_bingain), 0, A_GIMME, 0);
    CLASS_MAINSIGNALIN(bingain_class, t_bingain, x_f);
    class_addmethod(bingain_class, reinterpret_cast<t_method>(bingain_dsp), gensym("dsp"), A_CANT, 0);
    banner("bingain~");
}
