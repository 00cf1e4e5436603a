#include <gtest/gtest.h>

#include <cmath>

#include "tool/image/Picture.h"

namespace dravelin::tool {
namespace {

TEST(Rescale, RoundTripsThatMustBeExact) {
    for (uint32_t v = 0; v <= kFile8Max; ++v) {
        ASSERT_EQ(Rescale(Rescale(v, kFile8Max, kHost16Max), kHost16Max, kFile8Max), v) << v;
    }
    for (uint32_t h = 0; h <= kHost16Max; ++h) {
        ASSERT_EQ(Rescale(Rescale(h, kHost16Max, kFile16Max), kFile16Max, kHost16Max), h) << h;
    }
}

TEST(Rescale, RoundsToNearestAndClamps) {
    struct Case {
        uint32_t v, from, to, expected;
    };
    const Case cases[] = {
        {255, kFile8Max, kHost16Max, 32768},     // full scale to full scale
        {1, kFile8Max, kHost16Max, 129},         // 128.50 rounds up
        {128, kFile8Max, kHost16Max, 16448},     // 16448.25 rounds down
        {32768, kHost16Max, kFile16Max, 65535},  //
        {16384, kHost16Max, kFile16Max, 32768},  // exactly half way: up
        {65535, kFile16Max, kHost16Max, 32768},  //
        {1, kFile16Max, kHost16Max, 1},          // 0.50001 rounds up
        {40000, kHost16Max, kFile16Max, 65535},  // beyond the host's full scale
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
        {1.0f, 0, kFile8Max, 255.0f},    {1.5f, 0, kFile8Max, 255.0f},
        {-0.5f, 0, kHost16Max, 0.0f},    {NAN, 0, kFile8Max, 0.0f},
        {0.25f, 0, kHost16Max, 8192.0f}, {32768.0f, kHost16Max, 0, 1.0f},
        {51.0f, kFile8Max, 0, 0.2f},     {2.5f, 0, 0, 2.5f},  // float stays unclamped
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ConvertSample(c.v, c.from, c.to), c.expected) << c.v;
    }
}

TEST(WorldConversion, ReordersToAlphaFirstAndBack) {
    Picture p(2, 1, Samples::k16);
    const float values[8] = {0, 2, 65535, 1, 65535, 32768, 130, 7};  // RGBA RGBA
    std::copy(values, values + 8, p.rgba.begin());
    minihost::ThreadPool pool(2);
    const minihost::World w = ToWorld(p, minihost::Depth::k16, pool);
    const PF_Pixel16& first = w.at<PF_Pixel16>(0, 0);
    EXPECT_EQ(first.alpha, 1);
    EXPECT_EQ(first.red, 0);
    EXPECT_EQ(first.green, 1);
    EXPECT_EQ(first.blue, 32768);
    // Every value above came from the host's own 16-bit scale and must return.
    const Picture back = FromWorld(w, Samples::k16);
    for (size_t i = 0; i < 8; ++i) {
        const uint32_t v = static_cast<uint32_t>(values[i]);
        const uint32_t expected =
            Rescale(Rescale(v, kFile16Max, kHost16Max), kHost16Max, kFile16Max);
        EXPECT_EQ(back.rgba[i], static_cast<float>(expected)) << i;
    }
    EXPECT_EQ(back.rgba[3], 2.0f);  // host 1 is file 2
}

}  // namespace
}  // namespace dravelin::tool
