// Sums onto outputs: every variant of add_scaled and assign_scaled against
// the scalar sum in double rounded to float, bit for bit, on lengths that
// leave every kind of tail.
#include "lanes.h"
#include "mix.h"

#include <gtest/gtest.h>

#include "float_bits.h"

#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using namespace vantorel;
using floats = std::vector<float>;

float sum(float out, float in, double gain)
{
    return static_cast<float>(static_cast<double>(out) + static_cast<double>(in) * gain);
}

float draw(int j)
{
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 1e-40f, -3e38f};
    if (j % 7 == 3)
        return specials[(j / 7) % 6];
    return static_cast<float>(std::rand() - RAND_MAX / 2) / static_cast<float>(1 << (std::rand() % 30));
}

}  // namespace

TEST(AddScaled, EveryVariantGivesTheScalarSumsBits)
{
    std::srand(11);
    typedef void (*variant)(const float *, double, float *, int);
    std::vector<variant> variants = {add_scaled_plain, add_scaled};
    if (have_avx2())
        variants.push_back(add_scaled_avx2);
    std::vector<variant> assigning = {assign_scaled_plain, assign_scaled};
    if (have_avx2())
        assigning.push_back(assign_scaled_avx2);
    for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 63, 64, 1000}) {
        floats in(n), start(n);
        for (int j = 0; j < n; ++j) {
            in[j] = draw(j);
            start[j] = draw(j + 5);
        }
        for (double gain : {0.7071067811865476, -0.3, 0.0, 1.0}) {
            for (size_t v = 0; v < variants.size(); ++v) {
                floats out = start;
                variants[v](in.data(), gain, out.data(), n);
                for (int j = 0; j < n; ++j) {
                    ASSERT_EQ(bits(out[j]), bits(sum(start[j], in[j], gain)))
                        << "variant " << v << ", gain " << gain << ", " << j << " of " << n;
                }
                out = start;  // assigned: the output's value is not read
                assigning[v](in.data(), gain, out.data(), n);
                for (int j = 0; j < n; ++j) {
                    ASSERT_EQ(bits(out[j]), bits(sum(0.0f, in[j], gain)))
                        << "assigning variant " << v << ", gain " << gain << ", " << j << " of " << n;
                }
            }
        }
    }
}

TEST(AddScaled, WorkedSums)
{
    // The sum is rounded once, in double: 1 + 2^-30 * 1 stays 1 in float,
    // 0.1f * 3 is the double product rounded to float.
    floats out = {1.0f, 0.0f, -0.0f};
    const floats in = {0x1p-30f, 0.1f, 0.0f};
    add_scaled(in.data(), 1.0, out.data(), 3);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.1f);
    EXPECT_EQ(bits(out[2]), bits(0.0f));  // -0 + 0 is +0
    add_scaled(in.data(), 3.0, out.data(), 3);
    EXPECT_EQ(out[1], static_cast<float>(static_cast<double>(0.1f) + static_cast<double>(0.1f) * 3.0));
}
