// Pixel memory owned by the host, in one of the three depths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/HostInterface.h"

namespace minihost {

enum class Depth { k8, k16, kFloat };

size_t PixelBytes(Depth depth);
PF_PixelFormat FormatOf(Depth depth);
const char* DepthName(Depth depth);  // "8bit", "16bit", "float"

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

    // The world behind an effect's pointer, or null if it is not ours.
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

private:
    void Relink();

    PF_EffectWorld world_{};
    Depth depth_;
    std::unique_ptr<unsigned char[]> storage_;
};

}  // namespace minihost
