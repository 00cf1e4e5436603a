// The stand-in host's own services, called directly with rectangles and
// positions the effect never passes: they touch nothing outside their worlds
// (the sanitizer builds check the reads) and do their work inside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "minihost/CallFrame.h"
#include "minihost/sampler/AreaSampler.h"
#include "tests/support/SmallWorld.h"
#include "tests/support/TestHost.h"

namespace dravelin::test {
namespace {

using minihost::Depth;
using minihost::Instance;
using minihost::RenderSettings;
using minihost::World;

using namespace small;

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

// Inside the rectangle clipped to the world every pixel takes the colour,
// converted to the world's depth; every other byte, padding included, stays.
TEST(HostFillTest, FillsInsideTheWorldAndNothingElse) {
    const PF_LRect rects[] = {
        {-3, -3, 4, 4}, {8, 6, 40, 40}, {INT32_MIN, 2, INT32_MAX, 3}, {5, 5, 2, 2}, {0, 0, kW, kH}};
    const PF_Pixel color{255, 128, 64, 2};
    struct Depthwise {
        Depth depth;
        std::vector<unsigned char> pixel;  // the colour as the world holds it
    };
    auto bytes = [](const auto& p) {
        const auto* b = reinterpret_cast<const unsigned char*>(&p);
        return std::vector<unsigned char>(b, b + sizeof p);
    };
    // 16 bits: v * 32768 / 255 rounded, 128 -> 16448.25, 64 -> 8224.13, 2 -> 257.00.
    const Depthwise depths[] = {
        {Depth::k8, bytes(color)},
        {Depth::k16, bytes(PF_Pixel16{32768, 16448, 8224, 257})},
        {Depth::kFloat, bytes(PF_PixelFloat{1.0f, 128 / 255.0f, 64 / 255.0f, 2 / 255.0f})},
    };
    for (const Depthwise& d : depths) {
        for (const PF_LRect& r : rects) {
            SCOPED_TRACE(::testing::Message() << minihost::DepthName(d.depth) << " " << r.left
                                              << "," << r.top << "," << r.right << "," << r.bottom);
            Services host;
            World w(kW, kH, d.depth, kPadding);
            w.FillBytes(kFill);
            ASSERT_EQ(minihost::HostFill(host.frame.ref(), &color, &r, w.get()), PF_Err_NONE);
            const size_t px = d.pixel.size();
            for (int32_t y = 0; y < kH; ++y) {
                for (int32_t b = 0; b < w.rowbytes(); ++b) {
                    const int32_t x = b / static_cast<int32_t>(px);
                    const bool inside =
                        x < kW && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                    const unsigned char want = inside ? d.pixel[b % px] : kFill;
                    ASSERT_EQ(w.row(y)[b], want) << x << "," << y << " byte " << b % px;
                }
            }
        }
    }
}

// A new world is transparent black, padding included, also where the memory
// of a world just freed is handed out again, small or large.
TEST(HostWorldTest, NewWorldsAreZeroEvenInReusedMemory) {
    for (const int32_t side : {7, 1500}) {
        for (int round = 0; round < 2; ++round) {
            World w(side, side, Depth::k16, kPadding);
            const size_t n = static_cast<size_t>(w.rowbytes()) * side;
            const unsigned char* bytes = w.row(0);
            ASSERT_EQ(std::count(bytes, bytes + n, 0), static_cast<std::ptrdiff_t>(n))
                << side << " round " << round;
            w.FillBytes(kFill);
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
    auto check = [&]<typename Pixel>() {
        const World w = Pattern(minihost::kDepthOf<Pixel>);
        for (const Probe& p : probes) {
            SCOPED_TRACE(::testing::Message() << minihost::DepthName(w.depth()) << " " << p.x << ","
                                              << p.y << " r " << p.rx << "," << p.ry);
            minihost::TableStore store;
            minihost::AreaCache cache(&store);
            Pixel out{1, 1, 1, 1};
            minihost::AreaSample(w.get(), p.x, p.y, p.rx, p.ry, &out, &cache);
            if (p.sees_pixel) {
                const Pixel want = w.at<Pixel>(2, 3);
                EXPECT_EQ(std::memcmp(&out, &want, sizeof out), 0);
            } else {
                EXPECT_EQ(out.alpha, 0);
            }
        }
    };
    check.template operator()<PF_Pixel>();
    check.template operator()<PF_Pixel16>();
}

}  // namespace
}  // namespace dravelin::test
