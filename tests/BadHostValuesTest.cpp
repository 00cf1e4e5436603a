// Host values no sane host sends, each with the answer the effect and the
// stand-in host give. Failing callbacks and unknown pixel formats on their own
// are in RenderTest's failure table.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "minihost/testing/Probe.h"
#include "tests/support/SmallWorld.h"
#include "tests/support/TestHost.h"

namespace dravelin::test {
namespace {

using minihost::Depth;
using minihost::Instance;
using minihost::RenderSettings;
using minihost::World;
using minihost::testing::CallStats;

using namespace small;

// Every byte of a world's rows, padding included.
std::vector<unsigned char> Raw(const World& w) {
    // Reads the rows as one block, which needs them to follow each other in memory from row 0 on.
    return {w.row(0), w.row(0) + static_cast<size_t>(w.rowbytes()) * w.height()};
}

// The defaults describe an ordinary 8-bit render over the whole world, and completion 0.5 takes it
// to the iterate outcome. A case changes only the values it is about.
struct Scenario {
    Depth depth = Depth::k8;
    double completion = 0.5, cx = 4.5, cy = 3.5;
    RenderSettings settings;
    minihost::testing::FaultPlan faults;
    PF_LRect extent{0, 0, kW, kH};
};

// What one render leaves behind, copied out of the output world so that it outlives it.
struct Rendered {
    PF_Err err;
    std::vector<unsigned char> raw;  // the output world, padding included
    bool balanced;                   // suites released, check-outs checked in
};

// Renders the scenario once with a fresh instance and fresh worlds, so that two calls can be
// compared byte for byte.
Rendered Render(const Scenario& s) {
    Instance inst = SetUpInstance();
    SetParams(inst, s.completion, s.cx, s.cy, false);
    // Attached after the setup, so the faults strike the render and not the parameter setup. The
    // instance keeps a pointer into s, which outlives it here.
    inst.faults = &s.faults;
    World in = Pattern(s.depth);
    World out(kW, kH, s.depth, kPadding);
    // A known value in each byte beforehand makes it possible to tell later what was written and
    // what was not.
    out.FillBytes(kFill);
    out.set_extent(s.extent);
    CallStats stats;
    const PF_Err err = SharedHost().Render(inst, s.settings, in, out, &stats);
    // The counts are taken for failed renders too: an error path must also release its suites and
    // check its parameters back in.
    return {err, Raw(out), stats.acquired == stats.released && stats.checkouts == stats.checkins};
}

// What the output holds afterwards.
enum class Answer {
    Untouched,          // every byte as the host left it
    InputCopied,        // the input inside the extent, the rest untouched
    Transparent,        // alpha 0 inside the extent, the rest untouched
    LikeClippedExtent,  // the bytes of the same render with the extent clipped to the world
    LikeSaneHost,       // the bytes of the same render from a host without the fault
    // For results whose pixel values are not predicted; only the place of the writes is pinned
    // down.
    ExtentOnly,         // something inside the extent, nothing outside it
};

// One row of the table. arrange is a plain function pointer, so its lambdas cannot capture and
// have to set everything through the scenario.
struct BadValueCase {
    const char* label;
    void (*arrange)(Scenario&);
    PF_Err result;
    Answer answer;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the case.
void PrintTo(const BadValueCase& c, std::ostream* os) { *os << c.label; }

// Whether byte i of the output lies on a pixel inside the extent.
bool InExtent(const Scenario& s, size_t i) {
    // Has to match the row length of the output world made in Render, or bytes would be assigned
    // to the wrong pixel.
    const size_t rowbytes = kW * minihost::PixelBytes(s.depth) + kPadding;
    const int32_t y = static_cast<int32_t>(i / rowbytes);
    // An 8-bit pixel has 4 bytes, so byte 9 of a row belongs to pixel 2.
    const int32_t x = static_cast<int32_t>(i % rowbytes / minihost::PixelBytes(s.depth));
    // Padding bytes yield x of kW or more. The first test keeps them out even if the extent
    // reaches past the right edge.
    return x < kW && x >= s.extent.left && x < s.extent.right && y >= s.extent.top &&
           y < s.extent.bottom;
}

class BadHostValuesTest : public ::testing::TestWithParam<BadValueCase> {};

// Checks the error code and the balance for each case first, then compares the output with what
// the answer calls for. Some answers need a second render as their reference.
TEST_P(BadHostValuesTest, GetsItsAnswer) {
    const BadValueCase& c = GetParam();
    Scenario s;
    c.arrange(s);
    const Rendered got = Render(s);
    EXPECT_EQ(got.err, c.result);
    EXPECT_TRUE(got.balanced) << "a suite or a check-out was left open";

    const std::vector<unsigned char> host_left(got.raw.size(), kFill);
    // Pattern is called anew here, so it must give the same bytes on each call. The comparison by
    // index below also needs its rows to be as long as those of the output.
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
            // One loop serves three answers: they share the rule that nothing outside the extent
            // changes and differ in what is asked of the bytes inside.
            for (size_t i = 0; i < got.raw.size(); ++i) {
                if (!InExtent(s, i)) {
                    ASSERT_EQ(got.raw[i], kFill) << "byte " << i << " outside the extent";
                    continue;
                }
                // Without this, ExtentOnly would also pass for a render that wrote nothing at all.
                changed |= got.raw[i] != kFill;
                if (c.answer == Answer::InputCopied) {
                    ASSERT_EQ(got.raw[i], input[i]) << "byte " << i;
                }
                // Alpha is the first channel of every pixel record.
                if (c.answer == Answer::Transparent && i % px < px / 4) {
                    // px / 4 is the size of one channel: bytes 0 and 1 of an 8-byte 16-bit pixel,
                    // bytes 0 to 3 of a float pixel. The colour channels are left unchecked.
                    ASSERT_EQ(got.raw[i], 0) << "alpha byte " << i;
                }
            }
            EXPECT_TRUE(changed) << "nothing was written inside the extent";
            break;
        }
        case Answer::LikeClippedExtent: {
            Scenario clipped = s;
            // Only the extent differs from the tested render. {-3, 2, 6, kH + 4} becomes {0, 2, 6,
            // kH}, for example.
            clipped.extent = {std::max(s.extent.left, 0), std::max(s.extent.top, 0),
                              std::min(s.extent.right, kW), std::min(s.extent.bottom, kH)};
            const Rendered want = Render(clipped);
            // The reference has to succeed. Two renders that both failed and wrote nothing would
            // otherwise compare as equal.
            ASSERT_EQ(want.err, PF_Err_NONE);
            EXPECT_EQ(got.raw, want.raw);
            break;
        }
        case Answer::LikeSaneHost: {
            Scenario sane = s;
            // Removes the faults and keeps depth, completion and extent, so a difference in the
            // bytes can only come from the fault.
            sane.faults = {};
            const Rendered want = Render(sane);
            ASSERT_EQ(want.err, PF_Err_NONE);
            EXPECT_EQ(got.raw, want.raw);
            break;
        }
    }
}

constexpr PF_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

// The last argument turns each label into a test name, so labels must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, BadHostValuesTest,
    ::testing::Values(
        // No finite geometry exists for a zero ratio: the render ends before
        // anything is written, whatever the completion.
        BadValueCase{"AspectNumeratorZero",
                     [](Scenario& s) {
                         // The numerator is the divisor of the inverse aspect, so a zero is
                         // refused before that division.
                         s.settings.pixel_aspect_ratio = {0, 1};
                     },
                     kBad, Answer::Untouched},
        BadValueCase{"AspectDenominatorZero",
                     [](Scenario& s) {
                         // Here the inverse aspect would be 0, bx with it, and sx = 1 / bx would
                         // not be finite.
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
                         // A zero denominator would make bx infinite and sx 0, which would fold
                         // the layer to no width.
                         s.settings.downsample_x = {1, 0};
                     },
                     kBad, Answer::Untouched},
        BadValueCase{"DownsampleYNumeratorZero16",
                     [](Scenario& s) {
                         // The ratio check runs inside the planning for each depth, so the
                         // remaining ratio cases also go through 16-bit and float.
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
                         // Completion 0 alone would copy, but the scale factors are computed
                         // before the completion is read, so the error wins.
                         s.completion = 0;
                         s.settings.pixel_aspect_ratio = {0, 0};
                     },
                     kBad, Answer::Untouched},
        BadValueCase{"ZeroRatioAtCompletionOne",
                     [](Scenario& s) {
                         // The same order at the other end: no clear happens either.
                         s.completion = 1;
                         s.settings.downsample_y = {0, 0};
                     },
                     kBad, Answer::Untouched},
        // Negative ratios give finite, mirrored geometry.
        BadValueCase{"NegativeAspect",
                     [](Scenario& s) {
                         // W and the centre's x change sign together. The corner distances are
                         // squares of them and of their difference, so the radius is the same as
                         // for 1/1.
                         s.settings.pixel_aspect_ratio = {-1, 1};
                     },
                     PF_Err_NONE, Answer::ExtentOnly},
        BadValueCase{"NegativeDownsample16",
                     [](Scenario& s) {
                         s.depth = Depth::k16;
                         // With square pixels, sx and sy are both -2 here, and fx and fy are
                         // -32768.
                         s.settings.downsample_x = {-1, 2};
                         s.settings.downsample_y = {-1, 2};
                     },
                     PF_Err_NONE, Answer::ExtentOnly},
        BadValueCase{"ExtremeRatios",
                     [](Scenario& s) {
                         // In doubles bx comes to about 9.2e18 and sx to about 1.1e-19, while by
                         // is about -0.5 and sy about -2. In 32-bit integers the product for bx
                         // would overflow.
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
                         // At scale 1 the layer is about 42400 away. Half of that gives an inner
                         // radius near 21200 and an outer one near 27700, so each pixel lies
                         // beyond the ring.
                         s.cx = 30000;
                         s.cy = -30000;
                     },
                     PF_Err_NONE, Answer::InputCopied},
        BadValueCase{"CentreAtTheFixedPointLimits",
                     [](Scenario& s) {
                         // The ends of the 16.16 range: -32768 * 65536 is exactly INT32_MIN. At
                         // 0.99 the layer lies just outside the inner radius, about 3 % of the way
                         // into the ring.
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
                         // With square pixels this makes sx and sy 2, which doubles the centre's
                         // coordinates in full-resolution space.
                         s.settings.downsample_x = s.settings.downsample_y = {1, 2};
                     },
                     PF_Err_NONE, Answer::Transparent},
        // Extents: only the part inside the world is written, by every outcome.
        BadValueCase{"EmptyExtent",
                     [](Scenario& s) {
                         // Left equals right, so there are no columns, yet the row count handed to
                         // the host is still 6 - 2 = 4.
                         s.extent = {3, 2, 3, 6};
                     },
                     PF_Err_NONE, Answer::Untouched},
        BadValueCase{"InvertedExtent",
                     [](Scenario& s) {
                         // Both axes are swapped and the row count becomes 1 - 6 = -5. The iterate
                         // call is still made.
                         s.extent = {7, 6, 2, 1};
                     },
                     PF_Err_NONE, Answer::Untouched},
        BadValueCase{"InvertedExtentCopy",
                     [](Scenario& s) {
                         s.completion = 0;
                         // Only left and right are swapped. The copy gets this rectangle as both
                         // source and destination.
                         s.extent = {7, 1, 2, 6};
                     },
                     PF_Err_NONE, Answer::Untouched},
        BadValueCase{"ExtentBeyondTheWorld",
                     [](Scenario& s) {
                         // Right and bottom are exclusive and left is inclusive, so this begins at
                         // the first column past the world.
                         s.extent = {kW, 0, kW + 5, kH};
                     },
                     PF_Err_NONE, Answer::Untouched},
        BadValueCase{"ExtentBeforeTheWorldClear",
                     [](Scenario& s) {
                         s.completion = 1;
                         // Ends at 0, which is exclusive, so pixel (0, 0) is just missed.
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
                         // Clips to {4, 0, kW, 3}. Source and destination are the same rectangle,
                         // so clipping must not shift the pixels.
                         s.extent = {4, -5, kW + 9, 3};
                     },
                     PF_Err_NONE, Answer::LikeClippedExtent},
        BadValueCase{"ExtentPartlyOutsideClearFloat",
                     [](Scenario& s) {
                         s.depth = Depth::kFloat;
                         s.completion = 1;
                         // Clips to {0, 0, 5, 5}, this time through the host's fill.
                         s.extent = {-1, -1, 5, 5};
                     },
                     PF_Err_NONE, Answer::LikeClippedExtent},
        BadValueCase{"ExtentAtTheInt32Limits",
                     [](Scenario& s) {
                         // The height of 4294967295 does not fit an int32_t and wraps to a row
                         // count of -1. The result must still be that of the full world.
                         s.extent = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
                     },
                     PF_Err_NONE, Answer::LikeClippedExtent},
        BadValueCase{"ExtentAtTheInt32LimitsFloat",
                     [](Scenario& s) {
                         s.depth = Depth::kFloat;
                         // Only the width overflows here; the row count is a plain 3.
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
                         // Copying does not look up the iterate suite, so its absence goes
                         // unnoticed.
                         s.completion = 0;
                         s.faults.missing_suites = {PF_ITERATE8_SUITE_NAME};
                     },
                     PF_Err_NONE, Answer::InputCopied},
        BadValueCase{"EmptyWorldSuite16",
                     [](Scenario& s) {
                         s.depth = Depth::k16;
                         // The world flags can still tell 16 bits from 8, so the render is
                         // expected to match one with a working suite.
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
                         // Sends an 8-bit world down the float path, where the mismatch shows as
                         // soon as the host is asked to iterate.
                         s.faults.world_format = PF_PixelFormat_ae32;
                     },
                     kBad, Answer::Untouched},
        BadValueCase{"WorldSuiteReports16BitFor8BitWhenClearing",
                     [](Scenario& s) {
                         // Clearing uses neither a kernel nor an iterate suite, so a wrong depth
                         // makes no difference to the result.
                         s.completion = 1;
                         s.faults.world_format_override = true;
                         s.faults.world_format = PF_PixelFormat_ae16;
                     },
                     PF_Err_NONE, Answer::LikeSaneHost},
        // A failed check-out reads as zero: completion 0 copies.
        BadValueCase{"CheckoutFails", [](Scenario& s) { s.faults.checkout_error = 99; },
                     PF_Err_NONE, Answer::InputCopied}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace dravelin::test
