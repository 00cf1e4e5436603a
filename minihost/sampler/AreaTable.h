// Summed-area tables of one source world: for each pixel, the sums of alpha
// and alpha times each colour over a rectangle ending there, so that a box
// sum costs sixteen reads whatever its size.
//
// The table is cut into tiles. A tile holds, for each of its pixels (x, y),
// the entry of the rectangle from the tile's first column and row to (x, y)
// inclusive. A rectangle reaching into later tiles adds the last column or
// row (or corner) of the tiles before, so no tile depends on another and
// each is built only when first read, by the thread that reads it, in
// memory from the host's TableStore: tiles the samples never reach cost
// nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "host/HostInterface.h"
#include "minihost/sampler/BoxArithmetic.h"
#include "minihost/sampler/Lanes.h"
#include "minihost/sampler/TableStore.h"

namespace minihost {

// Tiles of 128 x 64 pixels: a box of up to 66 pixels (the effect asks for
// at most 65) spans at most two tiles across and three down.
inline constexpr int kTileColShift = 7;
inline constexpr int64_t kTileCols = int64_t{1} << kTileColShift;
inline constexpr int64_t kTileRows = 64;

template <typename Pixel>
struct TableTraits;
// 8 bits: a product alpha * colour is below 2^16, so 32-bit sums hold any
// rectangle of up to 66051 pixels exactly.
template <>
struct TableTraits<PF_Pixel> {
    using Sum = uint32_t;
    using Inner = uint64_t;  // three weights of 2^16 times a sum below 2^32
    static constexpr uint64_t kMaxProduct = 255u * 255u;
};
// 16 bits: a product is below 2^32, so the sums need 64 bits.
template <>
struct TableTraits<PF_Pixel16> {
    using Sum = uint64_t;
    using Inner = u128;
    static constexpr uint64_t kMaxProduct = 65535ull * 65535ull;
};

template <typename Pixel>
constexpr int64_t MaxTablePixels() {
    using Sum = typename TableTraits<Pixel>::Sum;
    return static_cast<int64_t>(std::numeric_limits<Sum>::max() / TableTraits<Pixel>::kMaxProduct);
}

class AreaTable {
public:
    AreaTable(const PF_EffectWorld& src, TableStore* store);
    ~AreaTable();
    AreaTable(const AreaTable&) = delete;
    AreaTable& operator=(const AreaTable&) = delete;

    int64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }
    int64_t TileWidth(int64_t c) const {
        return std::min<int64_t>(kTileCols, src_.width - c * kTileCols);
    }
    int64_t TileHeight(int64_t r) const {
        return std::min<int64_t>(kTileRows, src_.height - r * kTileRows);
    }

    // The entries of tile (r, c), row after row, built on first use; null if
    // no memory was had.
    template <typename Pixel>
    const Entry<typename TableTraits<Pixel>::Sum>* Tile(int64_t r, int64_t c) {
        using E = Entry<typename TableTraits<Pixel>::Sum>;
        const int64_t i = r * tile_cols_ + c;
        if (state_[i].load(std::memory_order_acquire) == kReady) {
            return reinterpret_cast<const E*>(data_[i]);
        }
        return reinterpret_cast<const E*>(FirstUse<Pixel>(i));
    }

private:
    enum : int { kEmpty, kBuilding, kReady, kFailed };

    template <typename Pixel>
    const unsigned char* FirstUse(int64_t tile);
    template <typename Pixel>
    bool TryBuild(int64_t tile);
    template <typename Pixel>
    bool Build(int64_t tile);

    const PF_EffectWorld src_;
    TableStore* const store_;
    const int64_t tile_cols_;
    const int64_t tiles_;
    std::unique_ptr<std::atomic<int>[]> state_;
    std::unique_ptr<unsigned char*[]> data_;  // owned; back to the store at the end
    std::unique_ptr<size_t[]> tile_bytes_;
    std::atomic<int64_t> bytes_{0};
};

// The four corner columns of a rectangle: their tile column and column
// inside it; the first may be -1 (before the layer), which reads as zero.
struct Corners {
    int64_t col[4], tile[4], local[4];
    int64_t first_tile;
    bool one_tile;  // all in the first tile column: the common case
};

inline Corners MakeCorners(const Grid& gx) {
    Corners k;
    for (int p = 0; p < 4; ++p) {
        k.col[p] = gx.edge[p] - 1;
        k.tile[p] = k.col[p] >= 0 ? k.col[p] >> kTileColShift : 0;
        k.local[p] = k.col[p] & (kTileCols - 1);
    }
    k.first_tile = k.tile[0];
    k.one_tile = k.tile[3] == k.first_tile;
    return k;
}

// Sets out[p] to base[p] plus the entry of row `row` of tile row r at corner
// p, made relative to the corners' first tile column by the last columns of
// the tiles before the corner's own. out may be base.
template <typename Pixel, typename L>
inline __attribute__((always_inline)) bool ReadTileRow(AreaTable& t, int64_t r, int64_t row,
                                                       const Corners& k, const L base[4],
                                                       L out[4]) {
    using E = Entry<typename TableTraits<Pixel>::Sum>;
    int64_t c = k.first_tile;
    const E* data = t.Tile<Pixel>(r, c);
    if (data == nullptr) {
        return false;
    }
    int64_t width = t.TileWidth(c);
    if (k.one_tile) {
        const E* line = data + row * width;
        out[0] = base[0] + (k.col[0] >= 0 ? L::Load(line + k.local[0]) : L::Zero());
        for (int p = 1; p < 4; ++p) {
            out[p] = base[p] + L::Load(line + k.local[p]);
        }
        return true;
    }
    L run = L::Zero();
    for (int p = 0; p < 4; ++p) {
        if (k.col[p] < 0) {
            out[p] = base[p];
            continue;
        }
        for (; c < k.tile[p]; ++c) {
            run = run + L::Load(data + row * width + width - 1);
            data = t.Tile<Pixel>(r, c + 1);
            if (data == nullptr) {
                return false;
            }
            width = t.TileWidth(c + 1);
        }
        out[p] = base[p] + run + L::Load(data + row * width + k.local[p]);
    }
    return true;
}

// Adds the weighted block sums of a 4 x 4 grid of corner entries to s:
// block (by, bx) is a difference of four corners, weighted by
// gx.weight[bx] * gy.weight[by]. Inner holds a row of blocks weighted on x.
template <typename Inner, typename Acc, typename L>
void AddWeighted(const L v[4][4], const Grid& gx, const Grid& gy, Sums<Acc>* s) {
    using E = typename L::Value;
    Acc sa = 0, sr = 0, sg = 0, sb = 0;
    for (int by = 0; by < 3; ++by) {
        Inner ia = 0, ir = 0, ig = 0, ib = 0;
        for (int bx = 0; bx < 3; ++bx) {
            E block;
            ((v[by + 1][bx + 1] - v[by][bx + 1]) - (v[by + 1][bx] - v[by][bx])).Store(&block);
            const Inner w = gx.weight[bx];
            ia += w * block.a;
            ir += w * block.r;
            ig += w * block.g;
            ib += w * block.b;
        }
        const uint64_t wy = gy.weight[by];
        sa += Acc{ia} * wy;
        sr += Acc{ir} * wy;
        sg += Acc{ig} * wy;
        sb += Acc{ib} * wy;
    }
    s->a += sa;
    s->r += sr;
    s->g += sg;
    s->b += sb;
}

// 8-bit blocks in 64 bits take the seam's own (Lanes.h).
template <>
inline void AddWeighted<uint64_t, uint64_t, Lanes<uint32_t>>(const Lanes<uint32_t> v[4][4],
                                                             const Grid& gx, const Grid& gy,
                                                             Sums<uint64_t>* s) {
    AddWeighted8(v, gx, gy, s);
}

// Adds the sums over the pixels gx x gy from the table: sixteen entries at
// the blocks' corners, each block's sum a difference of them, all made
// relative to the top left tile the corners reach. Inner holds a row of
// blocks weighted on x, Acc the whole; the caller picks them wide enough for
// the box. False if a tile could not be had.
template <typename Pixel, typename Inner, typename Acc>
bool AddTableBlocks(AreaTable& t, const Grid& gx, const Grid& gy, Sums<Acc>* s) {
    using L = Lanes<typename TableTraits<Pixel>::Sum>;
    // Entries are inclusive, so a block starting at column or row 0 reads
    // the zero entry before it (only the first column and row can).
    const Corners k = MakeCorners(gx);
    L v[4][4];
    L carry[4] = {L::Zero(), L::Zero(), L::Zero(), L::Zero()};
    int64_t carried = gy.edge[0] > 0 ? (gy.edge[0] - 1) / kTileRows : 0;
    for (int q = 0; q < 4; ++q) {
        const int64_t y = gy.edge[q] - 1;
        if (y < 0) {
            for (L& e : v[q]) e = L::Zero();
            continue;
        }
        const int64_t r = y / kTileRows;
        for (; carried < r; ++carried) {
            if (!ReadTileRow<Pixel>(t, carried, t.TileHeight(carried) - 1, k, carry, carry)) {
                return false;
            }
        }
        if (!ReadTileRow<Pixel>(t, r, y - r * kTileRows, k, carry, v[q])) {
            return false;
        }
    }
    // Empty blocks have equal edges, so their sums come out zero.
    AddWeighted<Inner>(v, gx, gy, s);
    return true;
}

// The box in pieces small enough for exact table sums, for any box.
template <typename Pixel>
bool AddFromTable(AreaTable& t, const Axis& ax, const Axis& ay, Sums<u128>* s) {
    constexpr int64_t kMax = MaxTablePixels<Pixel>();
    const int64_t cols = std::min(ax.last - ax.first + 1, kMax);
    const int64_t rows = std::max<int64_t>(1, kMax / cols);
    Sums<u128> local;
    for (int64_t j0 = ay.first; j0 <= ay.last; j0 += rows) {
        const Grid gy = MakeGrid(ay, j0, std::min(j0 + rows - 1, ay.last));
        for (int64_t i0 = ax.first; i0 <= ax.last; i0 += cols) {
            const Grid gx = MakeGrid(ax, i0, std::min(i0 + cols - 1, ax.last));
            if (!AddTableBlocks<Pixel, typename TableTraits<Pixel>::Inner, u128>(t, gx, gy,
                                                                                 &local)) {
                return false;
            }
        }
    }
    *s = local;
    return true;
}

}  // namespace minihost
