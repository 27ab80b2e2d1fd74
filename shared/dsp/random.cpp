#include "random.h"

#include <cstdlib>

namespace vantorel {

float boundrand(float min, float max)
{
    const float range = max - min;
    const int r = std::rand() % 32767;
    // 3.0518509e-05f is the float nearest to 1/32767 (0x38000100); scaled by the range first.
    return static_cast<float>(r) * (3.0518509e-05f * range) + min;
}

}  // namespace vantorel
