#include "simd.h"

namespace vantorel {

bool simd_wide_available()
{
    // GCC's check covers the operating system's saving of the wide registers.
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}

}  // namespace vantorel
