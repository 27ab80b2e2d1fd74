// The deferred outlet against a stand-in for the host's clocks and outlets:
// arming from perform sends once after the tick, with the last value; freeing
// cancels a pending send.
#include "deferred.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct _clock {
    t_method fn;
    void *owner;
    bool pending;
    bool freed;
};

namespace {

std::vector<std::string> sent;
std::vector<_clock *> clocks;

// The host after a DSP tick: every pending clock runs once.
void run_clocks()
{
    for (_clock *c : clocks)
        if (c->pending && !c->freed) {
            c->pending = false;
            reinterpret_cast<void (*)(void *)>(c->fn)(c->owner);
        }
}

}  // namespace

extern "C" {
t_clock *clock_new(void *owner, t_method fn)
{
    clocks.push_back(new _clock{fn, owner, false, false});
    return clocks.back();
}

void clock_delay(t_clock *c, double delay)
{
    EXPECT_EQ(delay, 0.0);
    c->pending = true;  // a pending clock is moved, not doubled
}

void clock_free(t_clock *c)
{
    c->freed = true;
    c->pending = false;
}

void outlet_float(t_outlet *o, t_float f)
{
    sent.push_back(std::to_string(reinterpret_cast<long>(o)) + " " + std::to_string(f));
}

void outlet_bang(t_outlet *o) { sent.push_back(std::to_string(reinterpret_cast<long>(o)) + " bang"); }
}

namespace {

using namespace vantorel;

t_outlet *outlet(long n) { return reinterpret_cast<t_outlet *>(n); }

struct Deferred : ::testing::Test {
    void SetUp() override { sent.clear(); }
    void TearDown() override
    {
        for (_clock *c : clocks) {
            EXPECT_TRUE(c->freed);
            delete c;
        }
        clocks.clear();
    }
};

}  // namespace

TEST_F(Deferred, OneMessagePerTickWithTheLastValue)
{
    t_deferred d{};
    ASSERT_TRUE(deferred_init(d, outlet(7), deferred_float));
    deferred_arm(d, 1.5);
    deferred_arm(d, 2.5);
    deferred_arm(d, -3.0);
    EXPECT_TRUE(sent.empty());  // nothing leaves during perform
    run_clocks();
    EXPECT_EQ(sent, std::vector<std::string>{"7 -3.000000"});
    run_clocks();  // no arm in this tick: nothing
    EXPECT_EQ(sent.size(), 1u);
    deferred_arm(d, 4.0);
    run_clocks();
    EXPECT_EQ(sent.back(), "7 4.000000");
    deferred_free(d);
    EXPECT_EQ(d.clock, nullptr);
}

TEST_F(Deferred, BangsAndTheRoutineBeforeTheSend)
{
    struct Owner {
        int step = 5;
    } owner;
    t_deferred d{};
    ASSERT_TRUE(deferred_init(
        d, outlet(3), deferred_bang,
        [](void *o) {
            static_cast<Owner *>(o)->step = 0;
            sent.push_back("before");
        },
        &owner));
    deferred_arm(d);
    deferred_arm(d);
    run_clocks();
    EXPECT_EQ(sent, (std::vector<std::string>{"before", "3 bang"}));
    EXPECT_EQ(owner.step, 0);
    deferred_free(d);
}

TEST_F(Deferred, FreeCancelsAPendingSend)
{
    t_deferred d{};
    ASSERT_TRUE(deferred_init(d, outlet(1), deferred_bang));
    deferred_arm(d);
    deferred_free(d);
    run_clocks();
    EXPECT_TRUE(sent.empty());
    deferred_free(d);  // twice is harmless
}
