// The stochastic polyline against a scripted generator: this executable's
// rand() replaces the C runtime's, so every draw of boundrand is known.
#include "stochastic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

namespace {

std::deque<int> scripted;
int overdrawn = 0;  // draws made with the script empty

}  // namespace

extern "C" int rand(void) noexcept
{
    if (scripted.empty()) {
        ++overdrawn;
        return 0;
    }
    const int r = scripted.front();
    scripted.pop_front();
    return r;
}

namespace {

using vantorel::StochasticPolyline;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// boundrand's value for a draw r, in its own single precision.
float drawn(int r, float lo, float hi) { return static_cast<float>(r % 32767) * (3.0518509e-05f * (hi - lo)) + lo; }

// `current` after a step with draw r: u * deviation * global rounded to float,
// added in double and rounded to float.
double walked(double current, int r, double deviation, double global)
{
    const float step = static_cast<float>(static_cast<double>(drawn(r, -1, 1)) * deviation * global);
    return static_cast<float>(current + static_cast<double>(step));
}

// A polyline with its own storage.
struct Line {
    std::vector<double> values, norm_breaks, x_deviations, y_deviations;
    std::vector<int> breaks;
    StochasticPolyline line;

    explicit Line(int count)
        : values(vantorel::stochastic_capacity), norm_breaks(vantorel::stochastic_capacity),
          x_deviations(vantorel::stochastic_capacity), y_deviations(vantorel::stochastic_capacity),
          breaks(vantorel::stochastic_capacity)
    {
        line = {count, values.data(), breaks.data(), norm_breaks.data(), x_deviations.data(), y_deviations.data()};
    }
    // Sets times, values and deviations of every point.
    void set(const std::vector<double> &t, const std::vector<double> &v, const std::vector<double> &dx,
             const std::vector<double> &dy)
    {
        for (size_t i = 0; i < t.size(); ++i) {
            norm_breaks[i] = t[i];
            values[i] = v[i];
            x_deviations[i] = dx[i];
            y_deviations[i] = dy[i];
        }
    }
    std::vector<double> times() const { return {norm_breaks.begin(), norm_breaks.begin() + line.count}; }
    std::vector<double> amplitudes() const { return {values.begin(), values.begin() + line.count}; }
    std::vector<int> offsets() const { return {breaks.begin(), breaks.begin() + line.count}; }
};

void script(std::initializer_list<int> draws)
{
    scripted = draws;
    overdrawn = 0;
}

}  // namespace

TEST(StochasticPeriod, Cases)
{
    struct Case {
        double sr, frequency;
        int current, expected;
    };
    const Case cases[] = {
        {44100, 100, 7, 441},
        {44100, 200, 7, 220},
        {44100, 30000, 7, 1},
        {44100, 1e9, 7, 0},
        {44100, infinity, 7, 0},
        {48000, 0.7, 7, 68571},
        {44100, 0, 7, 7},                      // keeps the period in force
        {44100, -5, 7, 7},
        {44100, not_a_number, 7, 7},
        {44100, 0.00001, 7, 1073741824},       // 4.41e9 samples: clamped to 2^30
        {44100, 1e-30, 7, 1073741824},
        {44100, 44100.0 / 1073741824.0, 7, 1073741824},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vantorel::stochastic_period(c.sr, c.frequency, c.current), c.expected)
            << c.sr << " Hz / " << c.frequency << " Hz";
}

TEST(StochasticDraw, AmplitudeThenTimePerPointTimesSortedAloneThenDeviations)
{
    Line w(5);
    // Inner points 1, 2, 3: amplitude then time; then y and x deviation of points 0 ... 4.
    script({100, 30000, 32766, 5000, 0, 16000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 32767 + 10});
    vantorel::stochastic_draw(w.line, 441);
    EXPECT_TRUE(scripted.empty());
    EXPECT_EQ(overdrawn, 0);

    const double t1 = drawn(30000, 0.05f, 0.95f), t2 = drawn(5000, 0.05f, 0.95f), t3 = drawn(16000, 0.05f, 0.95f);
    ASSERT_LT(t2, t3);
    ASSERT_LT(t3, t1);
    EXPECT_EQ(w.times(), (std::vector<double>{0, t2, t3, t1, 1}));
    // The amplitudes stay with their draw order, not with the sorted times.
    EXPECT_EQ(w.amplitudes(), (std::vector<double>{0, drawn(100, -1, 1), drawn(32766, -1, 1), drawn(0, -1, 1), 0}));
    EXPECT_EQ(w.offsets(), (std::vector<int>{0, static_cast<int>(t2 * 441), static_cast<int>(t3 * 441),
                                             static_cast<int>(t1 * 441), 441}));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w.y_deviations[i], drawn(1 + 2 * i, 0, 0.99f)) << i;
        EXPECT_EQ(w.x_deviations[i], drawn(2 + 2 * i, 0, 0.99f)) << i;
    }
}

TEST(StochasticDraw, TwoPointsDrawOnlyDeviations)
{
    Line w(2);
    script({1, 2, 3, 4});
    vantorel::stochastic_draw(w.line, 100);
    EXPECT_TRUE(scripted.empty());
    EXPECT_EQ(overdrawn, 0);
    EXPECT_EQ(w.times(), (std::vector<double>{0, 1}));
    EXPECT_EQ(w.amplitudes(), (std::vector<double>{0, 0}));
    EXPECT_EQ(w.offsets(), (std::vector<int>{0, 100}));
}

TEST(StochasticWalk, AmplitudesThenTimesClampedThenSortedCarryingAmplitudes)
{
    Line w(6);
    w.set({0, 0.25, 0.5, 0.625, 0.75, 1}, {0, 0.5, -0.25, 0.125, 0.9, 0},
          {0.5, 0.875, 0.25, 0.75, 0.125, 0.5}, {0.5, 0.25, 0.5, 0.75, 0.5, 0.5});
    const int amplitude_draws[] = {30000, 100, 2, 32766};
    const int time_draws[] = {32766, 20000, 0, 9000};
    script({30000, 100, 2, 32766, 32766, 20000, 0, 9000});
    const double devx = 1, devy = 0.3;
    vantorel::stochastic_walk(w.line, devx, devy);
    EXPECT_TRUE(scripted.empty());
    EXPECT_EQ(overdrawn, 0);

    std::vector<double> v(6, 0.0), t = {0, 0, 0, 0, 0, 1};
    const double old_v[] = {0, 0.5, -0.25, 0.125, 0.9, 0};
    const double old_t[] = {0, 0.25, 0.5, 0.625, 0.75, 1};
    const double dy[] = {0.5, 0.25, 0.5, 0.75, 0.5, 0.5};
    const double dx[] = {0.5, 0.875, 0.25, 0.75, 0.125, 0.5};
    for (int i = 1; i < 5; ++i) {
        // The clamps are the floats nearest 0.95 and 0.05.
        v[i] = std::max(std::min(walked(old_v[i], amplitude_draws[i - 1], dy[i], devy), double{0.95f}), -double{0.95f});
        t[i] = std::min(std::max(walked(old_t[i], time_draws[i - 1], dx[i], devx), double{0.05f}), double{0.95f});
    }
    // The fixture: point 4's amplitude passes 0.95, point 1's time passes 0.95
    // and point 3's falls below point 2's.
    ASSERT_GT(walked(0.9, 32766, 0.5, devy), 0.95f);
    ASSERT_EQ(t[1], 0.95f);
    ASSERT_EQ(v[4], 0.95f);
    ASSERT_LT(t[3], t[2]);
    ASSERT_LT(t[2], t[4]);
    EXPECT_EQ(w.times(), (std::vector<double>{0, t[3], t[2], t[4], t[1], 1}));
    EXPECT_EQ(w.amplitudes(), (std::vector<double>{0, v[3], v[2], v[4], v[1], 0}));
    // The walk leaves the breaks alone; stochastic_place puts them at the new times.
    vantorel::stochastic_place(w.line, 1000);
    EXPECT_EQ(w.offsets(), (std::vector<int>{0, static_cast<int>(t[3] * 1000), static_cast<int>(t[2] * 1000),
                                             static_cast<int>(t[4] * 1000), static_cast<int>(t[1] * 1000), 1000}));
}

TEST(StochasticWalk, EqualTimesKeepTheirOrder)
{
    Line w(6);
    const std::vector<double> zero(6, 0.0);
    w.set({0, 0.75, 0.5, 0.75, 0.25, 1}, {0, 0.1, 0.2, 0.3, 0.4, 0}, zero, zero);
    script({1, 2, 3, 4, 5, 6, 7, 8});  // zero deviations: the steps are 0 whatever u is
    vantorel::stochastic_walk(w.line, 1, 1);
    EXPECT_TRUE(scripted.empty());
    EXPECT_EQ(w.times(), (std::vector<double>{0, 0.25, 0.5, 0.75, 0.75, 1}));
    EXPECT_EQ(w.amplitudes(), (std::vector<double>{0, static_cast<float>(0.4), static_cast<float>(0.2),
                                                   static_cast<float>(0.1), static_cast<float>(0.3), 0}));
}

TEST(StochasticWalk, StepsThatAreNotNumbersAreNoSteps)
{
    // A NaN scale makes every step NaN; an infinite one does where u or the
    // deviation is 0 (0 times infinity). Such a step leaves its value (an
    // initial amplitude beyond 0.95 is still clamped); an infinite step
    // reaches the clamp. The breaks placed afterwards are ordinary offsets.
    struct Case {
        double devx, devy;
        std::vector<double> times, amplitudes;
    };
    const std::vector<double> start_t = {0, 0.25, 0.5, 0.75, 1};
    const std::vector<double> start_v = {0, -1, 0.5, 0.25, 0};
    const float top = 0.95f, bottom = 0.05f;
    const Case cases[] = {
        {not_a_number, not_a_number, start_t, {0, -top, 0.5, 0.25, 0}},
        {not_a_number, 0, start_t, {0, -top, 0.5, 0.25, 0}},
        // Point 1 has deviation 0: its steps are 0 * inf. Point 2 draws u = -1,
        // point 3 a positive u.
        {infinity, infinity, {0, bottom, 0.25, top, 1}, {0, -top, -top, top, 0}},
        {-infinity, -infinity, {0, bottom, 0.25, top, 1}, {0, -top, -top, top, 0}},
    };
    for (const Case &c : cases) {
        Line w(5);
        w.set(start_t, start_v, {0.5, 0, 0.5, 0.5, 0.5}, {0.5, 0, 0.5, 0.5, 0.5});
        script({7, 0, 30000, 7, 0, 30000});
        vantorel::stochastic_walk(w.line, c.devx, c.devy);
        vantorel::stochastic_place(w.line, 1000);
        EXPECT_EQ(w.times(), c.times) << c.devx << " " << c.devy;
        EXPECT_EQ(w.amplitudes(), c.amplitudes) << c.devx << " " << c.devy;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(w.breaks[i], static_cast<int>(c.times[i] * 1000)) << i;
    }
}

TEST(StochasticNewAmps, InnerAmplitudesOnlyAndNothingForTwoPoints)
{
    Line two(2);
    two.set({0, 1}, {0, 0}, {0, 0}, {0, 0});
    script({5});
    vantorel::stochastic_new_amps(two.line);
    EXPECT_EQ(scripted.size(), 1u);  // drew nothing
    EXPECT_EQ(two.amplitudes(), (std::vector<double>{0, 0}));

    Line w(5);
    const std::vector<double> t = {0, 0.25, 0.5, 0.75, 1};
    w.set(t, {0, 0.1, 0.2, 0.3, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0});
    vantorel::stochastic_place(w.line, 100);
    script({0, 32766, 16383});
    vantorel::stochastic_new_amps(w.line);
    EXPECT_TRUE(scripted.empty());
    EXPECT_EQ(overdrawn, 0);
    EXPECT_EQ(w.amplitudes(), (std::vector<double>{0, -0.95f, drawn(32766, -0.95f, 0.95f),
                                                   drawn(16383, -0.95f, 0.95f), 0}));
    EXPECT_EQ(w.times(), t);
    EXPECT_EQ(w.offsets(), (std::vector<int>{0, 25, 50, 75, 100}));
}
