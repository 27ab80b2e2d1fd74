#include "stochastic.h"

#include "random.h"

#include <cmath>

namespace vantorel {

namespace {

// The clamps of the walk and the range of the initial times, in single precision.
constexpr float lowest_time = 0.05f;
constexpr float highest_time = 0.95f;
constexpr float largest_amplitude = 0.95f;
constexpr float largest_deviation = 0.99f;

// Sorts the times of points 1 ... count - 1 by straight insertion (a time
// moves left past every time strictly greater than it), moving the matching
// entries of `carried` with them when it is given.
void sort_by_time(StochasticPolyline &line, double *carried)
{
    double *t = line.norm_breaks;
    for (int j = 2; j < line.count; ++j) {
        const double time = t[j];
        const double value = carried ? carried[j] : 0.0;
        int i = j - 1;
        for (; i >= 1 && t[i] > time; --i) {
            t[i + 1] = t[i];
            if (carried)
                carried[i + 1] = carried[i];
        }
        t[i + 1] = time;
        if (carried)
            carried[i + 1] = value;
    }
}

// `current` moved by u * deviation * global: the product in double rounded to
// float, the sum in double rounded to float. A step that is not a number is
// no step.
float stepped(double current, double deviation, double global)
{
    const double u = boundrand(-1.0f, 1.0f);
    const float step = static_cast<float>(u * deviation * global);
    if (std::isnan(step))
        return static_cast<float>(current);
    return static_cast<float>(current + static_cast<double>(step));
}

}  // namespace

int stochastic_period(double sr, double frequency, int current)
{
    if (!(frequency > 0.0))
        return current;
    double q = sr / frequency;
    if (!(q <= stochastic_longest_period))
        q = stochastic_longest_period;
    if (!(q >= 0.0))
        q = 0.0;
    return static_cast<int>(q);
}

void stochastic_draw(StochasticPolyline &line, int period)
{
    const int n = line.count;
    line.norm_breaks[0] = 0.0;
    line.values[0] = 0.0;
    line.norm_breaks[n - 1] = 1.0;
    line.values[n - 1] = 0.0;
    for (int i = 1; i < n - 1; ++i) {
        line.values[i] = boundrand(-1.0f, 1.0f);
        line.norm_breaks[i] = boundrand(lowest_time, highest_time);
    }
    sort_by_time(line, nullptr);
    stochastic_place(line, period);
    for (int i = 0; i < n; ++i) {
        line.y_deviations[i] = boundrand(0.0f, largest_deviation);
        line.x_deviations[i] = boundrand(0.0f, largest_deviation);
    }
}

void stochastic_walk(StochasticPolyline &line, double devx, double devy)
{
    const int n = line.count;
    for (int i = 1; i < n - 1; ++i) {
        float v = stepped(line.values[i], line.y_deviations[i], devy);
        if (v > largest_amplitude)
            v = largest_amplitude;
        if (v < -largest_amplitude)
            v = -largest_amplitude;
        line.values[i] = v;
    }
    for (int i = 1; i < n - 1; ++i) {
        float t = stepped(line.norm_breaks[i], line.x_deviations[i], devx);
        if (t < lowest_time)
            t = lowest_time;
        if (t > highest_time)
            t = highest_time;
        line.norm_breaks[i] = t;
    }
    sort_by_time(line, line.values);
}

void stochastic_place(StochasticPolyline &line, int period)
{
    // Times lie in [0, 1] and the period in [0, 2^30]: the product fits an int.
    const double p = static_cast<double>(period);
    for (int i = 0; i < line.count; ++i)
        line.breaks[i] = static_cast<int>(line.norm_breaks[i] * p);
}

void stochastic_new_amps(StochasticPolyline &line)
{
    if (line.count < 3)
        return;
    for (int i = 1; i < line.count - 1; ++i)
        line.values[i] = boundrand(-largest_amplitude, largest_amplitude);
}

}  // namespace vantorel
