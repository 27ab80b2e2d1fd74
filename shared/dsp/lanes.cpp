/*
 * Asks the CPU about AVX2, initialising the detection data before reading it.
 */
#include "lanes.h"

namespace vantorel {

bool have_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace vantorel
