// The stored-loop table of the random loopers (slicer~, stutter~): 1024
// slots of t_loopslot (shared/dsp/loops.h) in host memory, and the slot
// numbers that `store_loop` and `recall_loop` messages name, refused with the
// loopers' own texts.
//
//   _new          x->slots = loopslots_new();              // null: no memory
//   store_loop    if (t_loopslot *slot = loopslots_at(x->slots, f)) *slot = {...};
//   recall_loop   if (const t_loopslot *slot = loopslots_stored(x->slots, f)) ...
//   _free         loopslots_free(x->slots);
#pragma once

#include "host.h"
#include "loops.h"

namespace vantorel {

// A zeroed table of loop_slot_count empty slots, or null.
t_loopslot *loopslots_new();

// Frees the table (null is fine) and nulls the pointer.
void loopslots_free(t_loopslot *&table);

// The slot numbered trunc(f), or null after `error` "bindex %d out of range"
// when it lies outside 0 ... loop_slot_count - 1.
t_loopslot *loopslots_at(t_loopslot *table, t_float f);

// As loopslots_at, and null after `error` "no loop stored at position %d!"
// when the slot is empty (0 samples).
const t_loopslot *loopslots_stored(t_loopslot *table, t_float f);

}  // namespace vantorel
