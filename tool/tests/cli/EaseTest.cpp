#include <gtest/gtest.h>

#include "tool/base/Failure.h"
#include "tool/cli/Ease.h"

namespace dravelin::tool {
namespace {

TEST(Ease, FollowsCssCurves) {
    struct Case {
        const char* text;
        double t, completion;
    };
    // CSS's cubic-bezier() curves, to 1e-3.
    const Case cases[] = {
        {"linear", 0.25, 0.25},
        {"ease-in", 0.25, 0.0934},
        {"ease-in", 0.5, 0.3154},
        {"ease-out", 0.25, 0.3781},
        {"ease-in-out", 0.5, 0.5},
        {"ease-in-out", 0.25, 0.1291},
        {"ease", 0.25, 0.4085},
        {"cubic-bezier(0, 0, 1, 1)", 0.3, 0.3},
        {"cubic-bezier(0.5,-1,0.5,2)", 0.5, 0.5},
    };
    for (const Case& c : cases) {
        const Ease e = ParseEase(c.text, "--ease");
        EXPECT_NEAR(e.At(c.t), c.completion, 1e-3) << c.text << " " << c.t;
        EXPECT_EQ(e.At(0), 0) << c.text;
        EXPECT_NEAR(e.At(1), 1, 1e-9) << c.text;
    }
    for (const char* bad :
         {"", "quick", "cubic-bezier(1.5,0,1,1)", "cubic-bezier(0,0,1)", "cubic-bezier(0,0,1,1,1)",
          "cubic-bezier(0,0,1,x)", "cubic-bezier(0,0,1,1"}) {
        EXPECT_THROW(ParseEase(bad, "--ease"), Failure) << bad;
    }
}

}  // namespace
}  // namespace dravelin::tool
