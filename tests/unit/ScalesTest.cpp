// Samples moved between full scales: the round trips the host's depths rely
// on, rounding to nearest, clamping, and the float side.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "pixel/Scales.h"
#include "render/DepthTraits.h"

namespace dravelin::pixel {
namespace {

// The effect depends on nothing of ours and keeps its own copy of the host's
// scales; the two must agree.
static_assert(Depth8::kMaxAlpha == kFull8 && Depth16::kMaxAlpha == kHostFull16);

TEST(Rescale, RoundTripsThatMustBeExact) {
    for (uint32_t v = 0; v <= kFull8; ++v) {
        ASSERT_EQ(Rescale(Rescale(v, kFull8, kHostFull16), kHostFull16, kFull8), v) << v;
    }
    for (uint32_t h = 0; h <= kHostFull16; ++h) {
        ASSERT_EQ(Rescale(Rescale(h, kHostFull16, kFileFull16), kFileFull16, kHostFull16), h) << h;
    }
}

TEST(Rescale, RoundsToNearestAndClamps) {
    struct Case {
        uint32_t v, from, to, expected;
    };
    const Case cases[] = {
        {255, kFull8, kHostFull16, 32768},         // full scale to full scale
        {1, kFull8, kHostFull16, 129},             // 128.50 rounds up
        {128, kFull8, kHostFull16, 16448},         // 16448.25 rounds down
        {32768, kHostFull16, kFileFull16, 65535},  //
        {16384, kHostFull16, kFileFull16, 32768},  // exactly half way: up
        {65535, kFileFull16, kHostFull16, 32768},  //
        {1, kFileFull16, kHostFull16, 1},          // 0.50001 rounds up
        {40000, kHostFull16, kFileFull16, 65535},  // beyond the host's full scale
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rescale(c.v, c.from, c.to), c.expected) << c.v << " of " << c.from;
    }
}

TEST(ConvertSample, FloatSidesScaleAndClamp) {
    struct Case {
        float v;
        uint32_t from, to;
        float expected;
    };
    const Case cases[] = {
        {1.0f, 0, kFull8, 255.0f},        {1.5f, 0, kFull8, 255.0f},
        {-0.5f, 0, kHostFull16, 0.0f},    {NAN, 0, kFull8, 0.0f},
        {0.25f, 0, kHostFull16, 8192.0f}, {32768.0f, kHostFull16, 0, 1.0f},
        {51.0f, kFull8, 0, 0.2f},         {2.5f, 0, 0, 2.5f},  // float stays unclamped
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ConvertSample(c.v, c.from, c.to), c.expected) << c.v;
    }
}

}  // namespace
}  // namespace dravelin::pixel
