/*
 * Binds a t_arrayref to a named host array and later tells whether that binding still holds.
 * Attach empties the record before the lookup, so either failure leaves it without an array, and
 * fills it only once the host has handed over float words. The later check repeats the lookup and
 * compares handle, word pointer and length with what attach stored, leaving the record as it was.
 */
#include "arrayref.h"

namespace vantorel {

void arrayref_forget(t_arrayref &ref)
{
    ref.valid = 0;
    ref.frames = 0;
    ref.samples = nullptr;
    ref.handle = nullptr;
}

void arrayref_init(t_arrayref &ref, t_symbol *name)
{
    ref.name = name;
    ref.channels = 1;
    arrayref_forget(ref);
}

int arrayref_attach(void *owner, t_arrayref &ref, t_symbol *name, const arrayref_texts &texts)
{
    arrayref_forget(ref);
    const char *name_text = name ? name->s_name : "";

    t_garray *array = name ? reinterpret_cast<t_garray *>(pd_findbyclass(name, garray_class)) : nullptr;
    if (!array) {
        if (*name_text) {
            if (texts.owner_class)
                pd_error(owner, texts.missing, texts.owner_class, name_text);
            else
                pd_error(owner, texts.missing, name_text);
        }
        return 0;
    }
    int frames = 0;
    t_word *words = nullptr;
    if (!garray_getfloatwords(array, &frames, &words)) {
        if (texts.owner_class)
            pd_error(owner, texts.wrong_template, name_text, texts.owner_class);
        else
            pd_error(owner, texts.wrong_template, name_text);
        return 0;
    }
    ref.samples = words;
    ref.frames = frames;
    ref.channels = 1;
    ref.valid = 1;
    ref.handle = array;
    garray_usedindsp(array);
    return 1;
}

bool arrayref_current(const t_arrayref &ref)
{
    // Attach leaves ref.name alone, so this lookup asks for the right array only if the caller
    // stored the same name there.
    if (!ref.valid || !ref.name)
        return false;
    t_garray *array = reinterpret_cast<t_garray *>(pd_findbyclass(ref.name, garray_class));
    if (array != ref.handle)
        return false;
    int frames = 0;
    t_word *words = nullptr;
    if (!garray_getfloatwords(array, &frames, &words))
        return false;
    return words == ref.samples && frames == ref.frames;
}

}  // namespace vantorel
