// The host's area sampler for 8- and 16-bit worlds.
//
// Positions are 16.16 layer pixels with pixel centres on whole numbers; pixel
// i covers [i - 0.5, i + 0.5). The sample is the box [x - rx, x + rx] x
// [y - ry, y + ry], each pixel weighted by the exact share of it the box
// covers (in 1/65536 of a pixel per axis). A zero radius on an axis stands
// for half a pixel there, which makes the zero-radius sample the bilinear
// blend of the four nearest pixels. Colours are straight: the colour is the
// alpha-weighted mean, and the alpha is the mean alpha over the whole box,
// outside the layer counting as transparent black. Both are rounded to
// nearest; all arithmetic is integer, so the result is exact.
//
// Boxes of a few pixels are summed directly. Larger ones are read from
// summed-area tables of the source (AreaTable.h), so that a sample costs the
// same whatever its radii. The tables live as long as the AreaCache that
// holds them (one per command: the source is taken as unchanged while the
// command runs), or the caller's InputTables (Host.h) across commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "host/HostInterface.h"
#include "minihost/World.h"
#include "minihost/sampler/AreaTable.h"
#include "minihost/sampler/TableStore.h"

namespace minihost {

// One source world as the sampler reads it: a copy of the effect's record,
// found usable once, and its tables. Never changes once made, so threads
// share it without locks.
class Source {
public:
    // store null: no tables, every box summed directly.
    Source(const PF_EffectWorld& world, Depth depth, TableStore* store);

    // The same world: every field the sampler reads, and those its depth
    // follows from.
    bool Matches(const PF_EffectWorld* w) const {
        return w->data == world_.data && w->width == world_.width && w->height == world_.height &&
               w->rowbytes == world_.rowbytes && w->world_flags == world_.world_flags &&
               w->host_private == world_.host_private;
    }
    const PF_EffectWorld& world() const { return world_; }
    Depth depth() const { return depth_; }
    AreaTable* table() const { return table_.get(); }

private:
    PF_EffectWorld world_;
    Depth depth_;
    std::unique_ptr<AreaTable> table_;
};

// The sources sampled during one command. Thread-safe.
class AreaCache {
public:
    explicit AreaCache(TableStore* store);
    ~AreaCache();
    AreaCache(const AreaCache&) = delete;
    AreaCache& operator=(const AreaCache&) = delete;

    // The record of src made earlier in this command, or null.
    const Source* Find(const PF_EffectWorld* src) const {
        for (const auto& slot : slots_) {
            const Source* s = slot.load(std::memory_order_acquire);
            if (s == nullptr || s->Matches(src)) return s;
        }
        return nullptr;
    }

    // The record of src if it is a usable world of that depth, made on first
    // use; null if it is not. When the cache holds as many sources as it
    // can, *spare gets a record without tables.
    const Source* Add(const PF_EffectWorld* src, Depth depth, std::optional<Source>* spare);

    // Bytes of table memory allocated so far.
    int64_t bytes() const;

private:
    static constexpr int kSlots = 4;
    TableStore* store_;
    std::mutex mutex_;
    std::atomic<const Source*> slots_[kSlots];
    std::unique_ptr<Source> owned_[kSlots];
};

// Samples `src` (whose pixels are Pixel). Without a cache every box is summed
// directly.
void AreaSample(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius,
                PF_Fixed y_radius, PF_Pixel* out, AreaCache* cache = nullptr);
void AreaSample(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius,
                PF_Fixed y_radius, PF_Pixel16* out, AreaCache* cache = nullptr);

// The same from a source record: what the host's callbacks use.
void AreaSample(const Source& src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius, PF_Fixed y_radius,
                PF_Pixel* out);
void AreaSample(const Source& src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius, PF_Fixed y_radius,
                PF_Pixel16* out);

}  // namespace minihost
