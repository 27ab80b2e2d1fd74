#include "obank.h"

#include "convert.h"
#include "rdft.h"
#include "simd.h"
#include "windows.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vantorel {

namespace {

static_assert(sizeof(float) == sizeof(int), "one block holds both kinds of array");

// The smallest count c >= 1 whose running float sum of c bin spacings reaches
// f, counted no further than `limit` (the sum stalls long before 2^31, and
// NaN is never reached).
int count_spacings(float fundamental, float f, int limit)
{
    float sum = 0.0f;
    int c = 0;
    do {
        ++c;
        sum += fundamental;
    } while (!(sum >= f) && c < limit);
    return c;
}

// hi_bin for an upper limit f (Hz); a limit below one bin spacing means 15000 Hz.
int top_bin(const t_obank *bank, float f)
{
    if (!(f >= bank->fundamental))
        f = obank_default_top;
    if (f <= 0.0f)
        return 1;
    const int hi = count_spacings(bank->fundamental, f, bank->N2) + 1;
    return hi > bank->N2 ? bank->N2 : hi;
}

int bottom_bin(const t_obank *bank, float f)
{
    if (!(f > 0.0f))
        return 0;
    return count_spacings(bank->fundamental, f, bank->N2);
}

// A table position brought back into [0, L): one floor step, then the edge
// (a tiny negative position plus L rounds to L) and non-finite positions to 0.
inline float wrap_position(float x, float L)
{
    x -= std::floor(x / L) * L;
    return x >= 0.0f && x < L ? x : 0.0f;
}

// One oscillator's hop: amplitude and increment (table points per sample)
// at its start, their steps per sample, and the table position.
struct Oscillator {
    int bin;
    float a, f, x, a_step, f_step;
};

// The table read at x and the position moved on by f, for any increment:
// per sample out[n] += table[(int)x] * a; x += f, wrapped; a += a_step; f += f_step.
void run_general(t_obank *bank, Oscillator o)
{
    const float L = static_cast<float>(obank_table_length);
    const float *table = bank->table;
    float *out = bank->output_buffer;
    for (int n = 0; n < bank->D; ++n) {
        out[n] += table[static_cast<int>(o.x)] * o.a;
        o.x += o.f;
        if (!(o.x >= 0.0f && o.x < L))
            o.x = wrap_position(o.x, L);
        o.a += o.a_step;
        o.f += o.f_step;
    }
    bank->osc_phase[o.bin] = o.x;
}

// Oscillators whose increments stay within half a table run side by side in
// vectors, so that their position chains overlap: the same single-precision
// steps as one at a time, and every output sample adds the products in bin
// order. A group holds sixteen; a short group is padded with silent lanes
// (amplitude 0 at table position 0, whose products are +0: adding +0 leaves
// every sum as it was, since a running sum that starts from the +0 of a
// cleared accumulator is never -0).
typedef float v4f __attribute__((vector_size(16)));
typedef int v4i __attribute__((vector_size(16)));

constexpr int group_width = 16;

// x + f brought back into [0, L) by one conditional turn each way. Negative
// first, so that a tiny negative position plus L, rounded up to L, comes
// back to 0: the general wrap's result, without a branch.
inline v4f step_positions(v4f x, v4f f, v4f L)
{
    const v4f zero = {0.0f, 0.0f, 0.0f, 0.0f};
    x += f;
    x += reinterpret_cast<v4f>(reinterpret_cast<v4i>(L) & (x < zero));
    x -= reinterpret_cast<v4f>(reinterpret_cast<v4i>(L) & (x >= L));
    return x;
}

// The plain kernel (SSE2, every x86-64 CPU): eight lanes in two 4-lane
// vectors, each sample's eight products added to the output one by one.
void run_eight(t_obank *bank, Oscillator *o)
{
    const float l = static_cast<float>(obank_table_length);
    const v4f L = {l, l, l, l};
    const float *table = bank->table;
    float *out = bank->output_buffer;
    auto lanes = [o](int from, float Oscillator::*field) {
        return v4f{o[from].*field, o[from + 1].*field, o[from + 2].*field, o[from + 3].*field};
    };
    v4f x0 = lanes(0, &Oscillator::x), f0 = lanes(0, &Oscillator::f), a0 = lanes(0, &Oscillator::a);
    v4f x1 = lanes(4, &Oscillator::x), f1 = lanes(4, &Oscillator::f), a1 = lanes(4, &Oscillator::a);
    const v4f fs0 = lanes(0, &Oscillator::f_step), as0 = lanes(0, &Oscillator::a_step);
    const v4f fs1 = lanes(4, &Oscillator::f_step), as1 = lanes(4, &Oscillator::a_step);
    for (int n = 0; n < bank->D; ++n) {
        const v4i i0 = __builtin_convertvector(x0, v4i);  // truncation: x is in [0, L)
        const v4i i1 = __builtin_convertvector(x1, v4i);
        const v4f t0 = {table[i0[0]], table[i0[1]], table[i0[2]], table[i0[3]]};
        const v4f t1 = {table[i1[0]], table[i1[1]], table[i1[2]], table[i1[3]]};
        const v4f p0 = t0 * a0, p1 = t1 * a1;
        float sum = out[n];
        sum += p0[0], sum += p0[1], sum += p0[2], sum += p0[3];
        sum += p1[0], sum += p1[1], sum += p1[2], sum += p1[3];
        out[n] = sum;
        x0 = step_positions(x0, f0, L);
        x1 = step_positions(x1, f1, L);
        a0 += as0, a1 += as1;
        f0 += fs0, f1 += fs1;
    }
    for (int i = 0; i < 4; ++i) {
        o[i].x = x0[i];
        o[i + 4].x = x1[i];
    }
}

// The wide kernel (AVX2, chosen at run time): sixteen lanes in two 8-lane
// vectors. The products of eight samples are kept as a tile of sixteen
// vectors (one per sample and half), transposed in registers into one vector
// of eight samples per bin, and added to the output's eight samples bin after
// bin: for each sample the same additions in the same order as the plain
// kernel. No fused multiply-add (the target adds AVX2 only).
__attribute__((target("avx2"))) inline __m256 step_positions_wide(__m256 x, __m256 f, __m256 L)
{
    x = _mm256_add_ps(x, f);
    x = _mm256_add_ps(x, _mm256_and_ps(L, _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ)));
    return _mm256_sub_ps(x, _mm256_and_ps(L, _mm256_cmp_ps(x, L, _CMP_GE_OQ)));
}

// Rows r[0 ... 7] (one sample each, eight bins) into columns (one bin each,
// eight samples), in place.
__attribute__((target("avx2"))) inline void transpose_eight(__m256 *r)
{
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xee);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xee);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xee);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xee);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20), r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20), r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31), r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31), r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

__attribute__((target("avx2"))) inline __m256 wide_lanes(const Oscillator *o, float Oscillator::*field)
{
    return _mm256_setr_ps(o[0].*field, o[1].*field, o[2].*field, o[3].*field, o[4].*field, o[5].*field,
                          o[6].*field, o[7].*field);
}

// The state of sixteen lanes in two halves.
struct Wide {
    __m256 x0, f0, a0, fs0, as0;
    __m256 x1, f1, a1, fs1, as1;

    // One sample's products of the first half (and of the second, with
    // both); positions, amplitudes and increments moved on.
    template <bool both>
    __attribute__((target("avx2"))) inline void products(const float *table, __m256 L, __m256 &p0, __m256 &p1)
    {
        // Truncation: x is in [0, L).
        p0 = _mm256_mul_ps(_mm256_i32gather_ps(table, _mm256_cvttps_epi32(x0), 4), a0);
        x0 = step_positions_wide(x0, f0, L);
        a0 = _mm256_add_ps(a0, as0);
        f0 = _mm256_add_ps(f0, fs0);
        if (both) {
            p1 = _mm256_mul_ps(_mm256_i32gather_ps(table, _mm256_cvttps_epi32(x1), 4), a1);
            x1 = step_positions_wide(x1, f1, L);
            a1 = _mm256_add_ps(a1, as1);
            f1 = _mm256_add_ps(f1, fs1);
        }
    }
};

// Sixteen lanes, or only the first eight (a group of eight or fewer).
template <bool both>
__attribute__((target("avx2"))) void run_wide(t_obank *bank, Oscillator *o)
{
    const __m256 L = _mm256_set1_ps(static_cast<float>(obank_table_length));
    const float *table = bank->table;
    float *out = bank->output_buffer;
    Wide w;
    w.x0 = wide_lanes(o, &Oscillator::x), w.f0 = wide_lanes(o, &Oscillator::f);
    w.a0 = wide_lanes(o, &Oscillator::a), w.fs0 = wide_lanes(o, &Oscillator::f_step);
    w.as0 = wide_lanes(o, &Oscillator::a_step);
    if (both) {
        w.x1 = wide_lanes(o + 8, &Oscillator::x), w.f1 = wide_lanes(o + 8, &Oscillator::f);
        w.a1 = wide_lanes(o + 8, &Oscillator::a), w.fs1 = wide_lanes(o + 8, &Oscillator::f_step);
        w.as1 = wide_lanes(o + 8, &Oscillator::a_step);
    }
    constexpr int width = both ? 16 : 8;
    const int D = bank->D;
    int n = 0;
    for (; n + 8 <= D; n += 8) {
        __m256 low[8], high[8];
        for (int s = 0; s < 8; ++s)
            w.products<both>(table, L, low[s], high[s]);
        transpose_eight(low);
        __m256 sum = _mm256_loadu_ps(out + n);
        for (int b = 0; b < 8; ++b)
            sum = _mm256_add_ps(sum, low[b]);
        if (both) {
            transpose_eight(high);
            for (int b = 0; b < 8; ++b)
                sum = _mm256_add_ps(sum, high[b]);
        }
        _mm256_storeu_ps(out + n, sum);
    }
    for (; n < D; ++n) {
        alignas(32) float p[16];
        __m256 p0, p1;
        w.products<both>(table, L, p0, p1);
        _mm256_store_ps(p, p0);
        if (both)
            _mm256_store_ps(p + 8, p1);
        float sum = out[n];
        for (int b = 0; b < width; ++b)
            sum += p[b];
        out[n] = sum;
    }
    alignas(32) float x[16];
    _mm256_store_ps(x, w.x0);
    if (both)
        _mm256_store_ps(x + 8, w.x1);
    for (int i = 0; i < width; ++i)
        o[i].x = x[i];
}

struct Oscillators {
    Oscillator o[group_width];
    int count = 0;
    simd kernel;

    void add(const Oscillator &next) { o[count++] = next; }

    void run(t_obank *bank)
    {
        if (count == 0)
            return;
        for (int i = count; i < group_width; ++i)
            o[i] = {-1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        if (kernel == simd::wide && count > 8) {
            run_wide<true>(bank, o);
        } else if (kernel == simd::wide) {
            run_wide<false>(bank, o);
        } else {
            run_eight(bank, o);
            if (count > 8)
                run_eight(bank, o + 8);
        }
        for (int i = 0; i < count; ++i)
            bank->osc_phase[o[i].bin] = o[i].x;
        count = 0;
    }
};

void release(t_obank *bank)
{
    std::free(bank->block);
    std::memset(bank, 0, sizeof *bank);
}

}  // namespace

t_obank *pvkit_obank_new() { return static_cast<t_obank *>(std::calloc(1, sizeof(t_obank))); }

bool pvkit_obank_initialize(t_obank *bank, float lo_freq, float hi_freq, int overlap, int R, int D, int N)
{
    (void)overlap;
    release(bank);
    if (N < 2 || D < 1 || D > N || R < 1)
        return false;
    const size_t n = static_cast<size_t>(N);
    const size_t n2 = n / 2;
    const size_t L = obank_table_length;
    // Three windows, input, buffer, frame, output, lastphase, three oscillator
    // states, table, twiddles and bit-reversal table, in that order.
    const size_t words = 3 * n + n + n + (n + 2) + n + (n2 + 1) + 3 * (n + 1) + L + 2 * n + 2 * n;
    if (words > SIZE_MAX / sizeof(float))
        return false;
    float *p = static_cast<float *>(std::calloc(words, sizeof(float)));
    if (!p)
        return false;
    bank->block = p;
    bank->analysis_window = p, p += n;
    bank->synthesis_window = p, p += n;
    bank->plain_window = p, p += n;
    bank->input_buffer = p, p += n;
    bank->buffer = p, p += n;
    bank->bank_frame = p, p += n + 2;
    bank->output_buffer = p, p += n;
    bank->lastphase = p, p += n2 + 1;
    bank->last_amp = p, p += n + 1;
    bank->last_freq = p, p += n + 1;
    bank->osc_phase = p, p += n + 1;
    bank->table = p, p += L;
    bank->twiddles = p, p += 2 * n;
    bank->bitrev = reinterpret_cast<int *>(p);

    bank->R = R;
    bank->N = N;
    bank->N2 = N / 2;
    bank->Nw = N;
    bank->D = D;
    bank->lo_freq = lo_freq;
    bank->hi_freq = hi_freq;
    bank->input_count = -N;
    bank->table_length = obank_table_length;
    bank->synth_threshold = 1e-6f;
    bank->hz_to_increment = static_cast<float>(8192.0 / static_cast<float>(R));
    bank->mult = 1.0f / static_cast<float>(N);

    init_rdft(N, bank->bitrev, bank->twiddles);
    // A Hann window of length N, not square-rooted.
    makehanning(bank->plain_window, bank->analysis_window, bank->synthesis_window, bank->Nw, N, D, 0);

    bank->fundamental = static_cast<float>(R) / static_cast<float>(N);
    bank->factor_in = static_cast<float>(static_cast<float>(R) * 0.15915494309137826 / static_cast<float>(D));
    bank->inverse_hop = static_cast<float>(1.0 / D);

    if (!(bank->hi_freq >= bank->fundamental))
        bank->hi_freq = obank_default_top;
    bank->hi_bin = top_bin(bank, bank->hi_freq);
    bank->lo_bin = bottom_bin(bank, lo_freq);

    const double step = 6.2831853072 / 8192;
    bank->table[0] = static_cast<float>(N);
    for (int i = 1; i < obank_table_length; ++i)
        bank->table[i] = static_cast<float>(std::cos(static_cast<float>(i) * step) * N);
    bank->pitch_increment = static_cast<float>(obank_table_length) / static_cast<float>(R);
    return true;
}

void pvkit_obank_release(t_obank *bank) { release(bank); }

void pvkit_shiftin(t_obank *bank, const float *in)
{
    const int keep = bank->Nw - bank->D;
    std::memmove(bank->input_buffer, bank->input_buffer + bank->D, sizeof(float) * static_cast<size_t>(keep));
    std::memcpy(bank->input_buffer + keep, in, sizeof(float) * static_cast<size_t>(bank->D));
}

void pvkit_obank_analyze(t_obank *bank)
{
    fold(bank->input_buffer, bank->analysis_window, bank->Nw, bank->buffer, bank->N, bank->input_count);
    rdft(bank->N, 1, bank->buffer, bank->bitrev, bank->twiddles);
    convert(bank->buffer, bank->bank_frame, bank->N2, bank->lastphase, bank->fundamental, bank->factor_in);
}

void pvkit_obank_synthesize(t_obank *bank) { pvkit_obank_synthesize_with(bank, simd_best()); }

void pvkit_obank_synthesize_with(t_obank *bank, simd kernel)
{
    const float L = static_cast<float>(obank_table_length);
    float *frame = bank->bank_frame;
    const float threshold = bank->synth_threshold;
    const float inverse_hop = bank->inverse_hop;
    Oscillators group;
    group.kernel = simd_usable(kernel);
    for (int k = bank->lo_bin; k < bank->hi_bin; ++k) {
        const float a_new = frame[2 * k];
        // Not above the threshold (NaN included) or not finite: silent, state kept.
        if (!(a_new > threshold) || !std::isfinite(a_new))
            continue;
        float f_new = frame[2 * k + 1] * bank->pitch_increment;  // table points per sample
        if (!std::isfinite(f_new))
            f_new = 0.0f;
        frame[2 * k + 1] = f_new;
        const float a = bank->last_amp[k];
        const float f = bank->last_freq[k];
        Oscillator o = {k, a, f, bank->osc_phase[k], (a_new - a) * inverse_hop, (f_new - f) * inverse_hop};
        bank->last_freq[k] = f_new;
        bank->last_amp[k] = a_new;
        // Increments within half a table on both ends of the ramp keep every
        // step within one turn; others take the general wrap, alone, after
        // the bins before them.
        if (std::fabs(f) < 0.5f * L && std::fabs(f_new) < 0.5f * L) {
            group.add(o);
            if (group.count == group_width)
                group.run(bank);
        } else {
            group.run(bank);
            run_general(bank, o);
        }
    }
    group.run(bank);
}

void pvkit_shiftout(t_obank *bank, float *out)
{
    const int D = bank->D;
    const int keep = bank->Nw - D;
    for (int i = 0; i < D; ++i)
        out[i] = bank->output_buffer[i] * bank->mult;
    std::memmove(bank->output_buffer, bank->output_buffer + D, sizeof(float) * static_cast<size_t>(keep));
    std::memset(bank->output_buffer + keep, 0, sizeof(float) * static_cast<size_t>(D));
    // Kept in [0, N): the rotation only matters modulo N, and a plain running
    // count would overflow after 2^31 samples.
    int r = static_cast<int>((static_cast<long long>(bank->input_count) + D) % bank->N);
    bank->input_count = r < 0 ? r + bank->N : r;
}

void pvkit_obank_topfreq(t_obank *bank, float f)
{
    if (bank->N < 2)
        return;
    bank->hi_bin = top_bin(bank, f);
}

void pvkit_obank_bottomfreq(t_obank *bank, float f)
{
    if (bank->N < 2)
        return;
    bank->lo_bin = bottom_bin(bank, f);
}

void pvkit_obank_destroy(t_obank *bank)
{
    if (!bank)
        return;
    std::free(bank->block);
    std::free(bank);
}

}  // namespace vantorel
