#include <gtest/gtest.h>

#include <cstdint>

#include "tool/media/Probe.h"
#include "tool/media/RawFrames.h"
#include "tool/tests/support/Clips.h"

namespace dravelin::tool {
namespace {

TEST(FitInside, KeepsTheShapeOnScreenAndCentres) {
    struct Case {
        ClipInfo frame, clip;
        int32_t x, y, w, h;
    };
    const Case cases[] = {
        {Clip(96, 64, {25, 1}, 1), Clip(80, 60, {25, 1}, 1), 5, 0, 85, 64},    // pillarbox
        {Clip(96, 64, {25, 1}, 1), Clip(192, 64, {25, 1}, 1), 0, 16, 96, 32},  // letterbox
        {Clip(96, 64, {25, 1}, 1), Clip(48, 32, {25, 1}, 1), 0, 0, 96, 64},    // scaled up
        // Pixels twice as wide in the frame: a square clip is half as many pixels wide.
        {Clip(64, 64, {25, 1}, 1, {2, 1}), Clip(32, 32, {25, 1}, 1), 16, 0, 32, 64},
        // A clip with wide pixels shows wider than its pixel count.
        {Clip(96, 64, {25, 1}, 1), Clip(32, 32, {25, 1}, 1, {3, 2}), 0, 0, 96, 64},
    };
    for (const Case& c : cases) {
        const Placement p = FitInside(c.frame, c.clip);
        EXPECT_EQ(p.x, c.x) << c.clip.width << "x" << c.clip.height;
        EXPECT_EQ(p.y, c.y) << c.clip.width << "x" << c.clip.height;
        EXPECT_EQ(p.width, c.w) << c.clip.width << "x" << c.clip.height;
        EXPECT_EQ(p.height, c.h) << c.clip.width << "x" << c.clip.height;
    }
}

}  // namespace
}  // namespace dravelin::tool
