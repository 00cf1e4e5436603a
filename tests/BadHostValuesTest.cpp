// Host values no sane host sends, each with the answer the effect and the
// stand-in host give. Failing callbacks and unknown pixel formats on their own
// are in RenderTest's failure table.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "minihost/AreaSampler.h"
#include "minihost/CallFrame.h"
#include "tests/TestHost.h"

namespace dravelin::test {
namespace {

using minihost::CallStats;
using minihost::Depth;
using minihost::Instance;
using minihost::RenderSettings;
using minihost::World;

constexpr int32_t kW = 10, kH = 8;
constexpr int32_t kPadding = 16;  // bytes after every row, a whole number of pixels at each depth
constexpr unsigned char kFill = 0x5A;

// Opaque, every pixel different.
World Pattern(Depth depth) {
    World w(kW, kH, depth, kPadding);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            const int r = x * 25, g = y * 30, b = (x + y) * 7;
            switch (depth) {
                case Depth::k8:
                    w.at<PF_Pixel>(x, y) = {255, uint8_t(r), uint8_t(g), uint8_t(b)};
                    break;
                case Depth::k16:
                    w.at<PF_Pixel16>(x, y) = {32768, uint16_t(r * 128), uint16_t(g * 128),
                                              uint16_t(b * 128)};
                    break;
                case Depth::kFloat:
                    w.at<PF_PixelFloat>(x, y) = {1.0f, r / 255.0f, g / 255.0f, b / 255.0f};
                    break;
            }
        }
    }
    return w;
}

// Every byte of a world's rows, padding included.
std::vector<unsigned char> Raw(const World& w) {
    return {w.row(0), w.row(0) + static_cast<size_t>(w.rowbytes()) * w.height()};
}

struct Scenario {
    Depth depth = Depth::k8;
    double completion = 0.5, cx = 4.5, cy = 3.5;
    RenderSettings settings;
    minihost::FaultPlan faults;
    PF_LRect extent{0, 0, kW, kH};
};

struct Rendered {
    PF_Err err;
    std::vector<unsigned char> raw;  // the output world, padding included
    bool balanced;                   // suites released, check-outs checked in
};

Rendered Render(const Scenario& s) {
    Instance inst = SetUpInstance();
    SetParams(inst, s.completion, s.cx, s.cy, false);
    inst.faults = s.faults;
    World in = Pattern(s.depth);
    World out(kW, kH, s.depth, kPadding);
    out.FillBytes(kFill);
    out.set_extent(s.extent);
    CallStats stats;
    const PF_Err err = SharedHost().Render(inst, s.settings, in, out, &stats);
    return {err, Raw(out), stats.acquired == stats.released && stats.checkouts == stats.checkins};
}

// What the output holds afterwards.
enum class Answer {
    Untouched,          // every byte as the host left it
    InputCopied,        // the input inside the extent, the rest untouched
    Transparent,        // alpha 0 inside the extent, the rest untouched
    LikeClippedExtent,  // the bytes of the same render with the extent clipped to the world
    LikeSaneHost,       // the bytes of the same render from a host without the fault
    ExtentOnly,         // something inside the extent, nothing outside it
};

struct BadValueCase {
    const char* label;
    void (*arrange)(Scenario&);
    PF_Err result;
    Answer answer;
};

void PrintTo(const BadValueCase& c, std::ostream* os) { *os << c.label; }

// Whether byte i of the output lies on a pixel inside the extent.
bool InExtent(const Scenario& s, size_t i) {
    const size_t rowbytes = kW * minihost::PixelBytes(s.depth) + kPadding;
    const int32_t y = static_cast<int32_t>(i / rowbytes);
    const int32_t x = static_cast<int32_t>(i % rowbytes / minihost::PixelBytes(s.depth));
    return x < kW && x >= s.extent.left && x < s.extent.right && y >= s.extent.top &&
           y < s.extent.bottom;
}

class BadHostValuesTest : public ::testing::TestWithParam<BadValueCase> {};

TEST_P(BadHostValuesTest, GetsItsAnswer) {
    const BadValueCase& c = GetParam();
    Scenario s;
    c.arrange(s);
    const Rendered got = Render(s);
    EXPECT_EQ(got.err, c.result);
    EXPECT_TRUE(got.balanced) << "a suite or a check-out was left open";

    const std::vector<unsigned char> host_left(got.raw.size(), kFill);
    const std::vector<unsigned char> input = Raw(Pattern(s.depth));
    const size_t px = minihost::PixelBytes(s.depth);
    switch (c.answer) {
        case Answer::Untouched:
            EXPECT_EQ(got.raw, host_left);
            break;
        case Answer::InputCopied:
        case Answer::Transparent:
        case Answer::ExtentOnly: {
            bool changed = false;
            for (size_t i = 0; i < got.raw.size(); ++i) {
                if (!InExtent(s, i)) {
                    ASSERT_EQ(got.raw[i], kFill) << "byte " << i << " outside the extent";
                    continue;
                }
                changed |= got.raw[i] != kFill;
                if (c.answer == Answer::InputCopied) {
                    ASSERT_EQ(got.raw[i], input[i]) << "byte " << i;
                }
                // Alpha is the first channel of every pixel record.
                if (c.answer == Answer::Transparent && i % px < px / 4) {
                    ASSERT_EQ(got.raw[i], 0) << "alpha byte " << i;
                }
            }
            EXPECT_TRUE(changed) << "nothing was written inside the extent";
            break;
        }
        case Answer::LikeClippedExtent: {
            Scenario clipped = s;
            clipped.extent = {std::max(s.extent.left, 0), std::max(s.extent.top, 0),
                              std::min(s.extent.right, kW), std::min(s.extent.bottom, kH)};
            const Rendered want = Render(clipped);
            ASSERT_EQ(want.err, PF_Err_NONE);
            EXPECT_EQ(got.raw, want.raw);
            break;
        }
        case Answer::LikeSaneHost: {
            Scenario sane = s;
            sane.faults = {};
            const Rendered want = Render(sane);
            ASSERT_EQ(want.err, PF_Err_NONE);
            EXPECT_EQ(got.raw, want.raw);
            break;
        }
    }
}

constexpr PF_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

INSTANTIATE_TEST_SUITE_P(
    Table, BadHostValuesTest,
    ::testing::Values(
        // No finite geometry exists for a zero ratio: the render ends before
        // anything is written, whatever the completion.
        BadValueCase{"AspectNumeratorZero",
                     [](Scenario& s) {
                         s.settings.pixel_aspect_ratio = {0, 1};
                     },
                     kBad, Answer::Untouched},
        BadValueCase{"AspectDenominatorZero",
                     [](Scenario& s) {
                         s.settings.pixel_aspect_ratio = {1, 0};
                     },
                     kBad, Answer::Untouched},
        BadValueCase{"DownsampleXNumeratorZero",
                     [](Scenario& s) {
                         s.settings.downsample_x = {0, 2};
                     },
                     kBad, Answer::Untouched},
        BadValueCase{"DownsampleXDenominatorZero",
                     [](Scenario& s) {
                         s.settings.downsample_x = {1, 0};
                     },
                     kBad, Answer::Untouched},
        BadValueCase{"DownsampleYNumeratorZero16",
                     [](Scenario& s) {
                         s.depth = Depth::k16;
                         s.settings.downsample_y = {0, 1};
                     },
                     kBad, Answer::Untouched},
        BadValueCase{"DownsampleYDenominatorZeroFloat",
                     [](Scenario& s) {
                         s.depth = Depth::kFloat;
                         s.settings.downsample_y = {2, 0};
                     },
                     kBad, Answer::Untouched},
        BadValueCase{"ZeroRatioAtCompletionZero",
                     [](Scenario& s) {
                         s.completion = 0;
                         s.settings.pixel_aspect_ratio = {0, 0};
                     },
                     kBad, Answer::Untouched},
        BadValueCase{"ZeroRatioAtCompletionOne",
                     [](Scenario& s) {
                         s.completion = 1;
                         s.settings.downsample_y = {0, 0};
                     },
                     kBad, Answer::Untouched},
        // Negative ratios give finite, mirrored geometry.
        BadValueCase{"NegativeAspect",
                     [](Scenario& s) {
                         s.settings.pixel_aspect_ratio = {-1, 1};
                     },
                     PF_Err_NONE, Answer::ExtentOnly},
        BadValueCase{"NegativeDownsample16",
                     [](Scenario& s) {
                         s.depth = Depth::k16;
                         s.settings.downsample_x = {-1, 2};
                         s.settings.downsample_y = {-1, 2};
                     },
                     PF_Err_NONE, Answer::ExtentOnly},
        BadValueCase{"ExtremeRatios",
                     [](Scenario& s) {
                         s.settings.pixel_aspect_ratio = {1, UINT32_MAX};
                         s.settings.downsample_x = {INT32_MAX, 1};
                         s.settings.downsample_y = {INT32_MIN, UINT32_MAX};
                     },
                     PF_Err_NONE, Answer::ExtentOnly},
        // A centre far outside: at half completion the hole is far from the
        // layer, which stays as it was; near the end the ring covers the layer
        // and samples far outside it, where there is nothing.
        BadValueCase{"CentreFarOutside",
                     [](Scenario& s) {
                         s.cx = 30000;
                         s.cy = -30000;
                     },
                     PF_Err_NONE, Answer::InputCopied},
        BadValueCase{"CentreAtTheFixedPointLimits",
                     [](Scenario& s) {
                         s.cx = 32767.99;
                         s.cy = -32768;
                         s.completion = 0.99;
                     },
                     PF_Err_NONE, Answer::Transparent},
        BadValueCase{"CentreAtTheLimitsAtHalfResolution",
                     [](Scenario& s) {
                         s.cx = -32768;
                         s.cy = -32768;
                         s.completion = 0.99;
                         s.depth = Depth::k16;
                         s.settings.downsample_x = s.settings.downsample_y = {1, 2};
                     },
                     PF_Err_NONE, Answer::Transparent},
        // Extents: only the part inside the world is written, by every outcome.
        BadValueCase{"EmptyExtent",
                     [](Scenario& s) {
                         s.extent = {3, 2, 3, 6};
                     },
                     PF_Err_NONE, Answer::Untouched},
        BadValueCase{"InvertedExtent",
                     [](Scenario& s) {
                         s.extent = {7, 6, 2, 1};
                     },
                     PF_Err_NONE, Answer::Untouched},
        BadValueCase{"InvertedExtentCopy",
                     [](Scenario& s) {
                         s.completion = 0;
                         s.extent = {7, 1, 2, 6};
                     },
                     PF_Err_NONE, Answer::Untouched},
        BadValueCase{"ExtentBeyondTheWorld",
                     [](Scenario& s) {
                         s.extent = {kW, 0, kW + 5, kH};
                     },
                     PF_Err_NONE, Answer::Untouched},
        BadValueCase{"ExtentBeforeTheWorldClear",
                     [](Scenario& s) {
                         s.completion = 1;
                         s.extent = {-6, -6, 0, 0};
                     },
                     PF_Err_NONE, Answer::Untouched},
        BadValueCase{"ExtentPartlyOutside",
                     [](Scenario& s) {
                         s.extent = {-3, 2, 6, kH + 4};
                     },
                     PF_Err_NONE, Answer::LikeClippedExtent},
        BadValueCase{"ExtentPartlyOutsideCopy16",
                     [](Scenario& s) {
                         s.depth = Depth::k16;
                         s.completion = 0;
                         s.extent = {4, -5, kW + 9, 3};
                     },
                     PF_Err_NONE, Answer::LikeClippedExtent},
        BadValueCase{"ExtentPartlyOutsideClearFloat",
                     [](Scenario& s) {
                         s.depth = Depth::kFloat;
                         s.completion = 1;
                         s.extent = {-1, -1, 5, 5};
                     },
                     PF_Err_NONE, Answer::LikeClippedExtent},
        BadValueCase{"ExtentAtTheInt32Limits",
                     [](Scenario& s) {
                         s.extent = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
                     },
                     PF_Err_NONE, Answer::LikeClippedExtent},
        BadValueCase{"ExtentAtTheInt32LimitsFloat",
                     [](Scenario& s) {
                         s.depth = Depth::kFloat;
                         s.extent = {INT32_MIN, 2, INT32_MAX, 5};
                     },
                     PF_Err_NONE, Answer::LikeClippedExtent},
        // Suites and pixel formats.
        BadValueCase{"NoBasicSuite", [](Scenario& s) { s.faults.no_basic_suite = true; }, kBad,
                     Answer::Untouched},
        BadValueCase{"EmptyIterateSuite",
                     [](Scenario& s) { s.faults.empty_suites = {PF_ITERATE8_SUITE_NAME}; }, kBad,
                     Answer::Untouched},
        BadValueCase{"NoIterateSuiteWhenCopying",
                     [](Scenario& s) {
                         s.completion = 0;
                         s.faults.missing_suites = {PF_ITERATE8_SUITE_NAME};
                     },
                     PF_Err_NONE, Answer::InputCopied},
        BadValueCase{"EmptyWorldSuite16",
                     [](Scenario& s) {
                         s.depth = Depth::k16;
                         s.faults.empty_suites = {PF_WORLD_SUITE_NAME};
                     },
                     PF_Err_NONE, Answer::LikeSaneHost},
        // The effect takes the 8-bit path for a float world it cannot ask
        // about, and the host refuses to iterate 8-bit pixels over it.
        BadValueCase{"NoWorldSuiteFloat",
                     [](Scenario& s) {
                         s.depth = Depth::kFloat;
                         s.faults.missing_suites = {PF_WORLD_SUITE_NAME};
                     },
                     kBad, Answer::Untouched},
        BadValueCase{"WorldSuiteReportsFloatFor8Bit",
                     [](Scenario& s) {
                         s.faults.world_format_override = true;
                         s.faults.world_format = PF_PixelFormat_ae32;
                     },
                     kBad, Answer::Untouched},
        BadValueCase{"WorldSuiteReports16BitFor8BitWhenClearing",
                     [](Scenario& s) {
                         s.completion = 1;
                         s.faults.world_format_override = true;
                         s.faults.world_format = PF_PixelFormat_ae16;
                     },
                     PF_Err_NONE, Answer::LikeSaneHost},
        // A failed check-out reads as zero: completion 0 copies.
        BadValueCase{"CheckoutFails", [](Scenario& s) { s.faults.checkout_error = 99; },
                     PF_Err_NONE, Answer::InputCopied}),
    [](const auto& test) { return std::string(test.param.label); });

// The stand-in host's own services, called directly with rectangles and
// positions the effect never passes: they touch nothing outside their worlds
// (the sanitizer builds check the reads).
struct Services {
    Instance inst;
    RenderSettings settings;
    minihost::CallFrame frame{&SharedHost()};
    Services() {
        frame.instance = &inst;
        frame.settings = &settings;
        frame.in_data.effect_ref = frame.ref();
    }
};

struct CopyCase {
    const char* label;
    PF_LRect src, dst;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.label; }

class HostCopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(HostCopyTest, CopiesOnlyWhereBothWorldsHavePixels) {
    const CopyCase& c = GetParam();
    Services host;
    World src = Pattern(Depth::k8);
    World dst(kW, kH, Depth::k8, kPadding);
    dst.FillBytes(kFill);
    ASSERT_EQ(minihost::HostCopy(host.frame.ref(), src.get(), dst.get(), &c.src, &c.dst),
              PF_Err_NONE);
    const int64_t ox = int64_t{c.src.left} - c.dst.left, oy = int64_t{c.src.top} - c.dst.top;
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            const int64_t sx = x + ox, sy = y + oy;
            const bool copied = x >= c.dst.left && x < c.dst.right && y >= c.dst.top &&
                                y < c.dst.bottom && sx >= 0 && sx < kW && sy >= 0 && sy < kH;
            const PF_Pixel want = copied ? src.at<PF_Pixel>(int32_t(sx), int32_t(sy))
                                         : PF_Pixel{kFill, kFill, kFill, kFill};
            ASSERT_EQ(std::memcmp(&dst.at<PF_Pixel>(x, y), &want, sizeof want), 0) << x << "," << y;
        }
        for (int32_t b = kW * 4; b < dst.rowbytes(); ++b) {
            ASSERT_EQ(dst.row(y)[b], kFill) << "padding of row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostCopyTest,
    ::testing::Values(CopyCase{"SourceBeforeTheWorld", {-4, -3, 6, 5}, {0, 0, 10, 8}},
                      CopyCase{"SourceBeyondTheWorld", {6, 5, 16, 13}, {0, 0, 10, 8}},
                      CopyCase{"DestinationPartlyOutside", {0, 0, 10, 8}, {-5, 3, 5, 11}},
                      CopyCase{"BothAtTheInt32Limits",
                               {INT32_MIN, INT32_MIN, INT32_MIN + 10, INT32_MIN + 8},
                               {INT32_MAX - 10, 0, INT32_MAX, 8}},
                      CopyCase{"Inverted", {5, 5, 1, 1}, {6, 6, 2, 2}}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(HostFillTest, FillsOnlyInsideTheWorld) {
    const PF_LRect rects[] = {
        {-3, -3, 4, 4}, {8, 6, 40, 40}, {INT32_MIN, 2, INT32_MAX, 3}, {5, 5, 2, 2}};
    for (const PF_LRect& r : rects) {
        Services host;
        World w(kW, kH, Depth::k16, kPadding);
        w.FillBytes(kFill);
        const PF_Pixel color{255, 0, 0, 0};
        ASSERT_EQ(minihost::HostFill(host.frame.ref(), &color, &r, w.get()), PF_Err_NONE);
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t b = 0; b < w.rowbytes(); ++b) {
                const int32_t x = b / 8;
                const bool inside =
                    x < kW && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                if (!inside) {
                    ASSERT_EQ(w.row(y)[b], kFill) << x << "," << y;
                }
            }
        }
    }
}

// Samples at positions and radii at the fixed-point limits cover at most a
// vanishing share of a ten-pixel layer: alpha 0 (nothing at all where the box
// misses the layer); the control sample at a pixel centre sees that pixel.
TEST(HostSamplerTest, ExtremePositionsAndRadiiSeeNothing) {
    struct Probe {
        PF_Fixed x, y, rx, ry;
        bool sees_pixel;
    };
    const Probe probes[] = {{2 << 16, 3 << 16, 0, 0, true},
                            {INT32_MIN, INT32_MIN, 0, 0, false},
                            {INT32_MAX, INT32_MAX, 0, 0, false},
                            {INT32_MIN, 3 << 16, INT32_MAX, 0, false},
                            {INT32_MAX, 0, INT32_MAX, INT32_MAX, false},
                            {0, 0, INT32_MIN, INT32_MIN, false},
                            {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, false}};
    for (Depth depth : {Depth::k8, Depth::k16}) {
        const World w = Pattern(depth);
        for (const Probe& p : probes) {
            SCOPED_TRACE(::testing::Message() << minihost::DepthName(depth) << " " << p.x << ","
                                              << p.y << " r " << p.rx << "," << p.ry);
            minihost::TableStore store;
            minihost::AreaCache cache(&store);
            if (depth == Depth::k8) {
                PF_Pixel out{1, 1, 1, 1};
                minihost::AreaSample(w.get(), p.x, p.y, p.rx, p.ry, &out, &cache);
                if (p.sees_pixel) {
                    const PF_Pixel want = w.at<PF_Pixel>(2, 3);
                    EXPECT_EQ(std::memcmp(&out, &want, sizeof out), 0);
                } else {
                    EXPECT_EQ(out.alpha, 0);
                }
            } else {
                PF_Pixel16 out{1, 1, 1, 1};
                minihost::AreaSample(w.get(), p.x, p.y, p.rx, p.ry, &out, &cache);
                if (p.sees_pixel) {
                    const PF_Pixel16 want = w.at<PF_Pixel16>(2, 3);
                    EXPECT_EQ(std::memcmp(&out, &want, sizeof out), 0);
                } else {
                    EXPECT_EQ(out.alpha, 0);
                }
            }
        }
    }
}

}  // namespace
}  // namespace dravelin::test
