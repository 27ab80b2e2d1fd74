// The host array reference: how a class finds a named host array and holds on
// to its samples.
//
// The array and its memory belong to the host, which may resize or delete it
// between any two calls of a class. The rule for every user:
//   - attach by name (arrayref_attach) at the moments the class documents
//     (per block, per DSP start, per message);
//   - before touching samples at any other moment, call arrayref_current():
//     it asks the host again by name and says whether `samples` and `frames`
//     are still the array's. When it returns false, attach again (or treat the
//     array as gone) before any read or write;
//   - never keep `samples` across a point where the host may have run.
// Sample k of channel c is the float in word k * channels + c (t_word::w_float).
#pragma once

#include <m_pd.h>

namespace vantorel {

struct t_arrayref {
    t_symbol *name;    // the array's name as the user holds it; attach never stores it
    t_word *samples;   // the array's 8-byte words; null while not valid
    int frames;        // frames the array holds; 0 while not valid
    int channels;      // interleaved channels; always 1 for host arrays
    int valid;         // 1 after a successful attach, 0 after a failed one
    t_garray *handle;  // the array found by the last successful attach; null while not valid
};

// A user's two console reports. With `owner_class` set, the texts take the
// class name as an argument ("%s: %s: no such array" gets class then name,
// "%s: bad array for %s" gets name then class); without it, they take the
// array name alone (the class name is written into the text).
//
// The texts belong to the class: each user defines its own constant in its
// file, next to its other console texts, e.g.
//   constexpr arrayref_texts player_texts{nullptr, "player~: %s: no such array", "%s: bad template for player~"};
//   constexpr arrayref_texts tabsmith_texts{"tabsmith~", "%s: %s: no such array", "%s: bad array for %s"};
struct arrayref_texts {
    const char *owner_class;
    const char *missing;
    const char *wrong_template;
};

// A record with no array: valid 0, no samples, 0 frames, 1 channel, the given name.
void arrayref_init(t_arrayref &ref, t_symbol *name);

// Stores the name the user holds (setbuf and the like; attach never stores it).
inline void arrayref_set_name(t_arrayref &ref, t_symbol *name) { ref.name = name; }

// The array is known to be gone: valid 0, no samples, 0 frames, no handle;
// the name stays, for the next attach.
void arrayref_forget(t_arrayref &ref);

// Looks up the host array called `name` for `owner` and fills `ref` (all but
// its name). A missing array is reported only for a non-empty name; an array
// without float elements always is. On success marks the array used in DSP.
// Returns ref.valid.
int arrayref_attach(void *owner, t_arrayref &ref, t_symbol *name, const arrayref_texts &texts);

// True when the array called ref.name is still ref.handle with the same words
// and length, so `samples` and `frames` may be used. Prints nothing.
bool arrayref_current(const t_arrayref &ref);

}  // namespace vantorel
