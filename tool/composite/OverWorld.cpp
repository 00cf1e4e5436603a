/*
 * Composites one integer world over another, in place and on the thread pool. OverWorld checks
 * that the two match, picks the pixel type from their depth and splits the height into pieces;
 * OverRows blends the rows of one piece at that depth's full scale.
 */
#include "tool/composite/OverWorld.h"

#include <cstdint>
#include <stdexcept>

#include "pixel/Limits.h"
#include "pixel/Over.h"

namespace dravelin::tool {

namespace {

template <typename Pixel>
void OverRows(minihost::World& top, const minihost::World& bottom, int32_t y0, int32_t y1) {
    using C = decltype(Pixel::alpha);
    constexpr uint32_t kFull = minihost::RowOf(minihost::kDepthOf<Pixel>).full_scale;
    for (int32_t y = y0; y < y1; ++y) {
        auto* t = reinterpret_cast<Pixel*>(top.row(y));
        const auto* b = reinterpret_cast<const Pixel*>(bottom.row(y));
        for (int32_t x = 0; x < top.width(); ++x) {
            const pixel::Straight<C> o =
                pixel::Over<kFull, C>({t[x].alpha, t[x].red, t[x].green, t[x].blue},
                                      {b[x].alpha, b[x].red, b[x].green, b[x].blue});
            t[x] = Pixel{o.alpha, o.red, o.green, o.blue};
        }
    }
}

}  // namespace

void OverWorld(minihost::World& top, const minihost::World& bottom, minihost::ThreadPool& pool) {
    if (top.width() != bottom.width() || top.height() != bottom.height() ||
        top.depth() != bottom.depth() || top.depth() == minihost::Depth::kFloat) {
        throw std::invalid_argument("OverWorld: worlds of different sizes or depths");
    }
    minihost::WithPixel(top.depth(), [&]<typename Pixel>() {
        // The lambda is compiled for the float pixel too, although the check above stops that
        // depth at run time; this test keeps OverRows from being built for it.
        if constexpr (minihost::kDepthOf<Pixel> != minihost::Depth::kFloat) {
            // A piece writes only rows y0 to y1 - 1 of top, so the pieces need no lock.
            pool.ForEachPiece(top.height(), pixel::kRowsPerPiece, [&](int32_t y0, int32_t y1) {
                OverRows<Pixel>(top, bottom, y0, y1);
            });
        }
    });
}

}  // namespace dravelin::tool
