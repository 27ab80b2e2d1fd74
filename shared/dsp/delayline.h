// Delay lines in a ring of `length` slots: the index arithmetic that keeps a
// slot inside the ring without `%`, and the swept tap of a flanger.
//
// A writer stores each sample at its write index and then moves the index on
// with ring_next; a reader finds its slots with ring_sum from the index of
// the slot written next. Every operand lies in [0, length), so one comparison
// replaces the remainder and gives the same slot.
#pragma once

namespace vantorel {

// The slot after `index` (0 <= index < length): index + 1, or 0 past the last slot.
inline int ring_next(int index, int length) { return index + 1 < length ? index + 1 : 0; }

// (a + b) mod length for 0 <= a, b < length.
inline int ring_sum(int a, int b, int length)
{
    const int s = a + b;
    return s < length ? s : s - length;
}

// The swept tap at `offset` slots past `next`, the slot written next
// (0 <= offset < length, next < length), in single precision:
//   k = (int)offset, r = (k + next) mod length,
//   (offset - k) * line[(r + 1) mod length] + ((1 - offset) + k) * line[r].
// Slot r holds the sample written length - 1 - k samples before the one
// written last, and the fractional part weighs its newer neighbour: the delay
// is length - 1 - offset samples (0 for the one just written).
inline float swept_tap(const float *line, int length, int next, float offset)
{
    const int k = static_cast<int>(offset);
    const int r = ring_sum(k, next, length);
    return (offset - static_cast<float>(k)) * line[ring_next(r, length)] +
           ((1.0f - offset) + static_cast<float>(k)) * line[r];
}

}  // namespace vantorel
