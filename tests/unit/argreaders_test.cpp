// The argument readers and power_of_two: present arguments of the right kind
// overwrite the caller's default, everything else leaves it.
#include "argreaders.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

t_symbol name_a{const_cast<char *>("snd"), nullptr, nullptr};
t_symbol name_b{const_cast<char *>("other"), nullptr, nullptr};

// The argument list `snd 2.5 -3 other`.
struct Args {
    t_atom atoms[4];
    Args()
    {
        SETSYMBOL(&atoms[0], &name_a);
        SETFLOAT(&atoms[1], 2.5f);
        SETFLOAT(&atoms[2], -3.0f);
        SETSYMBOL(&atoms[3], &name_b);
    }
};

}  // namespace

TEST(ArgReaders, FloatReaderTakesOnlyPresentFloats)
{
    const Args args;
    struct Case {
        int index;
        int argc;
        t_float expected;  // the default is 7
    };
    const Case cases[] = {
        {1, 4, 2.5f}, {2, 4, -3.0f},
        {0, 4, 7.0f},   // a symbol: the default stays
        {3, 4, 7.0f},   // a symbol
        {2, 2, 7.0f},   // beyond argc
        {4, 4, 7.0f},   // beyond the list
        {-1, 4, 7.0f},  // before it
        {0, 0, 7.0f},   // no arguments at all
    };
    for (const Case &c : cases) {
        t_float value = 7.0f;
        vantorel::atom_arg_getfloat(&value, c.index, c.argc, args.atoms);
        EXPECT_EQ(value, c.expected) << "index " << c.index << " argc " << c.argc;
    }
}

TEST(ArgReaders, SymbolReaderTakesOnlyPresentSymbols)
{
    const Args args;
    t_symbol fallback{const_cast<char *>(""), nullptr, nullptr};
    struct Case {
        int index;
        int argc;
        t_symbol *expected;
    };
    const Case cases[] = {
        {0, 4, &name_a}, {3, 4, &name_b},
        {1, 4, &fallback},  // a float: the default stays
        {3, 3, &fallback},  // beyond argc
        {-1, 4, &fallback},
        {0, 0, &fallback},
    };
    for (const Case &c : cases) {
        t_symbol *value = &fallback;
        vantorel::atom_arg_getsym(&value, c.index, c.argc, args.atoms);
        EXPECT_EQ(value, c.expected) << "index " << c.index << " argc " << c.argc;
    }
}

TEST(PowerOfTwo, OnlyPositivePowersCount)
{
    struct Case {
        int n;
        bool expected;
    };
    const Case cases[] = {
        {-8, false}, {-1, false}, {0, false}, {INT_MIN, false}, {1, true}, {2, true}, {4, true},
        {1 << 30, true}, {3, false}, {6, false}, {(1 << 30) + 1, false}, {INT_MAX, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vantorel::power_of_two(c.n) != 0, c.expected) << c.n;
}
