// Pieces of the random loopers (slicer~, stutter~): the linear taper that
// shapes both ends of every pass of a loop, and the table of stored loops.
//
// A pass of L samples is counted down: c = L at its first sample, 1 at its
// last. With a taper of T samples the gain at countdown c is
//   (L - c) / T   while c > L - T   (the fade in: 0 at the first sample),
//   c / T         while c < T       (the fade out: 1/T at the last sample),
//   1             between,
// in single precision, and always within [0, 1]: a pass whose length changes
// while it runs (its countdown above its new length), a taper of 0 samples or
// a countdown at or below 0 give 0 or 1, never a negative or unbounded gain.
#pragma once

namespace vantorel {

inline float taper_gain(int length, int taper, int countdown)
{
    float g = 1.0f;
    if (countdown > static_cast<long long>(length) - taper)
        g = static_cast<float>(static_cast<long long>(length) - countdown) / static_cast<float>(taper);
    else if (countdown < taper)
        g = static_cast<float>(countdown) / static_cast<float>(taper);
    if (!(g > 0.0f))  // NaN included
        return 0.0f;
    return g > 1.0f ? 1.0f : g;
}

// One stored loop; `samples` 0 marks an empty slot. The increment is kept by
// slicer~ only (stutter~ loops always run at speed 1).
struct t_loopslot {
    int start;        // first frame
    int samples;      // pass length (output samples)
    float increment;  // frames per output sample
};

// Slots 0 ... loop_slot_count - 1 of a loop table.
inline constexpr int loop_slot_count = 1024;

inline bool loop_slot_inside(int slot) { return slot >= 0 && slot < loop_slot_count; }

}  // namespace vantorel
