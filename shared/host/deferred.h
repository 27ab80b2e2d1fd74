// A deferred outlet: a message that a perform routine decides on and a
// zero-delay clock sends after the DSP tick, since perform routines never send
// (a message may run patch code that changes the DSP chain under them).
//
//   record     t_deferred report;                                    // plain data
//   _new       if (!deferred_init(x->report, outlet_new(&x->x_obj, &s_float), deferred_float))
//                  ... report, free, return null
//   _perform   deferred_arm(x->report, value);   // a float outlet: remembers the value
//              deferred_arm(x->report);          // a bang outlet
//   _free      deferred_free(x->report);         // also cancels a send still pending
//
// Arming a clock that is already pending moves it instead of adding a second
// send, so at most one message leaves per DSP tick: a float outlet sends the
// value of the last arm in that tick. With a `before` routine, the tick calls
// before(owner) just ahead of the send (a step sequencer resetting its step,
// say). The record must stay where deferred_init found it: the clock keeps
// its address.
#pragma once

#include "host.h"

namespace vantorel {

enum t_deferred_kind : short { deferred_bang, deferred_float };

struct t_deferred {
    t_clock *clock;             // the zero-delay clock; null before deferred_init and after deferred_free
    t_outlet *outlet;           // where the message leaves
    double value;               // the float the next tick sends (float outlets)
    short kind;                 // deferred_bang or deferred_float
    void (*before)(void *);     // optional, run by the tick before the send
    void *owner;                // its argument
};

// Makes the clock. False when the clock cannot be had.
bool deferred_init(t_deferred &d, t_outlet *outlet, t_deferred_kind kind, void (*before)(void *) = nullptr,
                   void *owner = nullptr);

// From perform: a bang (or, for a float outlet, the stored value) after this tick.
inline void deferred_arm(t_deferred &d) { clock_delay(d.clock, 0); }

// From perform: `value` from a float outlet after this tick.
inline void deferred_arm(t_deferred &d, double value)
{
    d.value = value;
    clock_delay(d.clock, 0);
}

// Frees the clock; a send still pending never happens.
void deferred_free(t_deferred &d);

}  // namespace vantorel
