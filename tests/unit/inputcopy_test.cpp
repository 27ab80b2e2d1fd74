// The input-copy type against a stand-in for the host's allocator that counts
// what is held and can refuse: growth, the limit, a refusal keeping the old
// copies, and release.
#include "inputcopy.h"

#include <gtest/gtest.h>

#include "host_memory.h"

#include <cstdlib>
#include <map>
#include <numeric>
#include <vector>

using host_memory::held;
using host_memory::refuse;

namespace {

using namespace vantorel;

struct InputCopy : ::testing::Test {
    t_inputcopy c{};
    void SetUp() override
    {
        held.clear();
        refuse = false;
    }
    void TearDown() override
    {
        inputcopy_release(c);
        EXPECT_TRUE(held.empty());
    }
};

}  // namespace

TEST_F(InputCopy, OneBlockGrownAtTheDspStartOnly)
{
    inputcopy_init(c, 3);
    EXPECT_EQ(c.capacity, 0);
    EXPECT_TRUE(held.empty());  // no memory before the first DSP start
    EXPECT_FALSE(inputcopy_fits(c, 1));

    ASSERT_TRUE(inputcopy_reserve(c, 64));
    EXPECT_EQ(c.capacity, 64);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.begin()->second, 3 * 64 * sizeof(t_sample));
    EXPECT_TRUE(inputcopy_fits(c, 64));
    EXPECT_FALSE(inputcopy_fits(c, 65));

    t_sample *before = c.samples;
    ASSERT_TRUE(inputcopy_reserve(c, 16));  // smaller: the memory stays
    EXPECT_EQ(c.samples, before);
    EXPECT_EQ(c.capacity, 64);

    ASSERT_TRUE(inputcopy_reserve(c, 4096));  // larger: exactly that block
    EXPECT_EQ(c.capacity, 4096);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.begin()->second, 3 * 4096 * sizeof(t_sample));
}

TEST_F(InputCopy, FillCopiesEachInletIntoItsOwnCopy)
{
    inputcopy_init(c, 2);
    ASSERT_TRUE(inputcopy_reserve(c, 8));
    std::vector<t_sample> a(8), b(8);
    std::iota(a.begin(), a.end(), 1.0f);
    std::iota(b.begin(), b.end(), 100.0f);
    const t_sample *ca = inputcopy_fill(c, 0, a.data(), 8);
    const t_sample *cb = inputcopy_fill(c, 1, b.data(), 8);
    // The inlets' memory may now be overwritten (an outlet sharing it).
    std::fill(a.begin(), a.end(), 0.0f);
    std::fill(b.begin(), b.end(), 0.0f);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(ca[i], 1.0f + i);
        EXPECT_EQ(cb[i], 100.0f + i);
    }
    EXPECT_EQ(cb, inputcopy_at(c, 1));
    EXPECT_EQ(cb - ca, 8);
}

TEST_F(InputCopy, RefusalsKeepTheOldCopies)
{
    inputcopy_init(c, 5);
    ASSERT_TRUE(inputcopy_reserve(c, 64));
    t_sample *before = c.samples;

    refuse = true;  // no memory
    EXPECT_FALSE(inputcopy_reserve(c, 128));
    EXPECT_EQ(c.samples, before);
    EXPECT_EQ(c.capacity, 64);
    refuse = false;

    // Beyond the limit (all copies together), nothing is even asked for.
    const int too_many = static_cast<int>(inputcopy_max_samples / 5) + 1;
    EXPECT_FALSE(inputcopy_reserve(c, too_many));
    EXPECT_FALSE(inputcopy_reserve(c, 2147483647));
    EXPECT_EQ(c.samples, before);
    EXPECT_EQ(c.capacity, 64);
    EXPECT_EQ(held.size(), 1u);
    EXPECT_TRUE(inputcopy_reserve(c, static_cast<int>(inputcopy_max_samples / 5 / 64)));
}

TEST_F(InputCopy, ReleaseFreesAndCanBeRepeated)
{
    inputcopy_init(c, 1);
    inputcopy_release(c);  // nothing held yet
    ASSERT_TRUE(inputcopy_reserve(c, 32));
    inputcopy_release(c);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(c.capacity, 0);
    EXPECT_EQ(c.samples, nullptr);
    inputcopy_release(c);
}
