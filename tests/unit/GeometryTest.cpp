// Scale factors and the wipe plan, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "render/WipeGeometry.h"
#include "tests/unit/FakeHost.h"

namespace dravelin::test {
namespace {

// One row of the table: the three ratios that go in and the four factors that must come out. In
// each row fx and fy are 65536 / sx and 65536 / sy, the 16.16 fixed-point factors for the way
// back.
struct ScaleCase {
    const char* label;
    PF_RationalScale par, dsx, dsy;
    double sx, sy, fx, fy;
};

// GoogleTest finds this by overload and prints the label instead of the raw bytes of the struct.
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.label; }

class ScaleFactorsTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleFactorsTest, MapLayerPixelsToFullResolutionSquarePixels) {
    const ScaleCase& c = GetParam();
    FakeHost host(10, 10);
    host.in_data.pixel_aspect_ratio = c.par;
    host.in_data.downsample_x = c.dsx;
    host.in_data.downsample_y = c.dsy;
    const ScaleFactors f = ComputeScaleFactors(&host.in_data);
    EXPECT_DOUBLE_EQ(f.sx, c.sx);
    EXPECT_DOUBLE_EQ(f.sy, c.sy);
    EXPECT_DOUBLE_EQ(f.fx, c.fx);
    EXPECT_DOUBLE_EQ(f.fy, c.fy);
}

// Each scale is the inverse of the downsample ratio, and pixel aspect counts in x only.
// Par2Quarter: sx = 2 * 4 = 8, sy = 4, so fx = 65536 / 8 = 8192 and fy = 65536 / 4 = 16384. The
// labels become test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, ScaleFactorsTest,
    ::testing::Values(ScaleCase{"Square", {1, 1}, {1, 1}, {1, 1}, 1, 1, 65536, 65536},
                      ScaleCase{"Par09HalfX", {9, 10}, {1, 2}, {1, 1}, 1.8, 1, 65536 / 1.8, 65536},
                      ScaleCase{"Par2Quarter", {2, 1}, {1, 4}, {1, 4}, 8, 4, 8192, 16384},
                      ScaleCase{"NegativeMirrors", {-1, 1}, {1, 1}, {1, 1}, -1, 1, -65536, 65536}),
    [](const auto& test) { return std::string(test.param.label); });

// No finite geometry exists for a zero ratio: the render must end with 516.
TEST(ScaleFactorsTest, ZeroRatiosThrow516) {
    // Each of the three ratios is tried with a zero numerator and with a zero denominator while
    // the other two stay at 1.
    const PF_RationalScale zero_num{0, 1}, zero_den{1, 0}, one{1, 1};
    const PF_RationalScale cases[][3] = {{zero_num, one, one}, {zero_den, one, one},
                                         {one, zero_num, one}, {one, zero_den, one},
                                         {one, one, zero_num}, {one, one, zero_den}};
    for (const auto& c : cases) {
        FakeHost host(10, 10);
        host.in_data.pixel_aspect_ratio = c[0];
        host.in_data.downsample_x = c[1];
        host.in_data.downsample_y = c[2];
        try {
            ComputeScaleFactors(&host.in_data);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "no throw";
        } catch (PF_Err err) {
            EXPECT_EQ(err, 516);
        }
    }
}

// The context ends with this call but the plan points into host (samp.src is &host.input), so host
// must outlive the plan.
WipePlan Plan(FakeHost& host) {
    RenderContext ctx(&host.in_data, &host.output, &host.input);
    return PrepareWipe(ctx);
}

TEST(PrepareWipeTest, CompletionZeroCopiesAndOneClearsInBothDirections) {
    for (int32_t reverse : {0, 1}) {
        FakeHost host(100, 50);
        host.reverse = reverse;
        host.completion = 0;
        EXPECT_EQ(Plan(host).outcome, WipeOutcome::Copy);
        // 65536 is 1.0 in 16.16 fixed point.
        host.completion = 65536;
        EXPECT_EQ(Plan(host).outcome, WipeOutcome::Clear);
    }
}

TEST(PrepareWipeTest, ForwardRadiiAndFadeFromTheFarthestCorner) {
    FakeHost host(100, 50);
    host.SetCompletion(0.5);
    host.center_x = 30 << 16;
    host.center_y = 10 << 16;
    const WipePlan plan = Plan(host);
    ASSERT_EQ(plan.outcome, WipeOutcome::Iterate);
    EXPECT_EQ(plan.direction, WipeDirection::Forward);
    const WipeContext& w = plan.wipe;
    // From (30, 10) the farther sides lie 70 and 40 away, so R = sqrt(6500) / 2, about 40.31, and
    // inner_r2 is 1625.
    const double R = std::sqrt(70.0 * 70 + 40.0 * 40) * 0.5;  // corner (100, 50)
    EXPECT_DOUBLE_EQ(w.cx, 30);
    EXPECT_DOUBLE_EQ(w.cy, 10);
    EXPECT_DOUBLE_EQ(w.inner_r2, R * R);
    EXPECT_DOUBLE_EQ(w.outer_r2, R * R * 1.707107);
    // The inverse of the ring's width in squared distance, outer_r2 - inner_r2 = 1625 * 0.707107,
    // so the ring maps to 0..1.
    EXPECT_DOUBLE_EQ(w.ring_k, 1 / (R * R * 0.707107));
    EXPECT_DOUBLE_EQ(w.fade_r2, (R + 1.414) * (R + 1.414));
    EXPECT_DOUBLE_EQ(w.fade_k, 1 / (w.fade_r2 - w.inner_r2));
    EXPECT_EQ(w.samp.src, &host.input);
    // The OR is zero only if all three fields are.
    EXPECT_EQ(w.samp.x_radius | w.samp.y_radius | w.samp.area, 0);
}

// Reverse uses 1 - completion, so 0.25 must give the radius of a forward 0.75. The farthest corner
// is 44 and 32 away, so both have inner_r2 = 2960 * 0.5625 = 1665.
TEST(PrepareWipeTest, ReverseAtAQuarterHasTheForwardRadiusOfThreeQuarters) {
    FakeHost fwd(64, 48), rev(64, 48);
    fwd.SetCompletion(0.75);
    rev.SetCompletion(0.25);
    rev.reverse = 1;
    for (FakeHost* h : {&fwd, &rev}) {
        h->center_x = 20 << 16;
        h->center_y = 16 << 16;
    }
    const WipePlan f = Plan(fwd), r = Plan(rev);
    EXPECT_EQ(r.direction, WipeDirection::Reverse);
    EXPECT_DOUBLE_EQ(r.wipe.inner_r2, f.wipe.inner_r2);
    EXPECT_DOUBLE_EQ(r.wipe.outer_r2, f.wipe.outer_r2);
    const double R = std::sqrt(r.wipe.inner_r2);
    // In reverse the fade lies at the ring's outer edge: it starts 1.414 inside R, scaled like
    // outer_r2, and ends at outer_r2.
    EXPECT_DOUBLE_EQ(r.wipe.fade_r2, (R - 1.414) * (R - 1.414) * 1.707107);
    EXPECT_DOUBLE_EQ(r.wipe.fade_k, 1 / (r.wipe.outer_r2 - r.wipe.fade_r2));
}

TEST(PrepareWipeTest, CentreOutsideTheLayerReachesTheFarthestCorner) {
    FakeHost host(100, 50);
    host.SetCompletion(0.5);
    host.center_x = -200 << 16;
    host.center_y = 25 << 16;
    const WipeContext w = Plan(host).wipe;
    // The far side is 200 + 100 = 300 away and the centre is level with mid-height, 25 from top
    // and bottom; 0.25 is the completion squared.
    EXPECT_DOUBLE_EQ(w.inner_r2, (300.0 * 300 + 25.0 * 25) * 0.25);
}

TEST(PrepareWipeTest, ReverseWithRadiusBelowTheEdgeNegatesFadeRadius) {
    FakeHost host(16, 16);
    host.reverse = 1;
    host.SetCompletion(1 - 1 / 64.0);  // R = sqrt(128) / 64, far below E = 1.414
    host.center_x = host.center_y = 8 << 16;
    const WipeContext w = Plan(host).wipe;
    // Squaring loses the sign of g, about -1.237, so the plan has to put it back. With fade_r2 at
    // +2.613 and outer_r2 at only 0.053, fade_k would turn negative; with -2.613 it is 1 / 2.666,
    // about 0.375.
    const double g = std::sqrt(128.0) / 64 - 1.414;
    ASSERT_LT(g, 0);
    EXPECT_DOUBLE_EQ(w.fade_r2, -(g * g * 1.707107));
    EXPECT_GT(w.fade_k, 0);
}

TEST(PrepareWipeTest, PreviewResolutionWorksInFullResolutionSpace) {
    // Pixel aspect 0.9 at half horizontal resolution: sx = 1.8.
    FakeHost host(50, 100);
    host.in_data.pixel_aspect_ratio = {9, 10};
    host.in_data.downsample_x = {1, 2};
    host.SetCompletion(0.5);
    host.center_x = 25 << 16;
    host.center_y = 50 << 16;
    const WipeContext w = Plan(host).wipe;
    EXPECT_DOUBLE_EQ(w.sx, 1.8);
    EXPECT_DOUBLE_EQ(w.cx, 25 * 1.8);
    EXPECT_DOUBLE_EQ(w.fx, 65536 / 1.8);
    // The layer is 90 wide in full-resolution pixels, so the centre at 45 is in the middle and
    // inner_r2 = (2025 + 2500) * 0.25 = 1131.25.
    const double W = 50 * 1.8;
    EXPECT_DOUBLE_EQ(w.inner_r2, ((W / 2) * (W / 2) + 50.0 * 50) * 0.25);
    const double R = std::sqrt(w.inner_r2);
    // 2.8 is sx + sy. With both at 1 the same product gives 2 * 0.707 = 1.414, the edge width in
    // the tests above.
    EXPECT_DOUBLE_EQ(w.fade_r2, (R + 2.8 * 0.707) * (R + 2.8 * 0.707));
}

}  // namespace
}  // namespace dravelin::test
