// cornerer~ in the real host: one input placed inside a square of four
// corner outputs, each gain 1 minus the distance to its corner (at least 0),
// checked against a plain model in the same single precision.
#include "harness.h"
#include "sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

// The four outputs: corners (0, 1), (1, 1), (1, 0), (0, 0).
floats model(float in, float x, float y)
{
    // A position outside the unit square is moved to its edge before any distance is taken: (-3,
    // 7) becomes (0, 1), which gives the first output gain 1.
    y = y < 0 ? 0 : y > 1 ? 1 : y;
    x = x < 0 ? 0 : x > 1 ? 1 : x;
    // a and b are the squared distances to the sides x = 1 and y = 1; adding x * x or y * y where
    // the corner lies on the opposite side gives each corner's squared distance.
    const float a = (1 - x) * (1 - x), b = (1 - y) * (1 - y);
    // The cap at 1 keeps a far corner from getting a negative gain, which would invert the signal.
    // At (0.25, 0.75) the corner (1, 0) has 0.5625 + 0.5625 = 1.125, whose root 1.06 becomes 1, so
    // that output is 0.
    auto distance = [](float squares) {
        const float d = static_cast<float>(std::sqrt(static_cast<double>(squares)));
        return d > 1 ? 1.0f : d;
    };
    return {in * (1 - distance(x * x + b)), in * (1 - distance(a + b)), (1 - distance(y * y + a)) * in,
            (1 - distance(x * x + y * y)) * in};
}

}  // namespace

TEST(Cornerer, ConstantPlacesInTheSquare)
{
    struct Case {
        const char *x, *y;
        floats printed;  // the outputs to the precision printed
    };
    const Case cases[] = {
        {"0", "0", {0, 0, 0, 1}},
        {"1", "1", {0, 1, 0, 0}},
        {"0", "1", {1, 0, 0, 0}},
        {"1", "0", {0, 0, 1, 0}},
        {"0.5", "0.5", {0.292893f, 0.292893f, 0.292893f, 0.292893f}},
        {"0.5", "0", {0, 0, 0.5f, 0.5f}},
        {"0.25", "0.75", {0.646447f, 0.209431f, 0, 0.209431f}},
        {"-3", "7", {1, 0, 0, 0}},
    };
    for (int block : {64, 16384}) {
        for (bool lone : {true, false}) {
            for (const Case &c : cases) {
                const std::string what = std::string("(") + c.x + ", " + c.y + "), block " + std::to_string(block) +
                                         (lone ? ", lone sources" : "");
                vt::Patch p;
                p.block_size = block;
                const int o = p.obj("cornerer~");
                p.connect(vt::constant(p, "1", lone), 0, o, 0);
                p.connect(vt::constant(p, c.x, lone), 0, o, 1);
                p.connect(vt::constant(p, c.y, lone), 0, o, 2);
                for (int k = 0; k < 4; ++k)
                    p.record(o, k, "out" + std::to_string(k), block);
                const vt::Result r = vt::run(p, vt::ticks_for(p, block));
                ASSERT_TRUE(r.ok()) << what << r.report();
                EXPECT_EQ(r.lines(), lines{}) << what;
                // The same strings feed the patch and the model. Each is exact in binary, so
                // parsing them cannot make the two differ.
                const floats expected = model(1.0f, std::stof(c.x), std::stof(c.y));
                for (int k = 0; k < 4; ++k) {
                    ASSERT_EQ(r.array("out" + std::to_string(k)), floats(block, expected[k])) << what << ", out " << k;
                    // Ties the model to the figures in the table, so that an error common to model
                    // and object still shows. 5e-7 is half a unit in the sixth decimal.
                    EXPECT_NEAR(expected[k], c.printed[k], 5e-7f) << what << ", out " << k;
                }
            }
        }
    }
}

TEST(Cornerer, FollowsThePositionSampleBySample)
{
    const int samples = 256;
    floats in(samples), x(samples), y(samples);
    for (int i = 0; i < samples; ++i) {
        in[i] = static_cast<float>(i + 1) * (i % 2 ? 0.25f : -1.5f);
        // x sweeps slowly from -0.2 to about 1.19 while y jumps between -0.1 and 1.15 (-0.1,
        // 0.3625, 0.825, 0.025, ...), so both clamps are crossed on both axes.
        x[i] = -0.2f + 1.4f * i / samples;
        y[i] = static_cast<float>((i * 37) % 101) / 80 - 0.1f;
    }
    vt::Patch p;
    const int o = p.obj("cornerer~");
    p.connect(p.signal(in), 0, o, 0);
    p.connect(p.signal(x), 0, o, 1);
    p.connect(p.signal(y), 0, o, 2);
    for (int k = 0; k < 4; ++k)
        p.record(o, k, "out" + std::to_string(k), samples);
    const vt::Result r = vt::run(p, vt::ticks_for(p, samples));
    ASSERT_TRUE(r.ok()) << r.report();
    for (int i = 0; i < samples; ++i) {
        const floats expected = model(in[i], x[i], y[i]);
        // The comparison is exact, so a gain held over from a neighbouring sample would fail here.
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(r.array("out" + std::to_string(k))[i], expected[k]) << "sample " << i << ", out " << k;
    }
}
