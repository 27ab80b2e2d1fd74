#include "bindist.h"

#include "fades.h"
#include "saturate.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantorel {

namespace {

using Rules = t_bindist_rules;

void complain(const t_bindist &m, const char *fmt, ...)
{
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (m.rules && m.rules->complain)
        m.rules->complain(text);
}

bool slot_in_range(const t_bindist &m, int slot)
{
    if (slot >= 0 && slot < bindist_slots)
        return true;
    complain(m, "location must be between 0 and %d, but was %d", bindist_slots, slot);
    return false;
}

void copy_map(int *to, const int *from, int n)
{
    if (n > 0)
        std::memcpy(to, from, sizeof(int) * static_cast<size_t>(n));
}

// A stored rotation reduced to 0 ... N2-1 (its sign ignored, INT_MIN included).
int reduced(int rotation, int N2) { return static_cast<int>(std::llabs(static_cast<long long>(rotation)) % N2); }

// Draw without replacement from the pool 0 ... N2-1 kept in order: entry k is
// the r-th (0-based) bin still in the pool, r = rand() mod (N2 - k). The pool
// is a Fenwick tree of counts (draw_pool[i - 1] covers bins i - lowbit(i) ...
// i - 1), so each draw takes log2(N2) steps instead of moving the pool down.
void shuffle_draw(t_bindist &m)
{
    const int n = m.bin_count;
    int *tree = m.draw_pool;
    for (int i = 1; i <= n; ++i)
        tree[i - 1] = i & -i;
    int top = 1;
    while (top * 2 <= n)
        top *= 2;
    for (int k = 0; k < n; ++k) {
        int rest = std::rand() % (n - k);
        // Binary descent: at ends as the bin with exactly `rest` undrawn bins below it.
        int at = 0;
        for (int step = top; step > 0; step >>= 1) {
            const int next = at + step;
            if (next <= n && tree[next - 1] <= rest) {
                at = next;
                rest -= tree[next - 1];
            }
        }
        m.current_map[k] = at;
        for (int i = at + 1; i <= n; i += i & -i)
            --tree[i - 1];
    }
}

// current_map = identity, then for j = N2 down to 1 exchange entries rand() mod j and j - 1.
void shuffle_exchange(t_bindist &m)
{
    int *map = m.current_map;
    const int n = m.bin_count;
    for (int i = 0; i < n; ++i)
        map[i] = i;
    for (int j = n; j >= 1; --j) {
        const int r = std::rand() % j;
        const int t = map[r];
        map[r] = map[j - 1];
        map[j - 1] = t;
    }
}

struct Weights {
    float last;
    float current;
};

// prismoid~'s weights for g (1 plays the last distribution, 0 the current
// one): a fade from the current distribution to the last one at position g,
// the angle rounded to float and its sine and cosine in float.
Weights reversed_weights(const t_bindist &m, float g)
{
    const t_gainpair<float> w = m.powerfade ? equal_power_pair_single(quarter_angle(g)) : linear_pair(g);
    return {w.to, w.from};
}

// binsorter~'s weights for p (0 plays the last distribution, 1 the current
// one): a fade from the last to the current one, the angle and its cosine and
// sine in double, rounded to float.
Weights quarter_sine_weights(float p)
{
    const t_gainpair<float> w = to_single(equal_power_pair(p * quarter_turn));
    return {w.from, w.to};
}

Weights ramp_weights(const t_bindist &m, float p)
{
    if (m.rules->law == Rules::Law::reversed)
        return reversed_weights(m, 1.0f - p);
    return quarter_sine_weights(p);
}

// The manual law: the inlet clamped to 0 ... 1 (NaN as 0), then the law's weights.
Weights manual_weights(const t_bindist &m, float v)
{
    const float g = !(v > 0.0f) ? 0.0f : (v >= 1.0f ? 1.0f : v);
    if (m.rules->law == Rules::Law::reversed)
        return reversed_weights(m, g);
    return quarter_sine_weights(g);
}

// a + b for a, b in 0 ... N2-1, wrapped into the frame.
inline int wrapped(int a, int b, int N2)
{
    const int v = a + b;
    return v >= N2 ? v - N2 : v;
}

void plain_split(const t_bindist &m, const int *M, const float *source, float *const *dest, int stride)
{
    const int N2 = m.bin_count;
    const int ir = reduced(m.index_rotation, N2);
    const int br = reduced(m.bin_rotation, N2);
    for (int c = 0; c < m.channel_count; ++c) {
        float *d = dest[c];
        const int end = bindist_first(m, c + 1);
        for (int p = bindist_first(m, c); p < end; ++p) {
            const int b = wrapped(M[wrapped(p, ir, N2)], br, N2);
            d[static_cast<long>(b) * stride] = source[b];
        }
    }
}

// A bin's value from its current (a) and last (l) amplitude; exactly 0 is absent.
inline float combined(bool keep, float a, float l, Weights w)
{
    if (a == 0.0f && l == 0.0f)
        return 0.0f;
    if (!keep)
        return l * w.last + a * w.current;
    if (a != 0.0f && l != 0.0f)
        return a;
    return l != 0.0f ? l * w.last : a * w.current;
}

// Only the bins that a channel's positions name in either map are written
// (every other bin of the channel is absent from both and stays as the user
// cleared it), so a block costs O(N2) whatever the channel count. The scratch
// frames are all 0 between channels: each channel clears what it set.
void crossfading_split(t_bindist &m, const float *source, float *const *dest, int stride, Weights w)
{
    const int N2 = m.bin_count;
    const int ir = reduced(m.index_rotation, N2);
    const int br = reduced(m.bin_rotation, N2);
    const bool keep = m.rules->combine == Rules::Combine::keep;
    float *cur = m.current_amps;
    float *last = m.last_amps;
    for (int c = 0; c < m.channel_count; ++c) {
        const int begin = bindist_first(m, c);
        const int end = bindist_first(m, c + 1);
        for (int p = begin; p < end; ++p) {
            const int at = wrapped(p, ir, N2);
            const int b = wrapped(m.current_map[at], br, N2);
            const int b_last = wrapped(m.last_map[at], br, N2);
            cur[b] = source[b];
            last[b_last] = source[b_last];
        }
        float *d = dest[c];
        for (int p = begin; p < end; ++p) {
            const int at = wrapped(p, ir, N2);
            const int b = wrapped(m.current_map[at], br, N2);
            const int b_last = wrapped(m.last_map[at], br, N2);
            d[static_cast<long>(b) * stride] = combined(keep, cur[b], last[b], w);
            d[static_cast<long>(b_last) * stride] = combined(keep, cur[b_last], last[b_last], w);
        }
        for (int p = begin; p < end; ++p) {
            const int at = wrapped(p, ir, N2);
            cur[wrapped(m.current_map[at], br, N2)] = 0.0f;
            last[wrapped(m.last_map[at], br, N2)] = 0.0f;
        }
    }
}

}  // namespace

void bindist_init(t_bindist &m, const t_bindist_rules *rules, int channel_count)
{
    m.rules = rules;
    m.channel_count = channel_count;
}

bool bindist_allocate(t_bindist &m, int N2, bool keep_slots)
{
    if (!(m.block && N2 == m.bin_count)) {
        bindist_release(m);
        keep_slots = false;
        if (N2 < 1)
            return false;
        // current, last, 128 slots, pool, and the two scratch frames.
        const size_t n = static_cast<size_t>(N2);
        const size_t words = n * (2 + bindist_slots + 1 + 2);
        if (words / n != 2 + bindist_slots + 1 + 2 || words > SIZE_MAX / sizeof(int))
            return false;
        int *p = static_cast<int *>(std::calloc(words, sizeof(int)));
        if (!p)
            return false;
        m.block = p;
        m.current_map = p, p += n;
        m.last_map = p, p += n;
        m.stored_maps = p, p += n * bindist_slots;
        m.draw_pool = p, p += n;
        m.current_amps = reinterpret_cast<float *>(p), p += n;
        m.last_amps = reinterpret_cast<float *>(p);
        m.bin_count = N2;
    }
    if (!keep_slots)
        std::memset(m.stored_flags, 0, sizeof m.stored_flags);
    bindist_scramble(m);
    copy_map(m.last_map, m.current_map, N2);
    m.ramp_counter = 0;
    return true;
}

void bindist_release(t_bindist &m)
{
    std::free(m.block);
    m.block = nullptr;
    m.current_map = m.last_map = m.stored_maps = m.draw_pool = nullptr;
    m.current_amps = m.last_amps = nullptr;
    m.bin_count = 0;
    std::memset(m.stored_flags, 0, sizeof m.stored_flags);
}

void bindist_rotate(t_bindist &m, float index_input, float bin_input)
{
    const float scale = static_cast<float>(m.rules->rotation == Rules::Rotation::per_half ? m.bin_count
                                                                                           : 2 * m.bin_count);
    m.index_rotation = to_int(index_input * scale);
    m.bin_rotation = to_int(scale * bin_input);
}

int bindist_bin(const t_bindist &m, const int *M, int p)
{
    const int N2 = m.bin_count;
    return (M[(p + reduced(m.index_rotation, N2)) % N2] + reduced(m.bin_rotation, N2)) % N2;
}

float bindist_step(t_bindist &m, const float *source, float *const *dest, int stride, int hop, float manual_input)
{
    if (m.bin_count < 1)
        return 0.0f;
    if (m.manual_override) {
        crossfading_split(m, source, dest, stride, manual_weights(m, manual_input));
        return manual_input;
    }
    if (m.new_distribution) {
        m.new_distribution = 0;
        plain_split(m, m.last_map, source, dest, stride);
        return 0.0f;
    }
    if (m.ramp_completed) {
        plain_split(m, m.current_map, source, dest, stride);
        return 1.0f;
    }
    const float p =
        m.ramp_samples == 0 ? 1.0f : static_cast<float>(m.ramp_counter) / static_cast<float>(m.ramp_samples);
    crossfading_split(m, source, dest, stride, ramp_weights(m, p));
    const long long next = static_cast<long long>(m.ramp_counter) + hop;
    if (next >= m.ramp_samples) {
        m.ramp_completed = 1;
        m.ramp_counter = m.ramp_samples;
    } else {
        m.ramp_counter = static_cast<int>(next);
    }
    return p;
}

int *bindist_begin(t_bindist &m)
{
    m.new_distribution = 1;
    m.ramp_completed = 0;
    copy_map(m.last_map, m.current_map, m.bin_count);
    return m.current_map;
}

void bindist_keep_last(t_bindist &m)
{
    if (m.rules->keep_last_always || m.ramp_counter == 0)
        copy_map(m.last_map, m.current_map, m.bin_count);
}

void bindist_scramble(t_bindist &m)
{
    if (m.bin_count < 1)
        return;
    bindist_begin(m);
    if (m.rules->shuffle == Rules::Shuffle::draw)
        shuffle_draw(m);
    else
        shuffle_exchange(m);
    m.ramp_counter = 0;
    if (m.ramp_samples == 0)
        copy_map(m.last_map, m.current_map, m.bin_count);
}

void bindist_store(t_bindist &m, int slot)
{
    if (!slot_in_range(m, slot) || m.bin_count < 1)
        return;
    copy_map(m.stored_maps + static_cast<size_t>(slot) * m.bin_count, m.current_map, m.bin_count);
    m.stored_flags[slot] = 1;
}

void bindist_recall(t_bindist &m, int slot)
{
    if (!slot_in_range(m, slot))
        return;
    if (!m.stored_flags[slot]) {
        complain(m, "nothing stored at location %d", slot);
        return;
    }
    bindist_begin(m);
    copy_map(m.current_map, m.stored_maps + static_cast<size_t>(slot) * m.bin_count, m.bin_count);
    bindist_keep_last(m);
}

void bindist_ramptime(t_bindist &m, float ms, float rate)
{
    bindist_set_ramp(m, to_int(static_cast<float>(0.001 * ms) * rate));
}

bool bindist_setstate_check(t_bindist &m, int count)
{
    if (count == m.bin_count)
        return true;
    complain(m, "list must be of length %d, but actually was %d", m.bin_count, count);
    return false;
}

bool bindist_setstate_commit(t_bindist &m, const int *values)
{
    const int N2 = m.bin_count;
    for (int i = 0; i < N2; ++i)
        if (values[i] < 0 || values[i] >= N2) {
            complain(m, "list values must be between 0 and %d, but one was %d", N2 - 1, values[i]);
            return false;
        }
    copy_map(m.last_map, m.current_map, N2);
    copy_map(m.current_map, values, N2);
    bindist_keep_last(m);
    return true;
}

}  // namespace vantorel
