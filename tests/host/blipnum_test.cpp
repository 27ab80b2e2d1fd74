// blipnum~ in the real host: one float message per block that held clicks,
// the value of its last click, and nothing after the object is deleted.
#include "blip_fixtures.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

}  // namespace

TEST(Blipnum, SendsTheLastClickOfEachBlockThatHeldClicks)
{
    floats input(64 * 6, 0.0f);
    input[3] = 2.0f;
    input[40] = 7.0f;          // block 0: 2 then 7, one message
    input[64 * 2 + 63] = -1.5f;  // blocks 2, 3 and 5
    input[64 * 3] = 0.25f;
    input[64 * 5 + 10] = 100.0f;
    vt::Patch p;
    const int num = p.obj("blipnum~");
    p.connect(p.signal(input), 0, num, 0);
    p.print(num, 0, "num");
    const vt::Result r = vt::run(p, 7);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.printed("num"), (lines{"7", "-1.5", "0.25", "100"}));
}

TEST(Blipnum, DeletedRightAfterABlockWithClicksItSendsNothing)
{
    // blipnum~ lives in [pd sub], made by messages, on a click at every sample;
    // the subpatch is cleared after three blocks, when the host's clock for
    // the tick has fired ahead of the object's: blocks 0 and 1 have sent, the
    // message of block 2 is still pending and must never leave (after the
    // clear the clock would run on freed memory).
    const vt::Result r = blip_fixtures::cleared_in_subpatch("blipnum~", "num");
    ASSERT_TRUE(r.ok()) << r.report();
    const lines got = r.lines();
    const size_t at = blip_fixtures::index_of(got, "marker: cleared");
    ASSERT_LT(at, got.size()) << r.report();
    EXPECT_EQ(lines(got.begin() + static_cast<long>(at) + 1, got.end()), lines{}) << r.report();
    EXPECT_EQ(r.count("num: 7"), 2) << r.report();
}
