// picker~ in the real host: one outlet per creation value, 1.0 where the
// input equals it exactly.
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

floats clicks(int n, std::initializer_list<std::pair<int, float>> at)
{
    floats v(n, 0.0f);
    for (auto [i, value] : at)
        v[i] = value;
    return v;
}

// A picker~ with the given arguments on `input`, every outlet recorded as out0, out1, ...
vt::Result run_picker(const std::string &arguments, int outlets, const floats &input, int block = 64)
{
    vt::Patch p;
    p.block_size = block;
    const int picker = p.obj("picker~ " + arguments);
    p.connect(p.signal(input), 0, picker, 0);
    for (int k = 0; k < outlets; ++k)
        p.record(picker, k, "out" + std::to_string(k), static_cast<int>(input.size()));
    const int tick = block > 64 ? block : 64;
    return vt::run(p, (static_cast<int>(input.size()) + tick - 1) / tick + 1);
}

}  // namespace

TEST(Picker, EachOutletFiresWhereTheInputEqualsItsValue)
{
    const float above_two = std::nextafter(2.0f, 3.0f);  // 2.0000002
    struct Case {
        const char *what;
        std::string arguments;
        floats input;
        std::vector<floats> want;  // per outlet
    };
    const int n = 32;
    const Case cases[] = {
        {"1 2 3",
         "1 2 3",
         clicks(n, {{2, 2.0f}, {5, above_two}, {9, 1.0f}, {13, 3.0f}, {17, -2.0f}, {20, 2.0f}}),
         {clicks(n, {{9, 1}}), clicks(n, {{2, 1}, {20, 1}}), clicks(n, {{13, 1}})}},
        {"equal values all fire", "2 2", clicks(n, {{4, 2.0f}, {6, 1.0f}}),
         {clicks(n, {{4, 1}}), clicks(n, {{4, 1}})}},
        {"0 never fires", "0 5", clicks(n, {{7, 5.0f}}), {clicks(n, {}), clicks(n, {{7, 1}})}},
        {"a symbol picks 0", "-0.5 foo", clicks(n, {{3, -0.5f}}), {clicks(n, {{3, 1}}), clicks(n, {})}},
    };
    for (const Case &c : cases) {
        const vt::Result r = run_picker(c.arguments, static_cast<int>(c.want.size()), c.input);
        ASSERT_TRUE(r.ok()) << c.what << "\n" << r.report();
        for (size_t k = 0; k < c.want.size(); ++k)
            EXPECT_EQ(r.array("out" + std::to_string(k)), c.want[k]) << c.what << ", outlet " << k;
        EXPECT_TRUE(r.lines().empty()) << c.what << "\n" << r.report();
    }
}

TEST(Picker, WithoutArgumentsItHasNoOutletsAndRuns)
{
    vt::Patch p;
    const int picker = p.obj("picker~");
    p.connect(p.signal(clicks(64, {{1, 1.0f}})), 0, picker, 0);
    p.connect(picker, 0, p.obj("print never"), 0);  // no such outlet: the host refuses the connection
    const vt::Result r = vt::run(p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_TRUE(r.printed("never").empty());
    for (const std::string &line : r.lines())
        EXPECT_NE(line.find("connect"), std::string::npos) << r.report();
}

TEST(Picker, BlocksBeyondEightThousandSamplesAreRoutedWhole)
{
    const int n = 16384;
    const floats input = clicks(n, {{100, 2.0f}, {10000, 2.0f}, {16383, 1.0f}});
    // The outlet that aliases the inlet's vector is written at each index after the input there is read.
    const vt::Result r = run_picker("1 2", 2, input, n);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("out0"), clicks(n, {{16383, 1}}));
    EXPECT_EQ(r.array("out1"), clicks(n, {{100, 1}, {10000, 1}}));
}

TEST(Picker, ManyValuesMakeAsManyOutlets)
{
    // More than a 16-bit count holds: the last value still gets its own outlet.
    const int values = 32769;
    std::string arguments;
    for (int k = 0; k < values; ++k)
        arguments += std::to_string(k + 1) + " ";
    vt::Patch p;
    const int picker = p.obj("picker~ " + arguments);
    p.connect(p.signal(clicks(64, {{3, 32769.0f}, {5, 1.0f}})), 0, picker, 0);
    p.record(picker, values - 1, "last", 64);
    p.record(picker, 0, "first", 64);
    const vt::Result r = vt::run(p, 2);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("last"), clicks(64, {{3, 1}}));
    EXPECT_EQ(r.array("first"), clicks(64, {{5, 1}}));
}

TEST(Picker, AZeroBlockRateGivesEveryOutletZeros)
{
    // 26 nested subpatches, each downsampling by 64, bring the block rate to 0;
    // the innermost [switch~] computes one block on a bang. [sig~ 3] fills a
    // buffer the host hands on to picker~'s outlets when it frees it.
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("picker-zero-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    {
        const int levels = 26;
        std::ofstream out(dir + "/zerorate.pd");
        out << "#N canvas 0 0 450 300 12;\n";
        for (int i = 0; i < levels; ++i)
            out << "#N canvas 0 0 450 300 level" << i << " 0;\n";
        out << "#X obj 20 20 switch~ 64 1 0.015625;\n"
               "#X obj 20 50 r zr_go;\n"
               "#X obj 20 80 t b b;\n"
               "#X obj 20 110 sig~ 3;\n"
               "#X obj 20 140 picker~ 3 3;\n"
               "#X obj 20 170 tabwrite~ zr0;\n"
               "#X obj 120 170 tabwrite~ zr1;\n"
               "#X connect 1 0 2 0;\n#X connect 2 0 0 0;\n#X connect 2 1 5 0;\n#X connect 2 1 6 0;\n"
               "#X connect 3 0 4 0;\n#X connect 4 0 5 0;\n#X connect 4 1 6 0;\n";
        for (int i = 0; i < levels; ++i) {
            out << "#X restore 20 20 pd level;\n";
            if (i < levels - 1)
                out << "#X obj 20 60 block~ 64 1 0.015625;\n";
        }
    }
    vt::Patch p;
    for (const char *name : {"zr0", "zr1"}) {
        p.array(name, floats(64, 9.0f));
        p.dump(name);
    }
    p.obj("zerorate");
    p.send(2, "zr_go", "bang");
    vt::Options options;
    options.extra_args = {"-path", dir};
    const vt::Result r = vt::run(p, 4, options);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.array("zr0"), floats(64, 0.0f));  // 9 where the block never ran
    EXPECT_EQ(r.array("zr1"), floats(64, 0.0f));
}
