// Groups of lanes for kernels written once in the compiler's vector
// extension and compiled for several instruction sets (a plain variant and
// one chosen at run time where the CPU has AVX2): the doubles, the floats of
// the same count, the floats' bit patterns and the doubles' bit patterns.
// Every lane does exactly the arithmetic a scalar loop would (no fused
// multiply-add anywhere in the build), so the variants give the same bits.
#pragma once

#include <cstdint>

namespace vantorel {

struct lanes2 {
    typedef double doubles __attribute__((vector_size(16)));
    typedef float floats __attribute__((vector_size(8)));
    typedef uint32_t words __attribute__((vector_size(8)));
    typedef uint64_t longs __attribute__((vector_size(16)));
    static constexpr int count = 2;
};

struct lanes4 {
    typedef double doubles __attribute__((vector_size(32)));
    typedef float floats __attribute__((vector_size(16)));
    typedef uint32_t words __attribute__((vector_size(16)));
    typedef uint64_t longs __attribute__((vector_size(32)));
    static constexpr int count = 4;
};

struct lanes8 {
    typedef double doubles __attribute__((vector_size(64)));
    typedef float floats __attribute__((vector_size(32)));
    typedef uint32_t words __attribute__((vector_size(32)));
    typedef uint64_t longs __attribute__((vector_size(64)));
    static constexpr int count = 8;
};

// True when the CPU running the code has AVX2 (asked once per caller).
bool have_avx2();

// At the end of an AVX2 variant: clears the upper halves of the vector
// registers before plain code runs again (the compiler leaves it out in
// functions of their own target, and the plain instructions that follow
// would wait on them).
__attribute__((target("avx2"), always_inline)) inline void leave_avx() { __builtin_ia32_vzeroupper(); }

}  // namespace vantorel
