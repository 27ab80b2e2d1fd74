// The messages cloudfile~ and granule~ share over a grain cloud (t_cloud, in
// the DSP library's grains.h): the array pair they attach, the parameter set,
// the scale, the setters with their refusals, and the reports of a
// pitch-sprayed grain that a block stops. The texts are the classes' own.
#pragma once

#include "arrayref.h"
#include "grains.h"
#include "host.h"

namespace vantorel {

// Attaches the sound (or wavetable) and the window by name (kept in each reference), each with the
// class's texts; returns 1 (hosed) when either fails. A failed array counts
// as 0 frames.
short cloud_attach(void *owner, t_arrayref &wave, t_arrayref &window, t_symbol *wavename, t_symbol *windowname,
                   const arrayref_texts &texts);

// grist with its ten values. Fewer: error "grist takes 10 arguments:" and the
// usage line posted. With `frequencies`, a non-finite value of the range is
// refused with "illegal frequency:%f". A refusal changes nothing.
void cloud_grist_message(t_cloud &c, int argc, const t_atom *argv, const char *usage, bool frequencies);

// setscale with 2 ... 8191 numbers, refused with its texts otherwise.
void cloud_setscale_message(t_cloud &c, int argc, const t_atom *argv);

void cloud_transpose_message(t_cloud &c, t_floatarg f);
void cloud_events_message(t_cloud &c, t_floatarg f);
void cloud_pitchdev_message(t_cloud &c, t_floatarg f);
void cloud_lowblock_message(t_cloud &c, t_floatarg f);
void cloud_highblock_message(t_cloud &c, t_floatarg f);

// The posts of a grain that cloud_blocked stopped (bits) at `value`.
void cloud_report_blocks(const t_cloud &c, int bits, float value);

// "scale is undefined" (and true) when pitchspray has fewer than 2 entries.
bool cloud_scale_undefined(const t_cloud &c);

// The posts of a constrained scale pick that fell back.
void cloud_report_constrain(t_constrain_failure failure);

}  // namespace vantorel
