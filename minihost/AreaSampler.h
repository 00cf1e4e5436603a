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
// summed-area tables of the source, so that a sample costs the same whatever
// its radii; the tables are built band by band the first time a sample
// needs a band, and live as long as the AreaCache that holds them (one per
// command: the source is taken as unchanged while the command runs). Their
// memory is kept for the next command's tables of the same size.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "host/HostInterface.h"

namespace minihost {

class AreaTable;

// The tables of the source worlds sampled during one command. Thread-safe.
class AreaCache {
public:
    AreaCache();
    ~AreaCache();
    AreaCache(const AreaCache&) = delete;
    AreaCache& operator=(const AreaCache&) = delete;

    // The table of src, made on first use; null when the cache already
    // holds as many sources as it can (the sampler then sums directly).
    AreaTable* TableFor(const PF_EffectWorld* src, bool deep);

    // Bytes of table memory allocated so far.
    int64_t bytes() const;

private:
    static constexpr int kSlots = 4;
    std::mutex mutex_;
    std::atomic<AreaTable*> slots_[kSlots];
    std::unique_ptr<AreaTable> owned_[kSlots];
};

// Samples `src` (whose pixels are Pixel). Without a cache every box is summed
// directly.
void AreaSample(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius,
                PF_Fixed y_radius, PF_Pixel* out, AreaCache* cache = nullptr);
void AreaSample(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed x_radius,
                PF_Fixed y_radius, PF_Pixel16* out, AreaCache* cache = nullptr);

}  // namespace minihost
