// Window sets (Hamming, Hann, square-rooted, stretched, degenerate), fold and
// overlap-add.
#include "windows.h"

#include <gtest/gtest.h>

#include "fixtures.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using vt::bits;

using vantorel::fold;
using vantorel::makehamming;
using vantorel::makehanning;
using vantorel::makewindows;
using vantorel::overlapadd;

const double pi = 3.141592653589793;

struct WindowSet {
    std::vector<float> H, A, S;
};

enum class Kind { hamming, hann };

WindowSet build(Kind kind, int Nw, int N, int I, int odd)
{
    WindowSet set{std::vector<float>(Nw), std::vector<float>(Nw), std::vector<float>(Nw)};
    if (kind == Kind::hamming)
        makehamming(set.H.data(), set.A.data(), set.S.data(), Nw, N, I, odd);
    else
        makehanning(set.H.data(), set.A.data(), set.S.data(), Nw, N, I, odd);
    return set;
}

double sum(const std::vector<float>& v)
{
    double s = 0;
    for (float x : v)
        s += x;
    return s;
}

TEST(Windows, Hann8By8Hop2)
{
    const WindowSet w = build(Kind::hann, 8, 8, 2, 0);
    EXPECT_EQ(w.H[0], 0.0f);
    EXPECT_EQ(w.H[7], 0.0f);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(w.H[i], 0.5 * (1 - std::cos(2 * pi * i / 7)), 1e-7) << i;
        EXPECT_EQ(w.H[i], w.H[7 - i]) << i;
    }
    EXPECT_NEAR(sum(w.A), 2.0, 1e-6);
    // S is A divided by A's energy at the hop positions 0, 2, 4, 6.
    double energy = 0;
    for (int k = 0; k < 8; k += 2)
        energy += static_cast<double>(w.A[k]) * w.A[k];
    for (int i = 1; i < 7; ++i)
        EXPECT_NEAR(w.S[i] / w.A[i], 1.0 / energy, 1e-6 / energy) << i;
    EXPECT_EQ(w.S[0], 0.0f);
}

TEST(Windows, HammingShapeAndEnds)
{
    // Element 0 is the float 0.08 (0x3da3d70a); square-rooted, the float of the
    // square root taken in double (0x3e90d0c3, where sqrtf(0.08f) would give
    // 0x3e90d0c2). Symmetric and non-zero at both ends.
    const WindowSet plain = build(Kind::hamming, 8, 8, 2, 0);
    const WindowSet root = build(Kind::hamming, 8, 8, 2, 1);
    EXPECT_EQ(bits(plain.H[0]), 0x3da3d70au);
    EXPECT_EQ(bits(root.H[0]), 0x3e90d0c3u);
    for (int i = 0; i < 8; ++i) {
        const double shape = 0.54 - 0.46 * std::cos(2 * pi * i / 7);
        EXPECT_NEAR(plain.H[i], shape, 1e-7) << i;
        EXPECT_NEAR(root.H[i], std::sqrt(shape), 1e-7) << i;
        EXPECT_NEAR(plain.A[i], plain.A[7 - i], 1e-7) << i;
        EXPECT_NEAR(plain.S[i], plain.S[7 - i], 1e-7) << i;
    }
    EXPECT_GT(plain.A[0], 0.0f);
    EXPECT_GT(plain.S[7], 0.0f);

    // makewindows is makehamming with odd 0.
    WindowSet same{std::vector<float>(8), std::vector<float>(8), std::vector<float>(8)};
    makewindows(same.H.data(), same.A.data(), same.S.data(), 8, 8, 2);
    EXPECT_EQ(same.H, plain.H);
    EXPECT_EQ(same.A, plain.A);
    EXPECT_EQ(same.S, plain.S);

    // Square-rooted Hann: 0 at the ends, sqrt of the shape between.
    const WindowSet hann_root = build(Kind::hann, 8, 8, 2, 1);
    EXPECT_EQ(hann_root.H[0], 0.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(hann_root.H[i], std::sqrt(0.5 * (1 - std::cos(2 * pi * i / 7))), 1e-7) << i;
}

TEST(Windows, AnalysisWindowSumsToTwo)
{
    struct Case {
        Kind kind;
        int Nw, N, I, odd;
    };
    const Case cases[] = {
        {Kind::hann, 8, 8, 2, 0},      {Kind::hamming, 8, 8, 2, 0},    {Kind::hann, 256, 256, 64, 0},
        {Kind::hann, 256, 256, 64, 1}, {Kind::hamming, 1024, 1024, 512, 0}, {Kind::hann, 16, 8, 4, 0},
        {Kind::hann, 512, 256, 64, 0}, {Kind::hann, 17, 8, 4, 0},     {Kind::hamming, 4096, 1024, 256, 0},
        {Kind::hann, 64, 128, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Nw << "/" << c.N << "/" << c.I << " odd " << c.odd);
        const WindowSet w = build(c.kind, c.Nw, c.N, c.I, c.odd);
        EXPECT_NEAR(sum(w.A), 2.0, 2e-6 * std::sqrt(static_cast<double>(c.Nw)));
    }
}

TEST(Windows, HannOverlapAddsToUnity)
{
    // A[i] * S[i] summed over the offsets i, i + I, i + 2I, i + 3I.
    for (int N : {256, 1024}) {
        SCOPED_TRACE(N);
        const int I = N / 4;
        const WindowSet w = build(Kind::hann, N, N, I, 0);
        for (int i = 0; i < I; ++i) {
            double total = 0;
            for (int k = i; k < N; k += I)
                total += static_cast<double>(w.A[k]) * w.S[k];
            EXPECT_NEAR(total, 1.0, 4e-4) << i;
        }
    }
}

TEST(Windows, StretchedHann16By8Hop4)
{
    // Window twice the frame: A and S take the sinc factors sin(pi x/N)(N/pi)/x
    // and sin(pi x/I)(I/pi)/x at x = -7.5 ... 7.5; A is scaled to sum 2 and S by
    // the inverse of that factor. H keeps the plain shape.
    const int Nw = 16, N = 8, I = 4;
    const WindowSet w = build(Kind::hann, Nw, N, I, 0);
    std::vector<double> a(Nw), s(Nw);
    double a_sum = 0;
    for (int i = 0; i < Nw; ++i) {
        const double shape = 0.5 * (1 - std::cos(2 * pi * i / (Nw - 1)));
        EXPECT_NEAR(w.H[i], shape, 1e-7) << i;
        const double x = i - 7.5;
        a[i] = shape * std::sin(pi * x / N) * (N / pi) / x;
        s[i] = shape * std::sin(pi * x / I) * (I / pi) / x;
        a_sum += a[i];
    }
    bool negative_s = false;
    for (int i = 0; i < Nw; ++i) {
        EXPECT_NEAR(w.A[i], a[i] * 2 / a_sum, 1e-6) << i;
        EXPECT_NEAR(w.S[i], s[i] * a_sum / 2, 1e-6) << i;
        EXPECT_GE(w.A[i], 0.0f) << i;
        negative_s = negative_s || w.S[i] < 0.0f;
    }
    EXPECT_TRUE(negative_s);
    EXPECT_LT(w.S[1], 0.0f);
    EXPECT_LT(w.S[14], 0.0f);

    // An odd stretched length puts x = 0 on the centre element, which keeps
    // its shape value (scaled like the rest) instead of 0/0.
    const WindowSet odd = build(Kind::hann, 17, 8, 4, 0);
    for (int i = 0; i < 17; ++i) {
        EXPECT_TRUE(std::isfinite(odd.A[i])) << i;
        EXPECT_TRUE(std::isfinite(odd.S[i])) << i;
    }
    EXPECT_EQ(odd.H[8], 1.0f);
    EXPECT_GT(odd.A[8], odd.A[7]);
}

TEST(Windows, DegenerateLengthsStayFinite)
{
    // Length 0 writes nothing; lengths 1 and 2 (a Hann shape that sums to 0)
    // and hops that put every energy sample on a zero of the window (I = Nw - 1
    // and I >= Nw) give finite windows, never NaN.
    const float sentinel = -5.0f;
    for (Kind kind : {Kind::hamming, Kind::hann}) {
        for (int Nw = 0; Nw <= 8; ++Nw) {
            for (int N : {1, 2, 8}) {
                for (int I : {0, 1, 2, 7, 8, 16}) {
                    SCOPED_TRACE(testing::Message() << (kind == Kind::hann ? "hann " : "hamming ") << Nw << "/"
                                                    << N << "/" << I);
                    std::vector<float> H(Nw + 1, sentinel), A(Nw + 1, sentinel), S(Nw + 1, sentinel);
                    if (kind == Kind::hann)
                        makehanning(H.data(), A.data(), S.data(), Nw, N, I, 0);
                    else
                        makehamming(H.data(), A.data(), S.data(), Nw, N, I, 0);
                    EXPECT_EQ(H[Nw], sentinel);
                    EXPECT_EQ(A[Nw], sentinel);
                    EXPECT_EQ(S[Nw], sentinel);
                    for (int i = 0; i < Nw; ++i) {
                        EXPECT_TRUE(std::isfinite(H[i]) && std::isfinite(A[i]) && std::isfinite(S[i])) << i;
                    }
                }
            }
        }
    }

    // The cases themselves: Hann of 1 and 2 stays all zero; Hamming of 1 gives
    // A = 2 and S = 2 / 2^2; Hann 8/8 at hop 8 has energy S[0]^2 = 0, so S keeps
    // the analysis scaling.
    const WindowSet hann2 = build(Kind::hann, 2, 8, 2, 0);
    EXPECT_EQ(hann2.A, std::vector<float>({0.0f, 0.0f}));
    EXPECT_EQ(hann2.S, std::vector<float>({0.0f, 0.0f}));
    const WindowSet hamming1 = build(Kind::hamming, 1, 8, 1, 0);
    EXPECT_EQ(hamming1.A[0], 2.0f);
    EXPECT_EQ(hamming1.S[0], 0.5f);
    const WindowSet no_overlap = build(Kind::hann, 8, 8, 8, 0);
    EXPECT_EQ(no_overlap.S, no_overlap.A);
    EXPECT_NEAR(sum(no_overlap.A), 2.0, 1e-6);
}

// Slot of input sample i in a frame of N at rotation n, worked out in 64 bits.
int slot(long long n, long long i, long long N)
{
    return static_cast<int>((((n + i) % N) + N) % N);
}

TEST(Fold, RotationTable)
{
    // Unit window, input i + 1: frame[(n + i) mod N] = input[i]; every other
    // slot is cleared. Large negative rotations cost no more than small ones.
    struct Case {
        int Nw, N, n;
    };
    const Case cases[] = {
        {8, 8, 0},         {8, 8, 3},        {8, 8, -8},       {8, 8, -24},         {8, 8, -1},
        {5, 8, 6},         {8, 8, INT_MIN},  {8, 8, INT_MAX},  {6, 7, -1000000007}, {3, 5, INT_MIN + 1},
        {4, 1, -3},        {8, 8, 8},        {7, 12, 123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Nw << "/" << c.N << " n " << c.n);
        std::vector<float> input(c.Nw), window(c.Nw, 1.0f), frame(c.N, 99.0f);
        for (int i = 0; i < c.Nw; ++i)
            input[i] = static_cast<float>(i + 1);
        fold(input.data(), window.data(), c.Nw, frame.data(), c.N, c.n);
        std::vector<float> expected(c.N, 0.0f);
        for (int i = 0; i < c.Nw; ++i)
            expected[slot(c.n, i, c.N)] += input[i];
        EXPECT_EQ(frame, expected);
    }

    // Two fixed cases: n = 3, N = 8 puts input[0] at frame[3] and
    // input[5] at frame[0]; n = -N puts input[0] at frame[0].
    std::vector<float> input = {1, 2, 3, 4, 5, 6, 7, 8}, window(8, 1.0f), frame(8);
    fold(input.data(), window.data(), 8, frame.data(), 8, 3);
    EXPECT_EQ(frame[3], 1.0f);
    EXPECT_EQ(frame[0], 6.0f);
    fold(input.data(), window.data(), 8, frame.data(), 8, -8);
    EXPECT_EQ(frame[0], 1.0f);
}

TEST(Fold, TimeAliasingWhenWindowIsLonger)
{
    // Nw = 2N: input[i] W[i] and input[i + N] W[i + N] share frame[(n + i) mod N].
    const int N = 8, Nw = 16, n = -3;
    std::vector<float> input(Nw), window(Nw), frame(N);
    for (int i = 0; i < Nw; ++i) {
        input[i] = static_cast<float>(i + 1);
        window[i] = 0.5f + 0.25f * static_cast<float>(i % 3);
    }
    fold(input.data(), window.data(), Nw, frame.data(), N, n);
    for (int i = 0; i < N; ++i)
        EXPECT_EQ(frame[slot(n, i, N)], input[i] * window[i] + input[i + N] * window[i + N]) << i;
}

TEST(Fold, OverlapAddUndoesTheRotation)
{
    // With unit windows and Nw <= N, fold then overlapadd at the same rotation
    // returns the input, added onto what the output held; elements at and
    // beyond Nw are never touched.
    struct Case {
        int Nw, N, n;
    };
    const Case cases[] = {{8, 8, 0}, {8, 8, 5}, {8, 8, -13}, {5, 8, 6}, {1, 1, -7}, {16, 64, INT_MIN}, {64, 64, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Nw << "/" << c.N << " n " << c.n);
        std::vector<float> input(c.Nw), window(c.Nw, 1.0f), frame(c.N);
        for (int i = 0; i < c.Nw; ++i)
            input[i] = 0.5f * static_cast<float>(i) - 3.0f;
        std::vector<float> output(c.Nw + 4);
        for (size_t i = 0; i < output.size(); ++i)
            output[i] = 100.0f + static_cast<float>(i);
        fold(input.data(), window.data(), c.Nw, frame.data(), c.N, c.n);
        overlapadd(frame.data(), c.N, window.data(), output.data(), c.Nw, c.n);
        for (int i = 0; i < c.Nw; ++i)
            EXPECT_EQ(output[i], 100.0f + static_cast<float>(i) + input[i]) << i;
        for (size_t i = c.Nw; i < output.size(); ++i)
            EXPECT_EQ(output[i], 100.0f + static_cast<float>(i)) << i;
    }
}

TEST(Fold, OverlapAddReadsTheRotatedFrameWithItsWindow)
{
    // output[i] += frame[(n + i) mod N] * W[i], also past one turn of the frame.
    const int N = 4, Nw = 10, n = -6;
    const std::vector<float> frame = {1, 2, 3, 4};
    std::vector<float> window(Nw), output(Nw, 1.0f);
    for (int i = 0; i < Nw; ++i)
        window[i] = static_cast<float>(i + 1);
    overlapadd(frame.data(), N, window.data(), output.data(), Nw, n);
    for (int i = 0; i < Nw; ++i)
        EXPECT_EQ(output[i], 1.0f + frame[slot(n, i, N)] * window[i]) << i;
}

TEST(Fold, FrameSizeBelowOneDoesNothing)
{
    // Outside the callers' limits: no division by zero, no endless loop.
    std::vector<float> input(4, 1.0f), window(4, 1.0f), frame(4, 7.0f), output(4, 7.0f);
    fold(input.data(), window.data(), 4, frame.data(), 0, -5);
    overlapadd(frame.data(), 0, window.data(), output.data(), 4, -5);
    EXPECT_EQ(frame, std::vector<float>(4, 7.0f));
    EXPECT_EQ(output, std::vector<float>(4, 7.0f));
}

}  // namespace
