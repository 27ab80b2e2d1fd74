// curvemap~ in the real host: the Chebyshev transfer function against a plain
// model of its build (arccos per weight and point, as the sum is defined), the
// refused flat builds, the clamp, mute, and the NaN input.
#include "harness.h"
#include "nonfinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

constexpr int points = 65536;
constexpr double pi = 3.14159265358979323846;
const std::string flat_text = "all zero function - watch out!";

int ticks_for(int samples) { return (samples + 63) / 64; }

// The transfer function of the weights: for each positive weight a_k in turn,
// every point i at y = 2 (i / L) - 1 adds a_k cos(k acos y) (rounded to float),
// then the sum is rescaled to [-1, 1] from a minimum starting at 1 and a
// maximum starting at -1. Empty when the function is flat.
floats model_function(const floats &weights)
{
    floats t(points, 0.0f);
    const float r = 1.0f / static_cast<float>(points);
    for (size_t k = 0; k < weights.size(); ++k) {
        if (!(weights[k] > 0.0f))
            continue;
        for (int i = 0; i < points; ++i) {
            const float y = static_cast<float>(2.0 * static_cast<double>(static_cast<float>(i) * r) - 1.0);
            const double angle = i == 0 ? pi : std::acos(static_cast<double>(y));
            t[i] = static_cast<float>(t[i] + weights[k] * std::cos(static_cast<double>(k) * angle));
        }
    }
    float lo = 1.0f, hi = -1.0f;
    for (float v : t) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (hi - lo == 0.0f)
        return {};
    const float s = 1.0f / (hi - lo);
    for (float &v : t)
        v = 2.0f * ((v - lo) * s) - 1.0f;
    return t;
}

// The point an input reads: clamped to [-1, 1], then (x + 1) * 32767.5, truncated.
int point_of(float x)
{
    const double c = x < -1.0f ? -1.0 : x > 1.0f ? 1.0 : static_cast<double>(x);
    return static_cast<int>((c + 1.0) * ((points - 1) * 0.5));
}

// Runs [curvemap~] on `input` (infinities and NaN included) with messages
// sent at the given ticks, recording n samples. Blocks of 1 take the object's
// one-sample path, blocks of 64 its four-sample one.
struct Shaped {
    vt::Result result;
    const floats &out() const { return result.array("out"); }
};

Shaped shape(const floats &input, const std::vector<std::pair<int, std::string>> &messages, int n,
             int block = 64)
{
    vt::Patch p;
    p.block_size = block;
    const int source = vt::nonfinite_signal(p, input);
    const int c = p.obj("curvemap~");
    p.connect(source, 0, c, 0);
    for (const auto &m : messages)
        p.message(m.first, c, m.second);
    p.record(c, 0, "out", n);
    return {vt::run(p, ticks_for(n))};
}

// A ramp over [-1, 1] in n steps, both ends included.
floats ramp(int n)
{
    floats v(n);
    for (int i = 0; i < n; ++i)
        v[i] = -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(n - 1);
    return v;
}

}  // namespace

TEST(Curvemap, DefaultFunctionAtSevenInputs)
{
    const floats input = {-2.0f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 2.0f};
    const Shaped s = shape(input, {}, 64);
    ASSERT_TRUE(s.result.ok()) << s.result.report();
    EXPECT_EQ(s.result.lines(), lines{});
    const floats model = model_function({0.0f, 0.33f, 0.33f, 0.33f});
    ASSERT_EQ(model.size(), static_cast<size_t>(points));
    const floats worked = {-0.853740f, -0.853740f, -0.390242f, -0.853712f, -0.853783f, 1.0f, 1.0f};
    const int read[] = {0, 0, 16383, 32767, 49151, 65535, 65535};
    for (size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(point_of(input[i]), read[i]) << input[i];
        EXPECT_EQ(s.out()[i], model[read[i]]) << input[i];
        EXPECT_NEAR(s.out()[i], worked[i], 1e-6) << input[i];
    }
    for (int i = 7; i < 64; ++i)
        ASSERT_EQ(s.out()[i], model[32767]) << i;  // the input after the array: 0
}

TEST(Curvemap, ChebyshevListsGiveTheirPolynomials)
{
    // list 0 1: T_1, the identity; list 0 0 1: T_2 = 2y^2 - 1; symbols are
    // skipped; a T_0 weight only shifts the sum, which the rescaling takes
    // away again, while the function still reaches below 1.
    struct Case {
        const char *list;
        floats weights;
        double (*law)(double);
        double tolerance;
    };
    const Case cases[] = {
        {"list 0 1", {0, 1}, [](double y) { return y; }, 1e-4},
        {"list 0 0 1", {0, 0, 1}, [](double y) { return 2 * y * y - 1; }, 1e-3},
        {"list a 0 b 0 c 1", {0, 0, 1}, [](double y) { return 2 * y * y - 1; }, 1e-3},
        {"list 0.5 0 0 0 1", {0.5, 0, 0, 0, 1}, [](double y) { return 8 * y * y * y * y - 8 * y * y + 1; }, 1e-3},
        // 5 + T_4 lies wholly above 1: the minimum stays 1, the maximum is 6.
        {"list 5 0 0 0 1", {5, 0, 0, 0, 1},
         [](double y) { return (3 + 2 * (8 * y * y * y * y - 8 * y * y + 1)) / 5; }, 1e-3},
    };
    const int n = 4096;
    const floats input = ramp(n);
    for (const Case &c : cases) {
        const floats model = model_function(c.weights);
        for (int block : {64, 1}) {
            const Shaped s = shape(input, {{-1, c.list}}, n, block);
            ASSERT_TRUE(s.result.ok()) << s.result.report();
            EXPECT_EQ(s.result.lines(), lines{}) << c.list;
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(s.out()[i], model[point_of(input[i])]) << c.list << " block " << block << " sample " << i;
                ASSERT_NEAR(s.out()[i], c.law(input[i]), c.tolerance) << c.list << " sample " << i;
            }
        }
    }
}

TEST(Curvemap, FlatBuildsPostAndKeepTheFunctionInUse)
{
    // The identity first; then T_0 alone, a negative weight alone and a list
    // without floats are each flat: the text, and the identity stays.
    const floats input(64 * 5, 0.5f);
    const Shaped s = shape(input, {{-1, "list 0 1"}, {1, "list 1"}, {2, "list 0 -1"}, {3, "list foo"}, {4, "list"}},
                           64 * 5);
    ASSERT_TRUE(s.result.ok()) << s.result.report();
    EXPECT_EQ(s.result.lines(), (lines{flat_text, flat_text, flat_text, flat_text}));
    const float identity = model_function({0, 1})[point_of(0.5f)];
    EXPECT_NEAR(identity, 0.5f, 1e-4);
    for (int i = 0; i < 64 * 5; ++i)
        ASSERT_EQ(s.out()[i], identity) << i;
}

TEST(Curvemap, ListsBeyondTheWeightsKeepTheFirst256)
{
    // 300 floats: 0 1 then zeros, and a 1 at the 257th place, which is dropped.
    std::string list = "list 0 1";
    for (int k = 2; k < 300; ++k)
        list += k == 256 ? " 1" : " 0";
    const int n = 1024;
    const floats input = ramp(n);
    const Shaped s = shape(input, {{-1, list}}, n);
    ASSERT_TRUE(s.result.ok()) << s.result.report();
    const floats model = model_function({0, 1});
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(s.out()[i], model[point_of(input[i])]) << i;
}

TEST(Curvemap, MuteWritesZerosAndNanReadsAsSilence)
{
    // NaN, the infinities and the ends of the range (NaN in every position of
    // a group of four), then muted blocks, then unmuted again. No point of the
    // default function is 0.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    floats input(64 * 3, 0.25f);
    input[0] = nan;
    input[1] = inf;
    input[2] = -inf;
    input[3] = nan;
    input[5] = nan;
    input[6] = nan;
    input[8] = -nan;
    input[64 * 2] = nan;
    input[64 * 2 + 1] = 1.0f;
    const floats model = model_function({0.0f, 0.33f, 0.33f, 0.33f});
    for (float v : model)
        ASSERT_NE(v, 0.0f);
    floats expected(64 * 3, model[point_of(0.25f)]);
    for (int i : {0, 3, 5, 6, 8, 128})
        expected[i] = 0.0f;
    expected[1] = model[65535];
    expected[2] = model[0];
    expected[129] = model[65535];
    for (int i = 64; i < 128; ++i)
        expected[i] = 0.0f;
    for (int block : {64, 1}) {
        const Shaped s = shape(input, {{1, "mute 1"}, {2, "mute 0"}}, 64 * 3, block);
        ASSERT_TRUE(s.result.ok()) << s.result.report();
        for (int i = 0; i < 64 * 3; ++i)
            ASSERT_EQ(s.out()[i], expected[i]) << "block " << block << " sample " << i;
    }
}

TEST(Curvemap, ObjectsWithEqualWeightsShareWithoutTouchingEachOther)
{
    // Two shapers on the default weights; the first takes T_1 at tick 1, the
    // second follows at tick 2, then the first takes T_2 at tick 3: each
    // object's output follows its own lists only.
    const int n = 64 * 4;
    const floats input(n, 0.5f);
    vt::Patch p;
    const int source = p.signal(input);
    const int first = p.obj("curvemap~");
    const int second = p.obj("curvemap~");
    p.connect(source, 0, first, 0);
    p.connect(source, 0, second, 0);
    p.message(1, first, "list 0 1");
    p.message(2, second, "list 0 1");
    p.message(3, first, "list 0 0 1");
    p.record(first, 0, "first", n);
    p.record(second, 0, "second", n);
    const vt::Result r = vt::run(p, ticks_for(n));
    ASSERT_TRUE(r.ok()) << r.report();
    const int at = point_of(0.5f);
    const float chebyshev = model_function({0.0f, 0.33f, 0.33f, 0.33f})[at];
    const float identity = model_function({0, 1})[at];
    const float square = model_function({0, 0, 1})[at];
    const float first_expected[] = {chebyshev, identity, identity, square};
    const float second_expected[] = {chebyshev, chebyshev, identity, identity};
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(r.array("first")[i], first_expected[i / 64]) << i;
        ASSERT_EQ(r.array("second")[i], second_expected[i / 64]) << i;
    }
}
