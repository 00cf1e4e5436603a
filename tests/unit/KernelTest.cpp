// The pixel kernels on hand-built wipe contexts: classification at the ring's
// edges, the edge fade, the sampling radii and the warped position.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "render/Kernels.h"
#include "render/WipeGeometry.h"
#include "tests/unit/FakeHost.h"

namespace dravelin::test {
namespace {

// Centre at the origin, square full-resolution pixels, a ring from d2 = 4488
// to 6000 whose ring_k makes e = (d2 - 4488) / 1024 exact.
WipeContext Context(FakeHost& host) {
    WipeContext w{};
    w.inner_r2 = 4488;
    w.outer_r2 = 6000;
    w.ring_k = 1.0 / 1024;
    w.fade_r2 = 0;  // no fade unless a test asks for one
    w.fade_k = 0;
    w.sx = w.sy = 1;
    w.fx = w.fy = 65536;
    w.samp.src = &host.input;
    w.in_data = &host.in_data;
    return w;
}

constexpr PF_Pixel kIn{200, 1, 2, 3};
constexpr PF_Pixel kSentinel{77, 88, 99, 111};

bool Same(const PF_Pixel& a, const PF_Pixel& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

using Kernel8 = PF_Err (*)(void*, int32_t, int32_t, PF_Pixel*, PF_Pixel*);

struct EdgeCase {
    const char* label;
    Kernel8 kernel;
    int32_t x, y;  // d2 = x^2 + y^2
    enum { Hole, Copied } expect;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.label; }

class KernelEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(KernelEdgeTest, ClassifiesPixelsOnTheRingsEdges) {
    const EdgeCase& c = GetParam();
    FakeHost host(1, 1);
    WipeContext w = Context(host);
    w.inner_r2 = 25;   // (3, 4)
    w.outer_r2 = 100;  // (6, 8)
    PF_Pixel in = kIn, out = kSentinel;
    EXPECT_EQ(c.kernel(&w, c.x, c.y, &in, &out), PF_Err_NONE);
    EXPECT_TRUE(host.samples.empty());
    if (c.expect == EdgeCase::Hole) {
        // Only alpha is written.
        EXPECT_TRUE(Same(out, PF_Pixel{0, kSentinel.red, kSentinel.green, kSentinel.blue}));
    } else {
        EXPECT_TRUE(Same(out, kIn));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KernelEdgeTest,
    ::testing::Values(EdgeCase{"ForwardOnInner", ForwardKernel8, 3, 4, EdgeCase::Hole},
                      EdgeCase{"ForwardOnOuter", ForwardKernel8, 6, 8, EdgeCase::Copied},
                      EdgeCase{"ReverseOnInner", ReverseKernel8, 3, 4, EdgeCase::Copied},
                      EdgeCase{"ReverseOnOuter", ReverseKernel8, 6, 8, EdgeCase::Hole},
                      EdgeCase{"ForwardCentre", ForwardKernel8, 0, 0, EdgeCase::Hole},
                      EdgeCase{"ReverseFar", ReverseKernel8, 100, 0, EdgeCase::Hole}),
    [](const auto& test) { return std::string(test.param.label); });

// Fade factor 0.5 in both directions at d2 = 5000: forward
// 1 - (5512 - 5000) / 1024, reverse (6000 - 5000) / 2000.
TEST(KernelFadeTest, HalvesAlphaAtFactorOneHalf) {
    FakeHost host(1, 1);
    WipeContext fwd = Context(host);
    fwd.fade_r2 = 5512;
    fwd.fade_k = 1.0 / 1024;
    WipeContext rev = Context(host);
    rev.fade_r2 = 4000;
    rev.fade_k = 1.0 / 2000;
    for (const WipeContext* w : {&fwd, &rev}) {
        const bool forward = w == &fwd;
        PF_Pixel in8 = kIn, out8{};
        (forward ? ForwardKernel8 : ReverseKernel8)(const_cast<WipeContext*>(w), 50, 50, &in8,
                                                    &out8);
        EXPECT_EQ(out8.alpha, 127);
        EXPECT_EQ(out8.red, host.sample8.red);
        PF_Pixel16 in16{}, out16{};
        (forward ? ForwardKernel16 : ReverseKernel16)(const_cast<WipeContext*>(w), 50, 50, &in16,
                                                      &out16);
        EXPECT_EQ(out16.alpha, 16384);
        EXPECT_EQ(out16.blue, host.sample16.blue);
    }
}

TEST(KernelFadeTest, NoFadeBeyondTheFadeRadius) {
    FakeHost host(1, 1);
    WipeContext w = Context(host);
    w.fade_r2 = 4900;  // pixel (50, 50) has d2 = 5000
    w.fade_k = 1.0 / 412;
    PF_Pixel in = kIn, out{};
    ForwardKernel8(&w, 50, 50, &in, &out);
    EXPECT_EQ(out.alpha, 255);
}

struct RadiusCase {
    const char* label;
    bool forward;
    int32_t quality;
    int32_t x, y;
    double inner_r2;  // chosen so that e is exact
    PF_Fixed x_radius, y_radius, area;
    PF_Fixed pos_x, pos_y;
};

void PrintTo(const RadiusCase& c, std::ostream* os) { *os << c.label; }

class KernelRadiusTest : public ::testing::TestWithParam<RadiusCase> {};

TEST_P(KernelRadiusTest, SetsRadiiAreaAndWarpedPosition) {
    const RadiusCase& c = GetParam();
    FakeHost host(1, 1);
    host.in_data.quality = c.quality;
    WipeContext w = Context(host);
    w.inner_r2 = c.inner_r2;
    w.outer_r2 = 1e12;
    PF_Pixel in = kIn, out{};
    (c.forward ? ForwardKernel8 : ReverseKernel8)(&w, c.x, c.y, &in, &out);
    ASSERT_EQ(host.samples.size(), 1u);
    const auto& s = host.samples[0];
    EXPECT_EQ(s.pb.x_radius, c.x_radius);
    EXPECT_EQ(s.pb.y_radius, c.y_radius);
    EXPECT_EQ(s.pb.area, c.area);
    EXPECT_EQ(s.pb.src, &host.input);
    EXPECT_EQ(s.x, c.pos_x);
    EXPECT_EQ(s.y, c.pos_y);
    // The shared block is never written.
    EXPECT_EQ(w.samp.x_radius | w.samp.y_radius | w.samp.area, 0);
}

// Forward at (50, 50), d2 = 5000: e = 0.5 gives s = 0.75, u = 0.25, and
// |u * 50| * 0.04 + 0.5 = 1 pixel. e = 1 gives u = 0: the half-pixel floor.
// Reverse e = 0.5 gives s = 0.75 too, with the 0.0416667 gain.
INSTANTIATE_TEST_SUITE_P(
    Table, KernelRadiusTest,
    ::testing::Values(
        RadiusCase{"OnePixel", true, 1, 50, 50, 4488, 65536, 65536, 262144, 2457600, 2457600},
        RadiusCase{"HalfPixelFloor", true, 1, 50, 50, 3976, 32768, 32768, 65536, 3276800, 3276800},
        RadiusCase{"CapAt32", true, 1, 4000, 0, 16000000.0 - 512, 32 * 65536, 32768, 4194304,
                   196608000, 0},
        RadiusCase{"LowQualityZero", true, 0, 50, 50, 4488, 0, 0, 0, 2457600, 2457600},
        RadiusCase{"ReverseGain", false, 1, 50, 50, 4488, 66901, 66901, 273176, 2457600, 2457600}),
    [](const auto& test) { return std::string(test.param.label); });

// A centre far outside the layer pushes positions beyond 32 bits; they
// saturate instead of wrapping.
TEST(KernelSaturationTest, FarPositionsSaturate) {
    FakeHost host(1, 1);
    WipeContext w = Context(host);
    w.cx = 1e9;
    w.cy = -1e9;
    w.inner_r2 = 0;
    w.outer_r2 = 1e30;
    w.ring_k = 1e-30;
    PF_Pixel in = kIn, out{};
    ForwardKernel8(&w, 0, 0, &in, &out);
    ASSERT_EQ(host.samples.size(), 1u);
    EXPECT_EQ(host.samples[0].x, INT32_MAX);
    EXPECT_EQ(host.samples[0].y, INT32_MIN);
    EXPECT_EQ(host.samples[0].pb.x_radius, 32 * 65536);
}

// The float kernels sample the input themselves: bilinear, colour weighted by
// alpha, transparent outside.
TEST(FloatKernelTest, SamplesTheInputWorldBilinearly) {
    FakeHost host(2, 1);
    PF_PixelFloat pixels[2] = {{1.0f, 1.0f, 0, 0}, {0.5f, 0, 1.0f, 0}};
    host.input.data = pixels;
    host.input.rowbytes = sizeof pixels;
    WipeContext w = Context(host);
    // s = 0.75 at (50, 50): source (37.5, 37.5) is outside the 2x1 layer.
    PF_PixelFloat in{}, out{9, 9, 9, 9};
    ForwardKernelFloat(&w, 50, 50, &in, &out);
    EXPECT_EQ(out.alpha, 0.0f);
    // Centre (0.5, 0) and pixel (0, 0) just outside the inner edge: s = 0, so
    // it samples the centre, half of each of the two pixels.
    w.cx = 0.5;
    w.cy = 0;
    w.inner_r2 = 0.25 - 1e-9;
    w.outer_r2 = 1e9;
    w.ring_k = 1 / (1e9 - w.inner_r2);
    ForwardKernelFloat(&w, 0, 0, &in, &out);
    EXPECT_NEAR(out.alpha, 0.75f, 1e-6);
    EXPECT_NEAR(out.red, 1.0f / 1.5f, 1e-6);
    EXPECT_NEAR(out.green, 0.5f / 1.5f, 1e-6);
}

}  // namespace
}  // namespace dravelin::test
