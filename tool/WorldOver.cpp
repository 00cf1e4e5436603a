/*
 * Blends one picture over another in integer arithmetic with straight alpha, leaving the result in
 * the top one. OverWorld checks that the two worlds match, picks the pixel type from their depth
 * and splits the rows among pieces; OverRows blends one piece, reading only the same rows of the
 * bottom world, so pieces do not depend on each other.
 */
#include "tool/WorldOver.h"

#include <cstdint>
#include <stdexcept>

namespace dravelin::tool {

namespace {

template <typename Pixel>
void OverRows(minihost::World& top, const minihost::World& bottom, int32_t y0, int32_t y1) {
    using Channel = decltype(Pixel::alpha);
    constexpr uint32_t kMax = minihost::RowOf(minihost::kDepthOf<Pixel>).full_scale;
    for (int32_t y = y0; y < y1; ++y) {
        auto* t = reinterpret_cast<Pixel*>(top.row(y));
        const auto* b = reinterpret_cast<const Pixel*>(bottom.row(y));
        for (int32_t x = 0; x < top.width(); ++x) {
            Pixel& f = t[x];
            const Pixel& g = b[x];
            const uint32_t a = f.alpha;
            if (a == kMax) continue;
            if (a == 0) {
                f = g;
                continue;
            }
            const uint32_t rest = kMax - a;
            // Over an opaque pixel the result stays opaque, and the weights a and rest add up to
            // kMax. With kMax 255 and a 128, 200 over 100 gives (25600 + 12700 + 127) / 255 = 150.
            if (g.alpha == kMax) {
                // The constant divisor lets the compiler multiply instead.
                auto mix = [&](Channel fc, Channel gc) {
                    return static_cast<Channel>((fc * a + gc * rest + kMax / 2) / kMax);
                };
                f = Pixel{static_cast<Channel>(kMax), mix(f.red, g.red), mix(f.green, g.green),
                          mix(f.blue, g.blue)};
                continue;
            }
            // Weights scaled by kMax so that no share is rounded before the sum.
            const uint64_t wf = uint64_t{a} * kMax;
            const uint64_t wg = uint64_t{g.alpha} * rest;
            const uint64_t total = wf + wg;
            if (total == 0) {
                f = Pixel{};
                continue;
            }
            // With kMax 255 and both alphas 128, wf is 32640, wg 16256 and total 48896: 200 over
            // 100 becomes 167, and alpha 192.
            auto mix = [&](Channel fc, Channel gc) {
                return static_cast<Channel>((fc * wf + gc * wg + total / 2) / total);
            };
            f = Pixel{static_cast<Channel>((total + kMax / 2) / kMax), mix(f.red, g.red),
                      mix(f.green, g.green), mix(f.blue, g.blue)};
        }
    }
}

}  // namespace

void OverWorld(minihost::World& top, const minihost::World& bottom, minihost::ThreadPool& pool) {
    // OverRows walks both worlds by top's size and pixel type, so a mismatch would misread
    // bottom's rows.
    if (top.width() != bottom.width() || top.height() != bottom.height() ||
        top.depth() != bottom.depth() || top.depth() == minihost::Depth::kFloat) {
        throw std::invalid_argument("OverWorld: worlds of different sizes or depths");
    }
    constexpr int32_t kRows = 16;
    minihost::WithPixel(top.depth(), [&]<typename Pixel>() {
        if constexpr (minihost::kDepthOf<Pixel> != minihost::Depth::kFloat) {
            minihost::ForEachPiece(pool, top.height(), kRows, [&](int32_t y0, int32_t y1) {
                OverRows<Pixel>(top, bottom, y0, y1);
            });
        }
    });
}

}  // namespace dravelin::tool
