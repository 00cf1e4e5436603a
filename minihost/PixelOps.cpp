// copy and fill over rectangles, clipped to the worlds.
#include <algorithm>
#include <cstring>

#include "minihost/CallFrame.h"
#include "minihost/WorldAccess.h"

namespace minihost {

// Copies without converting, so both worlds must be usable and of one depth, and the rectangles of
// equal size. A null rectangle stands for its whole world. An area that clips to nothing is a
// success.
PF_Err HostCopy(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst,
                const PF_LRect* src_rect, const PF_LRect* dst_rect) {
    CallFrame* f = CallFrame::From(effect_ref);
    if (const PF_Err err =
            f->Enter(&testing::CallStats::copies, &testing::FaultPlan::copy_error, src, dst)) {
        return err;
    }
    const Depth depth = DepthOfWorld(dst);
    if (DepthOfWorld(src) != depth || !UsableWorld(src, depth) || !UsableWorld(dst, depth)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_LRect whole_src{0, 0, src->width, src->height};
    const PF_LRect whole_dst{0, 0, dst->width, dst->height};
    const PF_LRect& sr = src_rect != nullptr ? *src_rect : whole_src;
    const PF_LRect& dr = dst_rect != nullptr ? *dst_rect : whole_dst;
    // Widened before subtracting, since the width of a rectangle with extreme edges can overflow
    // int32_t.
    if (int64_t{sr.right} - sr.left != int64_t{dr.right} - dr.left ||
        int64_t{sr.bottom} - sr.top != int64_t{dr.bottom} - dr.top) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The destination rectangle, clipped so that both ends stay inside their
    // worlds.
    const int64_t ox = int64_t{sr.left} - dr.left;
    const int64_t oy = int64_t{sr.top} - dr.top;
    Span d = ClipToWorld(&dr, dst);
    // Destination column x reads source column x + ox, so x must be at least -ox and below
    // src->width - ox. With sr.left = -2 and dr.left = 3, ox is -5 and the copy starts at column
    // 5, which reads source column 0; columns 3 and 4 keep their pixels.
    d.left = std::max(d.left, -ox);
    d.top = std::max(d.top, -oy);
    d.right = std::min(d.right, src->width - ox);
    d.bottom = std::min(d.bottom, src->height - oy);
    if (d.empty()) {
        return PF_Err_NONE;
    }
    const size_t px = PixelBytes(depth);
    for (int64_t y = d.top; y < d.bottom; ++y) {
        // The offsets are in bytes, as the row pointers are. memmove keeps a row right when its
        // source and destination overlap, as in a sideways shift within one world.
        std::memmove(PixelAt<unsigned char>(dst, 0, y) + d.left * px,
                     PixelAt<unsigned char>(src, 0, y + oy) + (d.left + ox) * px,
                     static_cast<size_t>(d.right - d.left) * px);
    }
    return PF_Err_NONE;
}

namespace {

// Does no clipping: the span must already lie inside the world, with right and bottom exclusive.
template <typename Pixel>
void FillSpan(PF_EffectWorld* w, const Span& s, const Pixel& value) {
    for (int64_t y = s.top; y < s.bottom; ++y) {
        Pixel* row = PixelAt<Pixel>(w, 0, y);
        std::fill(row + s.left, row + s.right, value);
    }
}

uint16_t To16(uint8_t v) {
    return static_cast<uint16_t>(
        dravelin::pixel::Rescale(v, dravelin::pixel::kFull8, dravelin::pixel::kHostFull16));
}
float ToFloat(uint8_t v) { return dravelin::pixel::ConvertSample(v, dravelin::pixel::kFull8, 0); }

}  // namespace

PF_Err HostFill(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_LRect* rect,
                PF_EffectWorld* world) {
    CallFrame* f = CallFrame::From(effect_ref);
    if (const PF_Err err =
            f->Enter(&testing::CallStats::fills, &testing::FaultPlan::fill_error, world)) {
        return err;
    }
    const Depth depth = DepthOfWorld(world);
    if (!UsableWorld(world, depth)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const Span s = ClipToWorld(rect, world);
    if (s.empty()) {
        return PF_Err_NONE;
    }
    // Taken by value, so the fill cannot change it even if color points into the world. Null means
    // all four channels 0.
    const PF_Pixel c = color != nullptr ? *color : PF_Pixel{0, 0, 0, 0};
    // The color comes with 8-bit channels, so the deeper worlds need each channel converted first.
    switch (depth) {
        case Depth::k8:
            FillSpan(world, s, c);
            break;
        case Depth::k16:
            FillSpan(world, s, PF_Pixel16{To16(c.alpha), To16(c.red), To16(c.green), To16(c.blue)});
            break;
        case Depth::kFloat:
            FillSpan(
                world, s,
                PF_PixelFloat{ToFloat(c.alpha), ToFloat(c.red), ToFloat(c.green), ToFloat(c.blue)});
            break;
    }
    return PF_Err_NONE;
}

}  // namespace minihost
