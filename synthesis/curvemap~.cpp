// curvemap~: a waveshaper. The input, clamped to [-1, 1], indexes a transfer
// function of 65536 points: a weighted sum of Chebyshev polynomials of the
// first kind, T_k(y) = cos(k acos y), rescaled to span exactly [-1, 1]. No
// arguments. Inlet: the signal to shape; `list` sets the weights (the first
// weighs T_0; only positive weights count), `mute`. Outlet: the shaped signal.
//
// Objects whose weights are equal share one function: a patch of many
// shapers on the default weights reads one table, which stays in the cache
// where one table per object would not.
#include "host.h"

#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace vantorel;

namespace {

constexpr int table_points = 65536;      // points of the transfer function
constexpr int max_coefficients = 256;    // weights a `list` can set; further floats are dropped
constexpr int default_coefficient_count = 4;
constexpr float default_coefficients[default_coefficient_count] = {0.0f, 0.33f, 0.33f, 0.33f};
constexpr double pi = 3.14159265358979323846;

// A transfer function and the weights it was built from, shared by every
// object whose weights are the same, bit for bit.
struct t_function {
    t_function *next;                 // the next function in use
    int users;                        // objects reading it
    int count;                        // weights it was built from
    float weights[max_coefficients];  // the first `count` are the list
    float points[table_points];       // the rescaled function
};

}  // namespace

static t_class *curvemap_class;
static t_function *curvemap_functions;  // every function in use

struct t_curvemap {
    t_object x_obj;
    t_float x_f;                          // input inlet without a signal
    int table_length;                     // points of the transfer function (table_points)
    const float *transfer_table;          // the function perform reads: table_length points
    t_function *function;                 // the shared function holding transfer_table
    int coefficient_count;                // weights stored, at most max_coefficients
    float coefficients[max_coefficients]; // weight k scales T_k
    short muted;                          // 1: zeros
};

// Shapes in[0 .. n) into out (which may be the same memory): each input,
// clamped to [-1, 1], reads point (int)((x + 1) * half_span), the sum and
// product in double precision; NaN gives 0.
static void curvemap_shape(const float *table, double half_span, const t_sample *in, t_sample *out, int n)
{
    int i = 0;
#ifdef __SSE2__
    // Four samples at a time, with the same clamp, sum, product and
    // truncation in vector registers; the reads stay one by one.
    const __m128 low = _mm_set1_ps(-1.0f);
    const __m128 high = _mm_set1_ps(1.0f);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d span = _mm_set1_pd(half_span);
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(in + i);
        const __m128 nan = _mm_cmpunord_ps(v, v);
        const __m128 clamped = _mm_max_ps(_mm_min_ps(v, high), low);  // NaN becomes 1, silenced below
        const __m128i first = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(clamped), one), span));
        const __m128i second =
            _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(clamped, clamped)), one), span));
        alignas(16) int point[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(point), _mm_unpacklo_epi64(first, second));
        const __m128 read = _mm_setr_ps(table[point[0]], table[point[1]], table[point[2]], table[point[3]]);
        _mm_storeu_ps(out + i, _mm_andnot_ps(nan, read));
    }
#endif
    for (; i < n; ++i) {
        const float v = in[i];
        if (std::isnan(v)) {  // no point of the function: silence
            out[i] = 0.0f;
            continue;
        }
        const float clamped = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
        out[i] = table[static_cast<int>((static_cast<double>(clamped) + 1.0) * half_span)];
    }
}

static t_int *curvemap_perform(t_int *w)
{
    t_curvemap *x = reinterpret_cast<t_curvemap *>(w[1]);
    const t_sample *in = reinterpret_cast<t_sample *>(w[2]);
    t_sample *out = reinterpret_cast<t_sample *>(w[3]);
    const int n = static_cast<int>(w[4]);

    if (x->muted)
        std::memset(out, 0, sizeof(t_sample) * n);
    else  // input -1 reads point 0, 1 the last point
        curvemap_shape(x->transfer_table, (x->table_length - 1) * 0.5, in, out, n);
    return w + 5;
}

static void curvemap_dsp(t_curvemap *x, t_signal **sp)
{
    dsp_add(curvemap_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

// Builds the function of f's weights into f's points; false when it is flat.
// Point i lies at y = 2 (i / L) - 1 (i / L in single precision, the rest in
// double, rounded to float) and sums a_k cos(k acos y) over the positive
// weights in order, each sum rounded to float: arccos once per point. Then
// the points are rescaled to [-1, 1].
static bool curvemap_build(t_function &f)
{
    float *s = f.points;
    const float r = 1.0f / static_cast<float>(table_points);
    for (int i = 0; i < table_points; ++i) {
        const float y = static_cast<float>(2.0 * static_cast<double>(static_cast<float>(i) * r) - 1.0);
        const double angle = i == 0 ? pi : std::acos(static_cast<double>(y));
        float point = 0.0f;
        for (int k = 0; k < f.count; ++k) {
            const float a = f.weights[k];
            if (a > 0.0f)
                point = static_cast<float>(point + a * std::cos(k * angle));
        }
        s[i] = point;
    }
    // The minimum starts at 1 and the maximum at -1: a function wholly above
    // 1 keeps the minimum 1, one wholly below -1 keeps the maximum -1.
    float lowest = 1.0f;
    float highest = -1.0f;
    for (int i = 0; i < table_points; ++i) {
        if (s[i] < lowest)
            lowest = s[i];
        if (s[i] > highest)
            highest = s[i];
    }
    if (highest - lowest == 0.0f)
        return false;
    const float scale = 1.0f / (highest - lowest);
    for (int i = 0; i < table_points; ++i)
        s[i] = 2.0f * ((s[i] - lowest) * scale) - 1.0f;
    return true;
}

// One object less reads f; the last one frees it.
static void curvemap_release(t_function *f)
{
    if (!f || --f->users > 0)
        return;
    for (t_function **at = &curvemap_functions; *at; at = &(*at)->next)
        if (*at == f) {
            *at = f->next;
            break;
        }
    free_block(f, 1);
}

// Makes the function of the stored weights the one in use: a function in use
// with the same weights, or a new build. A flat build posts and keeps the
// function in use; false when there is none afterwards (no memory at creation).
static bool curvemap_update(t_curvemap *x)
{
    const size_t bytes = sizeof(float) * static_cast<size_t>(x->coefficient_count);
    t_function *f = curvemap_functions;
    while (f && (f->count != x->coefficient_count || std::memcmp(f->weights, x->coefficients, bytes) != 0))
        f = f->next;
    if (!f) {
        f = alloc_zeroed<t_function>(1);
        if (!f) {
            error("curvemap~: no memory for a function of %d points", table_points);
            return x->function != nullptr;
        }
        f->count = x->coefficient_count;
        std::memcpy(f->weights, x->coefficients, bytes);
        if (!curvemap_build(*f)) {
            post("all zero function - watch out!");
            free_block(f, 1);
            return x->function != nullptr;
        }
        f->next = curvemap_functions;
        curvemap_functions = f;
    }
    ++f->users;
    curvemap_release(x->function);
    x->function = f;
    x->transfer_table = f->points;
    return true;
}

static void curvemap_mute(t_curvemap *x, t_floatarg f) { x->muted = to_flag(f); }

// The floats of the list, in order, become the weights (symbols are skipped);
// floats beyond max_coefficients are dropped.
static void curvemap_list(t_curvemap *x, t_symbol *, int argc, t_atom *argv)
{
    int count = 0;
    for (int i = 0; i < argc && count < max_coefficients; ++i)
        if (argv[i].a_type == A_FLOAT)
            x->coefficients[count++] = argv[i].a_w.w_float;
    x->coefficient_count = count;
    curvemap_update(x);
}

static void *curvemap_new(void)
{
    t_curvemap *x = reinterpret_cast<t_curvemap *>(pd_new(curvemap_class));
    x->table_length = table_points;
    x->coefficient_count = default_coefficient_count;
    std::memcpy(x->coefficients, default_coefficients, sizeof default_coefficients);
    if (!curvemap_update(x)) {
        pd_free(&x->x_obj.ob_pd);  // runs curvemap_free
        return nullptr;
    }
    outlet_new(&x->x_obj, &s_signal);
    return x;
}

static void curvemap_free(t_curvemap *x) { curvemap_release(x->function); }

VANTOREL_SETUP curvemap_tilde_setup(void)
{
    curvemap_class = class_new(gensym("curvemap~"), constructor(curvemap_new), method(curvemap_free),
                               sizeof(t_curvemap), 0, A_NULL);
    CLASS_MAINSIGNALIN(curvemap_class, t_curvemap, x_f);
    class_addmethod(curvemap_class, method(curvemap_dsp), gensym("dsp"), A_CANT, 0);
    class_addmethod(curvemap_class, method(curvemap_mute), gensym("mute"), A_FLOAT, 0);
    class_addmethod(curvemap_class, method(curvemap_list), gensym("list"), A_GIMME, 0);
    banner("curvemap~");
}
