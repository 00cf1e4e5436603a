// Whole renders through MainEntry on small fixtures, at all three depths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

#include "minihost/testing/Probe.h"
#include "tests/support/TestHost.h"

namespace dravelin::test {
namespace {

using minihost::Depth;
using minihost::Host;
using minihost::Instance;
using minihost::RenderSettings;
using minihost::World;
using minihost::testing::CallStats;
using minihost::testing::FaultPlan;

// The tests index this array with the numeric value of Depth, so its order has to stay 8-bit,
// 16-bit, float. The strings are also the keys looked up in the call statistics, so their uneven
// capitals matter.
constexpr const char* kIterateSuites[] = {"PF Iterate8 Suite", "PF iterate16 Suite",
                                          "PF iterateFloat Suite"};

struct Rgba {
    double a, r, g, b;
};

// Scales channels so that full is 1.0 at each depth: 255 for 8-bit, 32768 for 16-bit, float as
// stored. Source and output pass through the same division, so tests may compare copied pixels for
// exact equality.
Rgba GetPixel(const World& w, int32_t x, int32_t y) {
    switch (w.depth()) {
        case Depth::k8: {
            const auto& p = w.at<PF_Pixel>(x, y);
            return {p.alpha / 255.0, p.red / 255.0, p.green / 255.0, p.blue / 255.0};
        }
        case Depth::k16: {
            const auto& p = w.at<PF_Pixel16>(x, y);
            return {p.alpha / 32768.0, p.red / 32768.0, p.green / 32768.0, p.blue / 32768.0};
        }
        case Depth::kFloat: {
            const auto& p = w.at<PF_PixelFloat>(x, y);
            return {p.alpha, p.red, p.green, p.blue};
        }
    }
    return {};
}

// Opaque, red rising left to right, green rising top to bottom.
World Gradient(int32_t width, int32_t height, Depth depth) {
    // Both sides must be at least 2 pixels, because the ramps divide by width - 1 and height - 1.
    // In a layer 101 wide, x = 40 gets red 40 / 100 = 0.4.
    World w(width, height, depth);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            SetPixel(w, x, y, 1, double(x) / (width - 1), double(y) / (height - 1), 0.5);
        }
    }
    return w;
}

struct Scene {
    double completion = 0.5;
    // The default centre is the middle of a 64 x 48 layer, which the reuse test relies on when it
    // gives nothing but a completion.
    double cx = 32, cy = 24;
    bool reverse = false;
    int32_t quality = PF_Quality_HI;
};

// Passes on everything in the scene except quality. A test that wants low quality has to set it in
// the RenderSettings it hands to Render.
Instance InstanceFor(const Scene& s) {
    Instance inst = SetUpInstance();
    SetParams(inst, s.completion, s.cx, s.cy, s.reverse);
    return inst;
}

class RenderDepthTest : public ::testing::TestWithParam<Depth> {};

// Completion 0 must copy and completion 1 must clear in both directions, since reversing swaps
// which side of the circle is kept, not which end of the animation is full.
TEST_P(RenderDepthTest, CompletionZeroCopiesAndOneClearsWithoutIterating) {
    for (bool reverse : {false, true}) {
        for (double completion : {0.0, 1.0}) {
            Instance inst = InstanceFor({completion, 10, 10, reverse});
            World in = Gradient(32, 24, GetParam());
            World out(32, 24, GetParam());
            // A recognisable fill makes any write outside the extent show up as a changed byte.
            out.FillBytes(0x5C);
            // The extent is left, top, right, bottom with the last two exclusive: columns 4 to 29
            // and rows 2 to 19 may be written.
            out.set_extent({4, 2, 30, 20});
            const World untouched = [&] {
                World copy(32, 24, GetParam());
                copy.FillBytes(0x5C);
                return copy;
            }();
            CallStats stats;
            ASSERT_EQ(SharedHost().Render(inst, RenderSettings{}, in, out, &stats), PF_Err_NONE);
            // Looking up with count leaves the map as it is and demands that there be no entry at
            // all, for any depth's suite, not just the one under test.
            for (const char* suite : kIterateSuites) {
                EXPECT_EQ(stats.acquired.count(suite), 0u) << suite;
            }
            EXPECT_EQ(stats.TotalAcquired(), stats.TotalReleased());
            EXPECT_EQ(stats.checkouts, stats.checkins);
            for (int32_t y = 0; y < 24; ++y) {
                for (int32_t x = 0; x < 32; ++x) {
                    const bool inside = x >= 4 && x < 30 && y >= 2 && y < 20;
                    // Pixels are compared as raw bytes, so colour and alpha must match bit for
                    // bit, and row padding stays out of the comparison.
                    const unsigned char* got = out.row(y) + x * minihost::PixelBytes(GetParam());
                    const unsigned char* want =
                        !inside ? untouched.row(y) + x * minihost::PixelBytes(GetParam())
                                : in.row(y) + x * minihost::PixelBytes(GetParam());
                    // Cleared pixels must be zero in all four channels, colour included, unlike
                    // those cleared by the iterating path, which keep their old colour.
                    if (inside && completion == 1.0) {
                        const std::vector<unsigned char> zero(minihost::PixelBytes(GetParam()));
                        ASSERT_EQ(std::memcmp(got, zero.data(), zero.size()), 0) << x << "," << y;
                    } else {
                        ASSERT_EQ(std::memcmp(got, want, minihost::PixelBytes(GetParam())), 0)
                            << x << "," << y;
                    }
                }
            }
        }
    }
}

// The geometry the tests expect, worked out from the layer, independently of
// the effect's own code.
struct Expect {
    // Both are squared radii, so pixels can be classed without a square root. The base is the
    // squared distance to the farthest layer corner. For 64 x 48 centred at 32, 24 that is 1024 +
    // 576 = 1600; at completion 0.5, R2 is 400 and outer2 about 682.8, a ring from radius 20 to
    // about 26.1.
    double R2, outer2;
    explicit Expect(const Scene& s, int32_t w, int32_t h) {
        double m = 0;
        for (double x : {0.0, double(w)}) {
            for (double y : {0.0, double(h)}) {
                m = std::max(m, (x - s.cx) * (x - s.cx) + (y - s.cy) * (y - s.cy));
            }
        }
        // Reversed, the circle shrinks as completion grows: completion 0.4 gives a radius factor
        // of 0.6.
        const double t = s.reverse ? 1 - s.completion : s.completion;
        R2 = m * t * t;
        outer2 = R2 * 1.707107;
    }
};

TEST_P(RenderDepthTest, HoleRingAndOutside) {
    for (bool reverse : {false, true}) {
        const Scene scene{0.5, 32, 24, reverse};
        Instance inst = InstanceFor(scene);
        World in = Gradient(64, 48, GetParam());
        World out(64, 48, GetParam());
        CallStats stats;
        ASSERT_EQ(SharedHost().Render(inst, RenderSettings{}, in, out, &stats), PF_Err_NONE);
        EXPECT_EQ(stats.acquired[kIterateSuites[static_cast<int>(GetParam())]], 1);
        EXPECT_EQ(stats.TotalAcquired(), stats.TotalReleased());
        // The layer has 48 rows, and both the final figure and the running counter must arrive at
        // that number.
        EXPECT_EQ(stats.progress_final, 48);
        EXPECT_EQ(stats.progress.load(), 48);
        const Expect e(scene, 64, 48);
        int ring = 0;
        for (int32_t y = 0; y < 48; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                const double d2 = (x - 32.0) * (x - 32.0) + (y - 24.0) * (y - 24.0);
                const Rgba got = GetPixel(out, x, y);
                const Rgba src = GetPixel(in, x, y);
                // Forward, the disc is the hole and the outside is kept; reversed, the roles swap.
                // The borders belong to the plain zones, not the ring: pixel 52, 24 has d2 = 400 =
                // R2, so it must be fully clear forward and an exact copy reversed.
                const bool kept = reverse ? d2 <= e.R2 : d2 >= e.outer2;
                const bool gone = reverse ? d2 >= e.outer2 : d2 <= e.R2;
                if (kept) {
                    ASSERT_EQ(got.r, src.r) << x << "," << y;
                    ASSERT_EQ(got.a, 1.0);
                } else if (gone) {
                    ASSERT_EQ(got.a, 0.0) << x << "," << y;
                } else {
                    ++ring;
                    ASSERT_LE(got.a, 1.0);
                }
            }
        }
        // Guards against a pass with no ring at all. The expected ring covers several hundred
        // pixels here.
        EXPECT_GT(ring, 100);
    }
}

// In the ring a pixel shows the gradient's value at its warped source
// position; bilinear sampling (low quality) of a linear ramp gives it back.
TEST_P(RenderDepthTest, RingShowsTheGradientAtTheWarpedPosition) {
    for (bool reverse : {false, true}) {
        const Scene scene{0.4, 40, 30, reverse, PF_Quality_LOW};
        Instance inst = InstanceFor(scene);
        // With 101 x 61 pixels the ramps divide by 100 and 60, so a source position turns into an
        // expected colour as sx / 100 and sy / 60.
        World in = Gradient(101, 61, GetParam());
        World out(101, 61, GetParam());
        RenderSettings settings;
        settings.quality = PF_Quality_LOW;
        ASSERT_EQ(SharedHost().Render(inst, settings, in, out), PF_Err_NONE);
        const Expect e(scene, 101, 61);
        // 8-bit results may be off by one level. A 16-bit level is about 0.00003, so 1e-4 allows
        // roughly three of them.
        const double tol = GetParam() == Depth::k8 ? 1.0 / 255 : 1e-4;
        int checked = 0;
        for (int32_t y = 0; y < 61; ++y) {
            for (int32_t x = 0; x < 101; ++x) {
                const double dx = x - scene.cx, dy = y - scene.cy;
                const double d2 = dx * dx + dy * dy;
                if (d2 <= e.R2 || d2 >= e.outer2) continue;
                // Runs from 0 at the inner edge to 1 at the outer one, linearly in squared
                // distance; 0.707107 is the outer factor 1.707107 less 1.
                const double ring = (d2 - e.R2) / (e.R2 * 0.707107);
                // The scale pulls the sample position towards the centre and reaches 1 where the
                // ring meets the kept zone, so the picture joins without a jump. Forward, ring
                // 0.25 gives 1 - 0.75 * 0.75 = 0.4375; reversed it gives 1 - 0.0625 = 0.9375.
                const double s = reverse ? 1 - ring * ring : 1 - (1 - ring) * (1 - ring);
                const double sx = s * dx + scene.cx, sy = s * dy + scene.cy;
                // The ramp formula holds between the first and last pixel centres, so positions
                // beyond them have no expected value.
                if (sx < 0 || sy < 0 || sx > 100 || sy > 60) continue;
                const Rgba got = GetPixel(out, x, y);
                ASSERT_NEAR(got.r, sx / 100, tol) << x << "," << y;
                ASSERT_NEAR(got.g, sy / 60, tol) << x << "," << y;
                ++checked;
            }
        }
        EXPECT_GT(checked, 200);
    }
}

// Comparing a with b checks that the thread count does not matter; comparing b with c checks that
// the shared host repeats itself. Separate output worlds keep one render's leftovers from reaching
// the next.
TEST_P(RenderDepthTest, OneThreadAndManyGiveTheSameBytes) {
    Host one(EffectPath(), 1);
    for (int32_t quality : {PF_Quality_LOW, PF_Quality_HI}) {
        for (bool reverse : {false, true}) {
            const Scene scene{0.3, 20, 50, reverse};
            Instance inst = InstanceFor(scene);
            RenderSettings settings;
            settings.quality = quality;
            World in = Gradient(96, 64, GetParam());
            World a(96, 64, GetParam()), b(96, 64, GetParam()), c(96, 64, GetParam());
            ASSERT_EQ(one.Render(inst, settings, in, a), PF_Err_NONE);
            ASSERT_EQ(SharedHost().Render(inst, settings, in, b), PF_Err_NONE);
            ASSERT_EQ(SharedHost().Render(inst, settings, in, c), PF_Err_NONE);
            EXPECT_EQ(a.Bytes(), b.Bytes());
            EXPECT_EQ(b.Bytes(), c.Bytes());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, RenderDepthTest,
                         ::testing::Values(Depth::k8, Depth::k16, Depth::kFloat),
                         [](const auto& test) { return minihost::DepthName(test.param); });

// At half resolution the hole and the ring keep their full-resolution shape.
TEST(RenderPreviewTest, HalfResolutionMatchesFullResolutionGeometry) {
    Instance full = InstanceFor({0.45, 60, 40});
    // The centre is given in the half-size layer's own pixels, so 60, 40 becomes 30, 20 to mark
    // the same spot.
    Instance half = InstanceFor({0.45, 30, 20});
    World in_full(128, 96, Depth::k8), in_half(64, 48, Depth::k8);
    // All bytes at 0xFF make the source opaque, so zero alpha in the output can come from nothing
    // but the wipe.
    in_full.FillBytes(0xFF);
    in_half.FillBytes(0xFF);
    World out_full(128, 96, Depth::k8), out_half(64, 48, Depth::k8);
    RenderSettings hs;
    hs.downsample_x = hs.downsample_y = {1, 2};
    ASSERT_EQ(SharedHost().Render(full, RenderSettings{}, in_full, out_full), PF_Err_NONE);
    ASSERT_EQ(SharedHost().Render(half, hs, in_half, out_half), PF_Err_NONE);
    const Expect e({0.45, 60, 40}, 128, 96);
    int compared = 0;
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            // Half-size pixel x, y stands for full-size pixel 2x, 2y, so distances are measured in
            // full-size units, like the expected radii of about 39.6 and 51.8.
            const double d = std::hypot(2 * x - 60.0, 2 * y - 40.0);
            // Away from the edges, by more than the half-resolution fade.
            if (std::fabs(d - std::sqrt(e.R2)) < 4 || std::fabs(d - std::sqrt(e.outer2)) < 4) {
                continue;
            }
            const bool hole_half = out_half.at<PF_Pixel>(x, y).alpha == 0;
            const bool hole_full = out_full.at<PF_Pixel>(2 * x, 2 * y).alpha == 0;
            ASSERT_EQ(hole_half, hole_full) << x << "," << y;
            ++compared;
        }
    }
    EXPECT_GT(compared, 2000);
}

TEST(RenderSuiteTest, WithoutWorldSuiteTheFlagsChooseTheDepth) {
    for (Depth depth : {Depth::k8, Depth::k16}) {
        Instance inst = InstanceFor({0.5, 8, 8});
        FaultPlan faults;
        // With the pixel format query gone, the effect has to tell the depth from the world's
        // flags, which separate 8 from 16 bits; float is therefore not tried.
        faults.missing_suites = {"PF World Suite"};
        inst.faults = &faults;
        World in = Gradient(16, 16, depth), out(16, 16, depth);
        CallStats stats;
        ASSERT_EQ(SharedHost().Render(inst, RenderSettings{}, in, out, &stats), PF_Err_NONE);
        EXPECT_EQ(stats.acquired.count("PF World Suite"), 0u);
        EXPECT_EQ(stats.acquired[kIterateSuites[static_cast<int>(depth)]], 1);
        EXPECT_EQ(stats.TotalAcquired(), stats.TotalReleased());
    }
}

// The kernels leave the colour of the pixels they clear as it was: an output
// world rendered into again keeps an earlier frame's colour there unless it
// is reset, and once reset it renders what a fresh world does.
TEST(RenderReuseTest, AResetWorldRendersAsAFreshOne) {
    for (Depth depth : {Depth::k8, Depth::k16, Depth::kFloat}) {
        World in = Gradient(64, 48, depth);
        Instance copy = InstanceFor({0.0});
        Instance wipe = InstanceFor({0.6});
        World fresh(64, 48, depth);
        ASSERT_EQ(SharedHost().Render(wipe, RenderSettings{}, in, fresh), PF_Err_NONE);

        World reused(64, 48, depth);
        ASSERT_EQ(SharedHost().Render(copy, RenderSettings{}, in, reused), PF_Err_NONE);
        ASSERT_EQ(SharedHost().Render(wipe, RenderSettings{}, in, reused), PF_Err_NONE);
        // Shows that leftovers really differ. Without this, the equalities below would also hold
        // if resetting did nothing.
        EXPECT_NE(reused.Bytes(), fresh.Bytes()) << minihost::DepthName(depth);

        reused.Reset();
        ASSERT_EQ(SharedHost().Render(wipe, RenderSettings{}, in, reused), PF_Err_NONE);
        EXPECT_EQ(reused.Bytes(), fresh.Bytes()) << minihost::DepthName(depth);

        // Dirties the world again. It matched the fresh one just above, so skipping this copy
        // would let the row-by-row check pass even with a ResetRow that had no effect.
        ASSERT_EQ(SharedHost().Render(copy, RenderSettings{}, in, reused), PF_Err_NONE);
        for (int32_t y = 0; y < reused.height(); ++y) {
            reused.ResetRow(y);
        }
        ASSERT_EQ(SharedHost().Render(wipe, RenderSettings{}, in, reused), PF_Err_NONE);
        EXPECT_EQ(reused.Bytes(), fresh.Bytes()) << minihost::DepthName(depth);
    }
}

struct FailureCase {
    const char* label;
    double completion;
    // A plain function pointer, so the table's lambdas cannot capture anything.
    void (*arrange)(FaultPlan&);
    PF_Err expected;
    // False where an error can arise after some pixels have been written, as with the sampler.
    bool output_untouched;
};

// Found by GoogleTest through the argument's namespace, so it has to stay beside FailureCase;
// failures then print the label instead of raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class RenderFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RenderFailureTest, ReturnsTheErrorAndReleasesEverySuite) {
    const FailureCase& c = GetParam();
    FaultPlan faults;
    c.arrange(faults);
    Instance inst = InstanceFor({c.completion, 8, 8});
    // The instance holds a pointer, so the plan must outlive the render.
    inst.faults = &faults;
    World in = Gradient(16, 16, Depth::k8), out(16, 16, Depth::k8);
    out.FillBytes(0x3C);
    CallStats stats;
    // EXPECT rather than ASSERT, so a wrong code still lets the release and checkout balances be
    // checked.
    EXPECT_EQ(SharedHost().Render(inst, RenderSettings{}, in, out, &stats), c.expected);
    EXPECT_EQ(stats.TotalAcquired(), stats.TotalReleased());
    EXPECT_EQ(stats.checkouts, stats.checkins);
    if (c.output_untouched) {
        EXPECT_EQ(out.Bytes(), std::vector<unsigned char>(16 * 16 * 4, 0x3C));
    }
}

// Completion picks the path that meets the fault: 0.0 reaches the copy, 1.0 the fill and 0.5 the
// iteration. Injected codes differ from 27 to 30 and must come back unchanged, which shows which
// call the result came from.
INSTANTIATE_TEST_SUITE_P(
    Table, RenderFailureTest,
    ::testing::Values(
        FailureCase{"UnknownFormat", 0.5,
                    [](FaultPlan& f) {
                        f.world_format_override = true;
                        f.world_format = 0x12345678;
                    },
                    516, true},
        FailureCase{"FormatNotYetKnown", 0.5,
                    [](FaultPlan& f) {
                        f.world_format_override = true;
                        f.world_format = PF_PixelFormat_badf;
                    },
                    516, true},
        FailureCase{"MissingIterateSuite", 0.5,
                    [](FaultPlan& f) { f.missing_suites = {"PF Iterate8 Suite"}; }, 516, true},
        FailureCase{"CopyError", 0.0, [](FaultPlan& f) { f.copy_error = 27; }, 27, true},
        FailureCase{"FillError", 1.0, [](FaultPlan& f) { f.fill_error = 28; }, 28, true},
        FailureCase{"IterateError", 0.5, [](FaultPlan& f) { f.iterate_error = 29; }, 29, true},
        FailureCase{"SamplerError", 0.5, [](FaultPlan& f) { f.sample_error = 30; }, 30, false}),
    [](const auto& test) { return std::string(test.param.label); });

// Frames rendered at once, each on its own context, give the bytes each
// gives alone.
TEST(RenderConcurrencyTest, FramesAtOnceMatchFramesOneAtATime) {
    constexpr int kFrames = 8;
    std::vector<Instance> insts;
    for (int i = 0; i < kFrames; ++i) {
        // Frames differ in completion (0.1 to 0.8), centre and direction, so state leaking between
        // them would change the bytes.
        insts.push_back(InstanceFor({0.1 + 0.1 * i, 30.0 + i, 20, i % 2 == 1}));
    }
    World in = Gradient(80, 60, Depth::k16);
    // Sized before the threads start: each thread writes its own element, nothing reallocates and
    // no lock is needed.
    std::vector<std::vector<unsigned char>> alone(kFrames), together(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        World out(80, 60, Depth::k16);
        ASSERT_EQ(SharedHost().Render(insts[i], RenderSettings{}, in, out), PF_Err_NONE);
        alone[i] = out.Bytes();
    }
    std::vector<std::thread> threads;
    // Starts at -1, which is not PF_Err_NONE, so a slot left unwritten fails the check.
    std::vector<PF_Err> errs(kFrames, -1);
    for (int i = 0; i < kFrames; ++i) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference and lives past the joins.
        threads.emplace_back([&, i] {
            World out(80, 60, Depth::k16);
            errs[i] = SharedHost().Render(insts[i], RenderSettings{}, in, out);
            together[i] = out.Bytes();
        });
    }
    // All threads must finish before their results are read.
    for (auto& t : threads) t.join();
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(errs[i], PF_Err_NONE);
        EXPECT_EQ(together[i], alone[i]) << i;
    }
}

}  // namespace
}  // namespace dravelin::test
