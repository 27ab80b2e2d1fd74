#include "loopslots.h"

namespace vantorel {

t_loopslot *loopslots_new() { return alloc_zeroed<t_loopslot>(loop_slot_count); }

void loopslots_free(t_loopslot *&table) { free_block(table, loop_slot_count); }

t_loopslot *loopslots_at(t_loopslot *table, t_float f)
{
    const int i = to_int(f);
    if (!loop_slot_inside(i)) {
        error("bindex %d out of range", i);
        return nullptr;
    }
    return table + i;
}

const t_loopslot *loopslots_stored(t_loopslot *table, t_float f)
{
    const t_loopslot *slot = loopslots_at(table, f);
    if (slot && slot->samples == 0) {
        error("no loop stored at position %d!", to_int(f));
        return nullptr;
    }
    return slot;
}

}  // namespace vantorel
