// The one-pole DC blocker and the flush of tiny state, on worked numbers.
#include "dcblock.h"

#include <gtest/gtest.h>

#include "float_bits.h"

#include <cmath>
#include <vector>

namespace {

using namespace vantorel;
using floats = std::vector<float>;

struct Word {
    float w_float;
    void *other;
};

}  // namespace

TEST(DcBlock, WorkedNumbers)
{
    struct Case {
        float coef;
        floats in, expected;
    };
    const Case cases[] = {
        // A step of 1: y = (y * c - 1) + 1 after the first sample, so c^k.
        {0.5f, {1, 1, 1, 1}, {1, 0.5f, 0.25f, 0.125f}},
        // 0.995 * 1 - 1 is exact in float, and so is adding 1 back.
        {0.995f, {1, 1}, {1, 0.995f}},
        // An impulse: 1, then c - 1, then (c - 1) * c, ...
        {0.5f, {1, 0, 0, 0}, {1, -0.5f, -0.25f, -0.125f}},
        {0.0f, {3, 5, 2}, {3, 2, -3}},
    };
    for (const Case &c : cases) {
        t_dcblock f;
        dcblock_init(f, c.coef);
        floats out;
        for (float v : c.in)
            out.push_back(dcblock_step(f, v));
        EXPECT_EQ(out, c.expected) << c.coef;
    }
}

TEST(DcBlock, RemovesAConstantAtTheRateOfItsCoefficient)
{
    // Over a host array in place: a constant decays as 0.995^k, in float order.
    std::vector<Word> w(2000, Word{0.25f, nullptr});
    t_dcblock f;
    dcblock_init(f, 0.995f);
    dcblock_run(f, w.data(), static_cast<long>(w.size()));
    float y = 0.0f, last = 0.0f;
    for (size_t k = 0; k < w.size(); ++k) {
        y = (y * 0.995f - last) + 0.25f;  // the order of evaluation
        last = 0.25f;
        ASSERT_EQ(bits(w[k].w_float), bits(y)) << k;
        ASSERT_NEAR(w[k].w_float, 0.25 * std::pow(0.995, static_cast<double>(k)), 5e-6) << k;
    }
}

TEST(DcBlock, FlushSetsTinyStateToExactlyZero)
{
    struct Case {
        float state, expected;
    };
    const Case cases[] = {
        {1e-21f, 0.0f}, {-1e-21f, 0.0f}, {1e-19f, 1e-19f}, {-0.5f, -0.5f}, {0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        t_dcblock f;
        dcblock_init(f, 0.995f);
        f.y = c.state;
        f.x = 1e-30f;
        dcblock_flush(f);
        EXPECT_EQ(bits(f.y), bits(c.expected)) << c.state;
        EXPECT_EQ(f.x, 1e-30f);  // the input memory is not recursive and stays
    }
    // Silence after a click decays to exactly 0 with a flush per block.
    t_dcblock f;
    dcblock_init(f, 0.995f);
    dcblock_step(f, 1.0f);
    for (int block = 0; block < 200; ++block) {
        for (int i = 0; i < 64; ++i)
            dcblock_step(f, 0.0f);
        dcblock_flush(f);
    }
    EXPECT_EQ(bits(f.y), 0u);
}
