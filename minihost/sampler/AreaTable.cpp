#include "minihost/sampler/AreaTable.h"

#include <cstring>
#include <thread>
#include <vector>

#include "minihost/WorldAccess.h"

namespace minihost {

namespace {

// How far from its tile a waiting thread looks for another tile to build.
constexpr int64_t kHelpReach = 2;

}  // namespace

AreaTable::AreaTable(const PF_EffectWorld& src, TableStore* store)
    : src_(src),
      store_(store),
      tile_cols_((int64_t{src.width} + kTileCols - 1) / kTileCols),
      tiles_(tile_cols_ * ((int64_t{src.height} + kTileRows - 1) / kTileRows)),
      state_(new std::atomic<int>[static_cast<size_t>(tiles_)]),
      data_(new unsigned char*[static_cast<size_t>(tiles_)]),
      tile_bytes_(new size_t[static_cast<size_t>(tiles_)]) {
    for (int64_t b = 0; b < tiles_; ++b) {
        state_[b].store(kEmpty, std::memory_order_relaxed);
        data_[b] = nullptr;
    }
}

AreaTable::~AreaTable() {
    std::vector<TableStore::Lent> buffers;
    size_t total = 0;
    for (int64_t b = 0; b < tiles_; ++b) {
        if (data_[b] != nullptr) {
            buffers.push_back({data_[b], tile_bytes_[b]});
            total += tile_bytes_[b];
        }
    }
    if (!buffers.empty()) {
        store_->Give(buffers, total);
    }
}

template <typename Pixel>
const unsigned char* AreaTable::FirstUse(int64_t tile) {
    std::atomic<int>& state = state_[tile];
    int s = state.load(std::memory_order_acquire);
    if (s == kEmpty && TryBuild<Pixel>(tile)) {
        s = state.load(std::memory_order_acquire);
    }
    // Building a tile takes moments. Samples that want one tile soon want
    // its neighbours, so a thread that finds its tile in the making builds
    // one of those (on its tile row, or the rows beside), or else yields. std::atomic::wait would
    // be simpler, but MinGW's libstdc++ 12 can lose its wake-up and leave a thread blocked for
    // good.
    while (s == kBuilding) {
        bool helped = false;
        for (int64_t d = 1; d <= kHelpReach && !helped; ++d) {
            helped = (tile + d < tiles_ && TryBuild<Pixel>(tile + d)) ||
                     (tile - d >= 0 && TryBuild<Pixel>(tile - d));
        }
        if (!helped) {
            std::this_thread::yield();
        }
        s = state.load(std::memory_order_acquire);
    }
    return s == kReady ? data_[tile] : nullptr;
}

// Builds the tile unless another thread has started it.
template <typename Pixel>
bool AreaTable::TryBuild(int64_t tile) {
    std::atomic<int>& state = state_[tile];
    int s = kEmpty;
    if (state.load(std::memory_order_relaxed) != kEmpty ||
        !state.compare_exchange_strong(s, kBuilding, std::memory_order_acquire)) {
        return false;
    }
    state.store(Build<Pixel>(tile) ? kReady : kFailed, std::memory_order_release);
    return true;
}

template <typename Pixel>
bool AreaTable::Build(int64_t tile) {
    using Sum = typename TableTraits<Pixel>::Sum;
    using E = Entry<Sum>;
    using L = Lanes<Sum>;
    const int64_t r = tile / tile_cols_, c = tile % tile_cols_;
    const int64_t w = TileWidth(c);
    const int64_t rows = TileHeight(r);
    const size_t bytes = static_cast<size_t>(w * rows) * sizeof(E);
    unsigned char* raw = store_->Take(bytes);
    if (raw == nullptr) {
        return false;
    }
    data_[tile] = raw;
    tile_bytes_[tile] = bytes;
    bytes_.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
    E* out = reinterpret_cast<E*>(raw);
    for (int64_t j = 0; j < rows; ++j) {
        const Pixel* px = PixelAt<const Pixel>(&src_, c * kTileCols, r * kTileRows + j);
        E* row = out + j * w;
        L run = L::Zero();
        if (j == 0) {
            for (int64_t i = 0; i < w; ++i) {
                run = run + Weighed(px[i]);
                run.Store(row + i);
            }
            continue;
        }
        const E* above = row - w;
        for (int64_t i = 0; i < w; ++i) {
            run = run + Weighed(px[i]);
            (run + L::Load(above + i)).Store(row + i);
        }
    }
    return true;
}

template const unsigned char* AreaTable::FirstUse<PF_Pixel>(int64_t);
template const unsigned char* AreaTable::FirstUse<PF_Pixel16>(int64_t);

}  // namespace minihost
