// Private input copies. A perform routine that reads an inlet after it has
// begun writing an outlet copies the inlet first: the host may hand an outlet
// the very memory of an inlet. One t_inputcopy holds every copy a class needs
// in one allocation, sized at the DSP start and filled in perform.
//
//   record     t_inputcopy copies;                          // plain data: pd_new zeroes it
//   _new       inputcopy_init(x->copies, 2);                // two inlets copied; no memory yet
//   _dsp       if (!inputcopy_reserve(x->copies, n))        // every DSP start, before dsp_add
//                  pd_error(x, "player~: no memory for blocks of %d samples", n);
//   _perform   if (!inputcopy_fits(x->copies, n)) { zeros; return; }
//              const t_sample *trigger = inputcopy_fill(x->copies, 0, in0, n);
//   _free      inputcopy_release(x->copies);
//
// The growth rule: a DSP start whose block is larger than the copies replaces
// them by copies of exactly that block (their contents are not kept); a
// smaller block keeps the memory. Without memory, or beyond
// inputcopy_max_samples, the old copies and capacity stay and the perform
// routine sees that a larger block does not fit. Nothing here allocates or
// prints in perform.
#pragma once

#include "host.h"

#include <cstring>

namespace vantorel {

// Samples of all the copies of one object together (256 MB of floats): the
// size limit of a DSP start's copies.
inline constexpr long long inputcopy_max_samples = 1LL << 26;

struct t_inputcopy {
    t_sample *samples;  // `count` copies of `capacity` samples, one block; null before the first reserve
    int count;          // copies (inlets copied)
    int capacity;       // samples each copy holds
};

// Sets the number of copies; no memory yet (capacity 0).
void inputcopy_init(t_inputcopy &c, int count);

// At a DSP start: makes every copy hold at least n samples. False (the old
// copies kept) when count * n exceeds inputcopy_max_samples or the memory
// cannot be had.
bool inputcopy_reserve(t_inputcopy &c, int n);

// Frees the copies; capacity 0 afterwards.
void inputcopy_release(t_inputcopy &c);

// True when blocks of n samples fit the copies.
inline bool inputcopy_fits(const t_inputcopy &c, int n) { return n <= c.capacity; }

// Copy i (0 ... count - 1).
inline t_sample *inputcopy_at(const t_inputcopy &c, int i)
{
    return c.samples + static_cast<size_t>(i) * static_cast<size_t>(c.capacity);
}

// In perform: copies n samples of `in` into copy i and returns the copy. The
// caller has checked inputcopy_fits.
inline const t_sample *inputcopy_fill(const t_inputcopy &c, int i, const t_sample *in, int n)
{
    t_sample *copy = inputcopy_at(c, i);
    std::memcpy(copy, in, sizeof(t_sample) * static_cast<size_t>(n));
    return copy;
}

}  // namespace vantorel
