#include "obank.h"

#include "convert.h"
#include "rdft.h"
#include "windows.h"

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

// Eight oscillators whose increments stay within half a table run side by
// side in two 4-lane vectors, so that their position chains overlap; the
// same single-precision steps as one at a time, and every output sample adds
// the products in bin order. A short group is padded with silent lanes
// (amplitude 0, adding +0).
typedef float v4f __attribute__((vector_size(16)));
typedef int v4i __attribute__((vector_size(16)));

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

struct Oscillators {
    static constexpr int width = 8;
    Oscillator o[width];
    int count = 0;

    void add(const Oscillator &next) { o[count++] = next; }

    void run(t_obank *bank)
    {
        if (count == 0)
            return;
        for (int i = count; i < width; ++i)
            o[i] = {-1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        const float l = static_cast<float>(obank_table_length);
        const v4f L = {l, l, l, l};
        const float *table = bank->table;
        float *out = bank->output_buffer;
        auto lanes = [this](int from, float Oscillator::*field) {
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
        for (int i = 0; i < count; ++i)
            bank->osc_phase[o[i].bin] = i < 4 ? x0[i] : x1[i - 4];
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

void pvkit_obank_synthesize(t_obank *bank)
{
    const float L = static_cast<float>(obank_table_length);
    float *frame = bank->bank_frame;
    const float threshold = bank->synth_threshold;
    const float inverse_hop = bank->inverse_hop;
    Oscillators group;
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
            if (group.count == Oscillators::width)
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
