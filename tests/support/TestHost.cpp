/*
 * Gives the tests one host for the whole process, built on first use from the path EffectPath
 * returns, and instances set up through that host. It also writes single pixels and whole test
 * worlds at 8-bit, 16-bit and float depth, so one test body can run at each of them.
 */
#include "tests/support/TestHost.h"

#include <cmath>
#include <stdexcept>

namespace dravelin::test {

minihost::Host& SharedHost() {
    // Built on the first call, so a change to the environment after that has no effect.
    static minihost::Host host(EffectPath());
    return host;
}

minihost::Instance SetUpInstance() {
    minihost::Instance inst;
    if (SharedHost().Setup(inst) != PF_Err_NONE) {
        throw std::runtime_error("parameter set-up failed");
    }
    return inst;
}

void SetPixel(minihost::World& w, int32_t x, int32_t y, double a, double r, double g, double b) {
    switch (w.depth()) {
        case minihost::Depth::k8: {
            // lround takes halves away from zero: 0.5 * 255 = 127.5 becomes 128. Nothing is
            // clamped, so channels must lie in 0 to 1.
            auto c = [](double v) { return static_cast<uint8_t>(std::lround(v * 255)); };
            w.at<PF_Pixel>(x, y) = {c(a), c(r), c(g), c(b)};
            break;
        }
        case minihost::Depth::k16: {
            auto c = [](double v) { return static_cast<uint16_t>(std::lround(v * 32768)); };
            w.at<PF_Pixel16>(x, y) = {c(a), c(r), c(g), c(b)};
            break;
        }
        case minihost::Depth::kFloat:
            w.at<PF_PixelFloat>(x, y) = {float(a), float(r), float(g), float(b)};
            break;
    }
}

minihost::World PatternWorld(int32_t width, int32_t height, minihost::Depth depth,
                             int32_t padding) {
    minihost::World w(width, height, depth, padding);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // A world of 10 by 8 pixels peaks at r = 225, g = 210 and b = 112, all within 8 bits.
            const int r = x * 25, g = y * 30, b = (x + y) * 7;
            switch (depth) {
                case minihost::Depth::k8:
                    w.at<PF_Pixel>(x, y) = {255, uint8_t(r), uint8_t(g), uint8_t(b)};
                    break;
                case minihost::Depth::k16:
                    w.at<PF_Pixel16>(x, y) = {32768, uint16_t(r * 128), uint16_t(g * 128),
                                              uint16_t(b * 128)};
                    break;
                case minihost::Depth::kFloat:
                    w.at<PF_PixelFloat>(x, y) = {1.0f, r / 255.0f, g / 255.0f, b / 255.0f};
                    break;
            }
        }
    }
    return w;
}

}  // namespace dravelin::test
