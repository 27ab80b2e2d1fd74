/*
 * Ties a host clock to a record whose address is the clock's argument, so the tick reads kind,
 * value and owner as they stand when it fires.
 */
#include "deferred.h"

namespace vantorel {

namespace {

void deferred_tick(t_deferred *d)
{
    if (d->before)
        d->before(d->owner);
    if (d->kind == deferred_float)
        outlet_float(d->outlet, static_cast<t_float>(d->value));
    else
        outlet_bang(d->outlet);
}

}  // namespace

bool deferred_init(t_deferred &d, t_outlet *outlet, t_deferred_kind kind, void (*before)(void *), void *owner)
{
    d.outlet = outlet;
    d.kind = kind;
    d.value = 0.0;
    d.before = before;
    d.owner = owner;
    d.clock = clock_new(&d, method(deferred_tick));
    return d.clock != nullptr;
}

void deferred_free(t_deferred &d)
{
    if (d.clock)
        clock_free(d.clock);
    // The null pointer lets a second call skip clock_free.
    d.clock = nullptr;
}

}  // namespace vantorel
