// The click scan against plain sample-by-sample loops, on every length up to
// a few groups of eight and clicks at every position, -0 and NaN included.
#include "clickscan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using floats = std::vector<float>;

int plain_last(const floats &in, int n)
{
    int last = -1;
    for (int i = 0; i < n; ++i)
        if (in[i] != 0.0f)
            last = i;
    return last;
}

floats plain_hold(const floats &in, int n, float held)
{
    floats out(n);
    for (int i = 0; i < n; ++i) {
        if (in[i] != 0.0f)
            held = in[i];
        out[i] = held;
    }
    return out;
}

bool same_bits(const floats &a, const floats &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0);
}

// Blocks of n samples, -0 everywhere but for clicks at `at` (and, for a
// second click, at `also`).
floats block(int n, int at, int also, float value)
{
    floats v(n, -0.0f);
    if (at >= 0)
        v[at] = value;
    if (also >= 0)
        v[also] = -2.5f;
    return v;
}

}  // namespace

TEST(Clickscan, LastClickAndHoldMatchPlainLoops)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float value : {1.0f, -0.125f, 1e-30f, nan}) {
        for (int n = 0; n <= 27; ++n) {
            for (int at = -1; at < n; ++at) {
                for (int also : {-1, 0, n / 2, n - 1}) {
                    if (also >= n)
                        continue;
                    const floats in = block(n, at, also, value);
                    EXPECT_EQ(vantorel::last_click(in.data(), n), plain_last(in, n)) << n << " " << at;
                    floats out(n, 9.0f);
                    const float held = vantorel::hold_clicks(in.data(), out.data(), n, 0.75f);
                    const floats want = plain_hold(in, n, 0.75f);
                    EXPECT_TRUE(same_bits(out, want)) << n << " " << at << " " << also;
                    const float want_held = n > 0 ? want[n - 1] : 0.75f;
                    EXPECT_TRUE(std::memcmp(&held, &want_held, sizeof held) == 0) << n << " " << at;
                    // In place: the output vector is the input's.
                    floats shared = in;
                    vantorel::hold_clicks(shared.data(), shared.data(), n, 0.75f);
                    EXPECT_TRUE(same_bits(shared, want)) << "in place " << n << " " << at;
                }
            }
        }
    }
}
