// What every Vantorel class needs from the host beyond m_pd.h: the console's
// `error` (exported by the host, no longer declared by 0.53's header), the
// banner, the zero-rate fallback, the saturating float-to-int conversion, the
// one allocator and the method-registration casts.
//
// The skeleton every class follows (buffers/player~.cpp is the shortest one):
//   - The record is plain data: t_object x_obj, then the main inlet's t_float
//     x_f, then the fields, each with its unit. Kernels from shared/dsp/ and
//     the host layer's types (t_arrayref, t_inputcopy, t_deferred) sit in it
//     as plain fields; a class changes a kernel's state only through the
//     kernel's own functions (setters included), never by writing its fields.
//   - Functions named after the class with a verb: <class>_perform, _dsp,
//     the message methods, _new, and <class>_free, the destructor, which
//     releases everything _new and the DSP method took.
//   - Memory from alloc_zeroed / free_block (the host's getbytes and
//     freebytes); every allocation is checked, and a constructor that cannot
//     have its memory reports, frees what it took and returns null.
//   - Console texts live in the class (its array reference texts included).
//
// The size rule. Every size that a message, a creation argument or a DSP start
// turns into memory (frames, points, channels, copies of a block) is computed
// in 64 bits (long long, from to_int of the float, products after widening)
// and compared with a named constexpr limit, declared with the class's
// constants and named in the comment of the field it sizes, e.g.
//     constexpr long long max_swap_frames = 1LL << 26;  // the swap buffer's largest capacity (frames)
//     int swap_capacity;  // frames the swap buffer is sized for, at most max_swap_frames
// A request beyond its limit is refused with a text in the class's own style
// (its "no memory for ..." or "not enough memory for ..." line), exactly as a
// failed allocation is, and the object keeps its previous size and goes on
// working. Where a class's own documentation gives a limit, that limit is the
// one. No message may make the host allocate gigabytes.
#pragma once

#include "saturate.h"

#include <m_pd.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

extern "C" void error(const char *fmt, ...);

// Marks a class's setup function: the only symbol an external exports.
#define VANTOREL_SETUP extern "C" __attribute__((visibility("default"))) void

// The kernels and every input copy work on float vectors: a host built with
// 64-bit samples must fail here, at compile time, instead of overflowing them.
static_assert(std::is_same<t_sample, float>::value, "Vantorel needs a host whose t_sample is float");
static_assert(std::is_same<t_float, float>::value, "Vantorel needs a host whose t_float is float");

namespace vantorel {

inline constexpr const char *banner_text = "-<Vantorel 3.0>-";

// Posts "-<Vantorel 3.0>- (  name  )" once, from a class's setup function.
inline void banner(const char *class_name) { post("%s (  %s  )", banner_text, class_name); }

// The rate most constructors and DSP methods use when the host reports 0 (Hz).
inline constexpr float fallback_rate = 44100.0f;
inline float rate_or_fallback(float sr) { return sr > 0.0f ? sr : fallback_rate; }

// The host's rate at creation (Hz), for the constructors that report a rate
// of 0 with error "zero sampling rate - set to 44100" and take 44100.
inline float creation_rate()
{
    const float sr = sys_getsr();
    if (sr != 0.0f)
        return sr;
    error("zero sampling rate - set to 44100");
    return fallback_rate;
}

// The rate a DSP start keeps (Hz): the signal's when it differs from the one
// kept, and 44100 after "warning: zero sampling rate!" when the signal's is 0.
inline float dsp_rate(float kept, float signal)
{
    if (signal == kept)
        return kept;
    if (signal == 0.0f) {
        post("warning: zero sampling rate!");
        return fallback_rate;
    }
    return signal;
}

// The one allocator: `count` zeroed elements of T from the host's getbytes, or
// null when the byte count would overflow or the memory cannot be had (the
// host then also posts its own out-of-memory line). T must be plain data.
template <class T>
inline T *alloc_zeroed(size_t count)
{
    static_assert(std::is_trivially_copyable<T>::value, "alloc_zeroed is for plain data");
    if (count > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T *>(getbytes(count * sizeof(T)));
}

// Frees what alloc_zeroed gave for the same count (null is fine) and nulls the pointer.
template <class T>
inline void free_block(T *&block, size_t count)
{
    if (block)
        freebytes(block, count * sizeof(T));
    block = nullptr;
}

// Method registration: any class function as the host's untyped method or constructor.
template <class Function>
inline t_method method(Function f)
{
    return reinterpret_cast<t_method>(f);
}

template <class Function>
inline t_newmethod constructor(Function f)
{
    return reinterpret_cast<t_newmethod>(f);
}

}  // namespace vantorel
