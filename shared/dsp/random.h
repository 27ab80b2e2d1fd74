// Random range on the C runtime's process-wide generator.
#pragma once

namespace vantorel {

// A float from min towards max: min + r * (1/32767) * (max - min) with
// r = rand() % 32767, all in single precision. The result lies in [min, max)
// (or (max, min] when max < min); boundrand(x, x) is x.
float boundrand(float min, float max);

}  // namespace vantorel
