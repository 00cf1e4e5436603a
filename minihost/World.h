// Pixel memory owned by the host, in one of the three depths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "host/HostInterface.h"
#include "minihost/Depth.h"
#include "minihost/ZeroedBytes.h"
#include "pixel/Scales.h"

namespace minihost {

// What the host knows of a depth, one row each, in the order of Depth.
struct DepthRow {
    Depth depth;
    size_t pixel_bytes;
    PF_PixelFormat format;
    const char* name;     // "8bit", "16bit", "float"
    uint32_t full_scale;  // of a channel; 0 for floating point (1.0)
};
inline constexpr DepthRow kDepthRows[] = {
    {Depth::k8, sizeof(PF_Pixel), PF_PixelFormat_argb, "8bit", dravelin::pixel::kFull8},
    {Depth::k16, sizeof(PF_Pixel16), PF_PixelFormat_ae16, "16bit", dravelin::pixel::kHostFull16},
    {Depth::kFloat, sizeof(PF_PixelFloat), PF_PixelFormat_ae32, "float", 0},
};
constexpr const DepthRow& RowOf(Depth depth) { return kDepthRows[static_cast<size_t>(depth)]; }
static_assert(RowOf(Depth::k8).depth == Depth::k8 && RowOf(Depth::k16).depth == Depth::k16 &&
              RowOf(Depth::kFloat).depth == Depth::kFloat);

inline size_t PixelBytes(Depth depth) { return RowOf(depth).pixel_bytes; }
inline PF_PixelFormat FormatOf(Depth depth) { return RowOf(depth).format; }
inline const char* DepthName(Depth depth) { return RowOf(depth).name; }

// The depth of a pixel type, and the one switch from a depth to its pixel
// type: f.template operator()<Pixel>(), e.g. with [&]<typename Pixel>() {...}.
template <typename Pixel>
constexpr Depth DepthOfPixel() {
    if constexpr (std::is_same_v<Pixel, PF_Pixel>) {
        return Depth::k8;
    } else if constexpr (std::is_same_v<Pixel, PF_Pixel16>) {
        return Depth::k16;
    } else {
        static_assert(std::is_same_v<Pixel, PF_PixelFloat>, "not a host pixel type");
        return Depth::kFloat;
    }
}
template <typename Pixel>
inline constexpr Depth kDepthOf = DepthOfPixel<Pixel>();
template <typename F>
decltype(auto) WithPixel(Depth depth, F&& f) {
    switch (depth) {
        case Depth::k8:
            return f.template operator()<PF_Pixel>();
        case Depth::k16:
            return f.template operator()<PF_Pixel16>();
        case Depth::kFloat:
            break;
    }
    return f.template operator()<PF_PixelFloat>();
}

// A world with memory of its own. Rows may be padded beyond width; the extent
// hint starts as the whole world. PF_EffectWorld::host_private points back
// here, so the host can find a world's depth from the effect's pointer.
class World {
public:
    World(int32_t width, int32_t height, Depth depth, int32_t row_padding_bytes = 0);
    World(World&& other) noexcept;
    World& operator=(World&& other) noexcept;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world behind an effect's pointer: its host_private, followed
    // without a check, so only records of this host's worlds (or copies of
    // them) may be passed; null for a null pointer or a null host_private.
    static World* From(const PF_EffectWorld* world);

    PF_EffectWorld* get() { return &world_; }
    const PF_EffectWorld* get() const { return &world_; }
    Depth depth() const { return depth_; }
    int32_t width() const { return world_.width; }
    int32_t height() const { return world_.height; }
    int32_t rowbytes() const { return world_.rowbytes; }
    void set_extent(const PF_LRect& r) { world_.extent_hint = r; }

    unsigned char* row(int32_t y) {
        return static_cast<unsigned char*>(world_.data) +
               static_cast<ptrdiff_t>(y) * world_.rowbytes;
    }
    const unsigned char* row(int32_t y) const {
        return static_cast<const unsigned char*>(world_.data) +
               static_cast<ptrdiff_t>(y) * world_.rowbytes;
    }
    template <typename Pixel>
    Pixel& at(int32_t x, int32_t y) {
        return reinterpret_cast<Pixel*>(row(y))[x];
    }
    template <typename Pixel>
    const Pixel& at(int32_t x, int32_t y) const {
        return reinterpret_cast<const Pixel*>(row(y))[x];
    }

    // The pixel bytes row after row, without padding: for comparisons.
    std::vector<unsigned char> Bytes() const;
    // Sets every byte, padding included.
    void FillBytes(unsigned char value);
    // Back to what a fresh world holds, every byte zero: what an output world
    // needs before it is rendered into again (render/Kernels.h says why).
    // ResetRow does one row, for callers that reset each row as they read it.
    void Reset();
    void ResetRow(int32_t y);

private:
    void Relink();

    PF_EffectWorld world_{};
    Depth depth_;
    ZeroedBytes storage_;
};

}  // namespace minihost
