// The multi-channel plumbing against stand-ins for the host: the further
// inlets and the outlets, the word vector handed to dsp_addv (freed after the
// call), zeros on the outlets when that vector cannot be had, and the
// perform routine's reading of the words.
#include "multichannel.h"

#include <gtest/gtest.h>

#include "host_memory.h"

#include <vector>

namespace {

using host_memory::held;
using host_memory::refuse;
int inlets_made = 0, outlets_made = 0;
std::vector<t_int> added;        // the words dsp_addv was given, copied
t_perfroutine added_routine = nullptr;
std::vector<t_sample *> zeroed;  // vectors given to dsp_add_zero

t_int *routine(t_int *w) { return w; }

}  // namespace

extern "C" {
t_symbol s_signal;

t_inlet *inlet_new(t_object *, t_pd *, t_symbol *from, t_symbol *to)
{
    EXPECT_EQ(from, &s_signal);
    EXPECT_EQ(to, &s_signal);
    ++inlets_made;
    return nullptr;
}

t_outlet *outlet_new(t_object *, t_symbol *kind)
{
    EXPECT_EQ(kind, &s_signal);
    ++outlets_made;
    return nullptr;
}

void dsp_addv(t_perfroutine f, int n, t_int *vec)
{
    EXPECT_EQ(held.count(vec), 1u);  // still held during the call
    added_routine = f;
    added.assign(vec, vec + n);
}

void dsp_add_zero(t_sample *vec, int n)
{
    EXPECT_EQ(n, 16);
    zeroed.push_back(vec);
}
}

namespace {

using namespace vantorel;

struct Plumbing : ::testing::Test {
    std::vector<std::vector<t_sample>> vectors;
    std::vector<t_signal> signals;
    std::vector<t_signal *> sp;
    void SetUp() override
    {
        held.clear();
        refuse = false;
        inlets_made = outlets_made = 0;
        added.clear();
        added_routine = nullptr;
        zeroed.clear();
        vectors.assign(5, std::vector<t_sample>(16));
        signals.assign(5, t_signal{});
        for (int k = 0; k < 5; ++k) {
            signals[k].s_n = 16;
            signals[k].s_vec = vectors[k].data();
            sp.push_back(&signals[k]);
        }
    }
    void TearDown() override { EXPECT_TRUE(held.empty()); }
};

}  // namespace

TEST_F(Plumbing, InletsAndOutlets)
{
    t_object object{};
    add_signal_inlets(&object, 3);
    add_signal_outlets(&object, 5);
    add_signal_inlets(&object, 0);
    add_signal_outlets(&object, -2);
    EXPECT_EQ(inlets_made, 3);
    EXPECT_EQ(outlets_made, 5);
}

TEST_F(Plumbing, WordsInTheHostsOrderAndReadBackInPerform)
{
    int owner = 0;
    ASSERT_TRUE(add_vector_perform(routine, &owner, sp.data(), 2, 3));
    EXPECT_EQ(added_routine, &routine);
    ASSERT_EQ(added.size(), 7u);  // owner, 5 vectors, block size
    EXPECT_EQ(added[0], reinterpret_cast<t_int>(&owner));
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(added[1 + k], reinterpret_cast<t_int>(vectors[k].data())) << k;
    EXPECT_EQ(added[6], 16);
    EXPECT_TRUE(zeroed.empty());

    // The host calls perform with its routine first, then the words.
    std::vector<t_int> w = {reinterpret_cast<t_int>(routine)};
    w.insert(w.end(), added.begin(), added.end());
    w.push_back(12345);  // the next routine's word
    EXPECT_EQ(vector_at(w.data(), 0), vectors[0].data());
    EXPECT_EQ(vector_at(w.data(), 4), vectors[4].data());
    EXPECT_EQ(vector_block(w.data(), 5), 16);
    EXPECT_EQ(*vector_past(w.data(), 5), 12345);
}

TEST_F(Plumbing, WithoutMemoryTheOutletsGetZeros)
{
    refuse = true;
    int owner = 0;
    EXPECT_FALSE(add_vector_perform(routine, &owner, sp.data(), 2, 3));
    EXPECT_EQ(added_routine, nullptr);
    EXPECT_EQ(zeroed, (std::vector<t_sample *>{vectors[2].data(), vectors[3].data(), vectors[4].data()}));
}
