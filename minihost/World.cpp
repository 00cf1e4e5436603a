/*
 * Allocates zeroed pixel rows and keeps a PF_EffectWorld record that describes them. The record
 * refers back to its owner through data and host_private, so the constructor and both moves finish
 * by calling Relink. From takes the reverse path, from a record to its World.
 */
#include "minihost/World.h"

#include <cstring>
#include <stdexcept>

namespace minihost {

World::World(int32_t width, int32_t height, Depth depth, int32_t row_padding_bytes)
    : depth_(depth) {
    if (width < 0 || height < 0 || row_padding_bytes < 0) {
        throw std::invalid_argument("world size must not be negative");
    }
    // Padding counts in bytes per row: 10 k8 pixels of 4 bytes with padding 8 give 48.
    const size_t rowbytes = static_cast<size_t>(width) * PixelBytes(depth) + row_padding_bytes;
    // The record holds rowbytes as int32_t, so a larger value would not survive the cast below.
    if (rowbytes > INT32_MAX) {
        throw std::invalid_argument("world rows too large");
    }
    const size_t total = rowbytes * static_cast<size_t>(height);
    storage_ = ZeroedBytes(total);
    // Float worlds carry 0 just as k8 ones do; only depth_ tells them apart.
    world_.world_flags = depth == Depth::k16 ? PF_WorldFlag_DEEP : 0;
    world_.rowbytes = static_cast<int32_t>(rowbytes);
    world_.width = width;
    world_.height = height;
    world_.extent_hint = PF_LRect{0, 0, width, height};
    Relink();
}

World::World(World&& other) noexcept
    : world_(other.world_), depth_(other.depth_), storage_(std::move(other.storage_)) {
    // The copied record still names other as its owner until this call.
    Relink();
    // other keeps its width and height but has no pixels left to read.
    other.world_.data = nullptr;
    other.world_.host_private = nullptr;
}

World& World::operator=(World&& other) noexcept {
    world_ = other.world_;
    depth_ = other.depth_;
    storage_ = std::move(other.storage_);
    Relink();
    other.world_.data = nullptr;
    other.world_.host_private = nullptr;
    return *this;
}

void World::Relink() {
    world_.data = storage_.data();
    world_.host_private = this;
}

World* World::From(const PF_EffectWorld* world) {
    if (world == nullptr) {
        return nullptr;
    }
    // The layer parameter hands the effect a copy of the record, so the
    // pointer is followed whichever record it comes from.
    return static_cast<World*>(world->host_private);
}

std::vector<unsigned char> World::Bytes() const {
    const size_t line = static_cast<size_t>(width()) * PixelBytes(depth_);
    std::vector<unsigned char> out(line * static_cast<size_t>(height()));
    for (int32_t y = 0; y < height(); ++y) {
        // Source rows advance by rowbytes, the output by line, which drops the padding.
        std::memcpy(out.data() + line * y, row(y), line);
    }
    return out;
}

void World::FillBytes(unsigned char value) {
    std::memset(storage_.data(), value, static_cast<size_t>(rowbytes()) * height());
}

void World::Reset() { FillBytes(0); }

void World::ResetRow(int32_t y) { std::memset(row(y), 0, static_cast<size_t>(rowbytes())); }

}  // namespace minihost
