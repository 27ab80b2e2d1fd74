// Click countdown with fractional carry: a stream that clicks once per period
// (samples, fractional), the remainder of every period carried into the next,
// so that a long run keeps the period exactly on average: each click falls on
// the first sample at or after its time (a 2.5-sample period started at
// sample 0 clicks at 0, 3, 5, 8, 10, ...).
//
// The state c is the samples left until the next click, plus one. Per sample:
// d = c; c = d - 1; when d <= 1 the sample clicks and c += period. A stream
// (re)started gets c = 1: it clicks at the next sample it runs.
//
// Per block the user calls countdown_run (or countdown_run_synced, which
// restarts the stream at every non-zero sample of a sync input) with a click
// callback: write a click into an outlet vector, or arm a deferred outlet
// (shared/host/deferred.h) to turn it into a message. Used by metrogrid~; the
// sequencers and click utilities to come count their steps the same way.
#pragma once

#include <cmath>

namespace vantorel {

// Below 2^53 each step c - 1 of a countdown c > 1 is exact.
inline constexpr double countdown_exact_limit = 9007199254740992.0;

// Runs the countdown c over n samples, calling click(j) at every sample j
// (0 ... n - 1) that clicks, and returns the new c. While c lies in (1, 2^53)
// the samples up to the next click are skipped at once, with the result that
// stepping them one by one gives; any other c (huge, negative, NaN, a negative
// period) is stepped sample by sample, so the cost stays bounded by n.
template <class Click>
inline double countdown_run(double c, double period, int n, Click click)
{
    int j = 0;
    while (j < n) {
        if (c > 1.0 && c < countdown_exact_limit) {
            const double quiet = std::ceil(c - 1.0);  // samples before d <= 1
            const int left = n - j;
            if (quiet >= static_cast<double>(left))
                return c - static_cast<double>(left);
            const int skip = static_cast<int>(quiet);
            c -= static_cast<double>(skip);
            j += skip;
        }
        const double d = c;
        c = d - 1.0;
        if (d <= 1.0) {
            click(j);
            c += period;
        }
        ++j;
    }
    return c;
}

// countdown_run over n samples, restarted (c = 1) before every sample j whose
// sync[j] is non-zero: the stream clicks at that sample.
template <class Click>
inline double countdown_run_synced(double c, double period, const float *sync, int n, Click click)
{
    int from = 0;
    auto shifted = [&](int j) { click(from + j); };
    for (int j = 0; j < n; ++j) {
        if (sync[j] == 0.0f)
            continue;
        c = countdown_run(c, period, j - from, shifted);
        c = 1.0;
        from = j;
    }
    return countdown_run(c, period, n - from, shifted);
}

}  // namespace vantorel
