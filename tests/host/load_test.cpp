// Every built external loads into the real host and posts its banner once.
#include "harness.h"

#include <gtest/gtest.h>

TEST(Load, EveryClassPostsItsBanner)
{
    const std::vector<std::string> classes = vt::built_classes();
    ASSERT_FALSE(classes.empty());
    vt::Options options;
    for (const std::string &c : classes) {
        options.extra_args.push_back("-lib");
        options.extra_args.push_back(c);
    }
    const vt::Result r = vt::run(vt::Patch{}, 1, options);
    ASSERT_TRUE(r.ok()) << r.report();
    for (const std::string &c : classes)
        EXPECT_EQ(r.count("-<Vantorel 3.0>- (  " + c + "  )"), 1) << r.report();
}
