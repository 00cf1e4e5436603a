// Safe reading of the worlds an effect hands back: the host never touches
// memory outside a world, whatever rectangle or position it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/HostInterface.h"
#include "minihost/World.h"

namespace minihost {

// The depth of a world the effect passes in: ours tell it; others are read
// from the 16-bit world flag.
inline Depth DepthOfWorld(const PF_EffectWorld* w) {
    if (const World* own = World::From(w)) {
        return own->depth();
    }
    return (w->world_flags & PF_WorldFlag_DEEP) ? Depth::k16 : Depth::k8;
}

// A world whose rows cannot hold its pixels is refused.
inline bool UsableWorld(const PF_EffectWorld* w, Depth depth) {
    if (w == nullptr || w->width < 0 || w->height < 0) {
        return false;
    }
    if (w->width == 0 || w->height == 0) {
        return true;
    }
    return w->data != nullptr && w->rowbytes > 0 &&
           static_cast<int64_t>(w->rowbytes) >=
               static_cast<int64_t>(w->width) * static_cast<int64_t>(PixelBytes(depth));
}

// [left, right) x [top, bottom) clipped to a world, in 64 bits; empty when
// inverted.
struct Span {
    int64_t left, top, right, bottom;
    bool empty() const { return left >= right || top >= bottom; }
};

inline Span ClipToWorld(const PF_LRect* r, const PF_EffectWorld* w) {
    Span s{0, 0, w->width, w->height};
    if (r != nullptr) {
        s.left = r->left > 0 ? r->left : 0;
        s.top = r->top > 0 ? r->top : 0;
        s.right = r->right < w->width ? r->right : w->width;
        s.bottom = r->bottom < w->height ? r->bottom : w->height;
    }
    return s;
}

template <typename Pixel>
inline Pixel* PixelAt(const PF_EffectWorld* w, int64_t x, int64_t y) {
    return reinterpret_cast<Pixel*>(static_cast<unsigned char*>(w->data) +
                                    static_cast<ptrdiff_t>(y) * w->rowbytes) +
           x;
}

}  // namespace minihost
