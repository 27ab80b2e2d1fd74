/*
 * Turns patch messages into changes of a t_cloud, and result codes of the cloud routines into
 * console text. The single-value setters store only what passes their test, so a refused value
 * leaves the previous setting; the two block setters refuse without printing. Grist and setscale
 * pass their numbers on to cloud routines, and a grist that fails a check returns before that
 * call.
 */
#include "cloudmessages.h"

#include <cmath>

namespace vantorel {

short cloud_attach(void *owner, t_arrayref &wave, t_arrayref &window, t_symbol *wavename, t_symbol *windowname,
                   const arrayref_texts &texts)
{
    arrayref_set_name(wave, wavename);
    arrayref_set_name(window, windowname);
    short hosed = 0;
    if (!arrayref_attach(owner, wave, wavename, texts))
        hosed = 1;
    // The second attach runs even when the first has failed, so both references are renewed and
    // both failures get reported in one call.
    if (!arrayref_attach(owner, window, windowname, texts))
        hosed = 1;
    return hosed;
}

void cloud_grist_message(t_cloud &c, int argc, const t_atom *argv, const char *usage, bool frequencies)
{
    if (argc < grist_count) {
        error("grist takes 10 arguments:");
        post("%s", usage);
        return;
    }
    // The ten values are gathered locally first, so the cloud is not touched until the checks are
    // over; an atom that is not a float reads as 0.
    float values[grist_count];
    for (int i = 0; i < grist_count; ++i)
        values[i] = atom_getfloatarg(i, argc, const_cast<t_atom *>(argv));
    // The range sits at entries 2 and 3; a NaN or infinity in either ends the message before
    // cloud_grist sees it.
    if (frequencies)
        for (int i = 2; i <= 3; ++i)
            if (!std::isfinite(values[i])) {
                error("illegal frequency:%f", static_cast<double>(values[i]));
                return;
            }
    cloud_grist(c, values);
}

void cloud_setscale_message(t_cloud &c, int argc, const t_atom *argv)
{
    const t_scale_outcome outcome = cloud_set_scale(
        c, argc, [argc, argv](int i) { return atom_getfloatarg(i, argc, const_cast<t_atom *>(argv)); });
    if (outcome == scale_too_long)
        error("%d is the maximum size scale", grain_scale_capacity);
    else if (outcome == scale_too_short)
        error("there must be at least 2 members in scale");
}

void cloud_transpose_message(t_cloud &c, t_floatarg f)
{
    // NaN fails this comparison too, so it is refused like zero and negative factors.
    if (f > 0.0f)
        c.transpose = f;
    else
        error("transpose factor must be greater than zero!");
}

void cloud_events_message(t_cloud &c, t_floatarg f)
{
    if (f > 0.0f)
        c.events = to_int(f);
    else
        post("events must be positive!");
}

void cloud_pitchdev_message(t_cloud &c, t_floatarg f)
{
    if (f >= 0.0f)
        c.pitchdev = f;
    else
        error("pitch deviation must be positive");
}

void cloud_lowblock_message(t_cloud &c, t_floatarg f)
{
    if (f > 0.0f)
        c.lowblock = f;
}

void cloud_highblock_message(t_cloud &c, t_floatarg f)
{
    if (f > 0.0f)
        c.highblock = f;
}

void cloud_report_blocks(const t_cloud &c, int bits, float value)
{
    // The two bits are tested separately, so a value stopped by both limits gives two posts.
    if (bits & block_low)
        post("lowblock: aborted grain with %f frequency", static_cast<double>(value));
    if (bits & block_high)
        post("highblock: aborted grain with %f frequency, greater than %f", static_cast<double>(value),
             static_cast<double>(c.highblock));
}

bool cloud_scale_undefined(const t_cloud &c)
{
    if (c.scale_length >= grain_scale_least)
        return false;
    error("scale is undefined");
    return true;
}

void cloud_report_constrain(t_constrain_failure failure)
{
    if (failure == constrain_no_minimum)
        post("could not constrain minimum index  - your grist parameters are out of range for this scale");
    else if (failure == constrain_no_maximum)
        post("could not constrain maximum index - your grist parameters are out of range for this scale");
}

}  // namespace vantorel
