// The host's iterate on its own: every pixel of the area exactly once, in
// blocks at high quality and rows at low, progress counted in rows, and the
// first error ending the work.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "minihost/CallFrame.h"
#include "minihost/testing/Probe.h"
#include "tests/support/TestHost.h"

namespace {

using minihost::Depth;
using minihost::World;

struct Visits {
    std::vector<std::atomic<int>> count;
    int32_t width;
    int32_t fail_at_x = -1, fail_at_y = -1;
    Visits(int32_t w, int32_t h) : count(static_cast<size_t>(w) * h), width(w) {}
};

PF_Err Visit(void* refcon, int32_t x, int32_t y, PF_Pixel* in, PF_Pixel* out) {
    auto& v = *static_cast<Visits*>(refcon);
    v.count[static_cast<size_t>(y) * v.width + x].fetch_add(1);
    *out = *in;
    return x == v.fail_at_x && y == v.fail_at_y ? PF_Err_OUT_OF_MEMORY : PF_Err_NONE;
}

struct Frame {
    minihost::Instance inst;
    minihost::RenderSettings settings;
    minihost::testing::CallStats stats;
    minihost::testing::Probe probe{nullptr, &stats};
    minihost::CallFrame frame;
    Frame(minihost::Host& host, int32_t quality) : frame(&host) {
        frame.instance = &inst;
        frame.settings = &settings;
        frame.probe = &probe;
        frame.in_data.effect_ref = frame.ref();
        frame.in_data.quality = quality;
    }
    PF_Err Iterate(World& src, const PF_LRect& area, Visits& v, World& dst) {
        return minihost::kIterate8Suite.iterate(&frame.in_data, 0, area.bottom - area.top,
                                                src.get(), &area, &v, Visit, dst.get());
    }
};

// Wider and taller than several blocks, and not a multiple of them.
constexpr int32_t kW = 700, kH = 333;

TEST(IterateThreadsTest, EveryPixelOnceAndProgressInRows) {
    for (int32_t quality : {PF_Quality_HI, PF_Quality_LOW}) {
        Frame f(dravelin::test::SharedHost(), quality);
        World src(kW, kH, Depth::k8), dst(kW, kH, Depth::k8);
        Visits v(kW, kH);
        const PF_LRect area{3, 5, kW - 1, kH - 2};
        ASSERT_EQ(f.Iterate(src, area, v, dst), PF_Err_NONE);
        int wrong = 0;
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const bool inside =
                    x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                wrong += v.count[static_cast<size_t>(y) * kW + x].load() != (inside ? 1 : 0);
            }
        }
        EXPECT_EQ(wrong, 0) << "quality " << quality;
        EXPECT_EQ(f.stats.progress.load(), area.bottom - area.top);
    }
}

// On one thread the work ends exactly at the failing pixel: a block of 128
// columns (high quality) or a whole row (low) is done in row order, nothing
// after the failing pixel, and only whole rows count as progress. On many,
// the error still comes back.
TEST(IterateThreadsTest, TheFirstErrorStopsTheWork) {
    minihost::Host one(dravelin::test::EffectPath(), 1);
    struct Case {
        minihost::Host* host;
        int32_t quality;
        int64_t visited;  // -1: not exactly known
        int32_t rows_done;
    };
    const Case cases[] = {{&one, PF_Quality_HI, 2 * 128 + 11, 0},
                          {&one, PF_Quality_LOW, 2 * kW + 11, 2},
                          {&dravelin::test::SharedHost(), PF_Quality_HI, -1, 0},
                          {&dravelin::test::SharedHost(), PF_Quality_LOW, -1, 0}};
    for (const Case& c : cases) {
        Frame f(*c.host, c.quality);
        World src(kW, kH, Depth::k8), dst(kW, kH, Depth::k8);
        Visits v(kW, kH);
        v.fail_at_x = 10;
        v.fail_at_y = 2;
        const PF_LRect area{0, 0, kW, kH};
        EXPECT_EQ(f.Iterate(src, area, v, dst), PF_Err_OUT_OF_MEMORY);
        int64_t visited = 0;
        for (const auto& n : v.count) visited += n.load();
        if (c.visited >= 0) {
            EXPECT_EQ(visited, c.visited) << "quality " << c.quality;
            EXPECT_EQ(f.stats.progress.load(), c.rows_done);
        }
    }
}

}  // namespace
