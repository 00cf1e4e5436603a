// Summed-area tables of one source world: for each pixel, the sums of alpha
// and alpha times each colour over a rectangle ending there, so that a box
// sum costs sixteen reads whatever its size.
//
// The table is cut into bands of rows. Band b holds, for each of its pixels
// (x, y), the entry of the rectangle from column 0 and the band's first row
// to (x, y) inclusive. The sum over rows [top, bottom] is then the
// difference of two bands' entries plus the last rows of the bands in
// between, so no band depends on another and each is built only when first
// read, by the thread that reads it, in memory from the host's TableStore.
#pragma once

#include <emmintrin.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "host/HostInterface.h"
#include "minihost/BoxArithmetic.h"
#include "minihost/TableStore.h"

namespace minihost {

// Rows per band. A box up to this tall spans at most one band boundary.
inline constexpr int64_t kBandRows = 64;

// A table entry: the sums over a rectangle modulo 2^bits of Sum. Sums of a
// rectangle are differences of entries; they wrap, but come out exact as
// long as the true sum fits in Sum, which the sampler guarantees by the
// size of the rectangles it asks for (MaxTablePixels).
template <typename Sum>
struct Entry {
    Sum a, r, g, b;
};

template <typename Sum>
Entry<Sum> operator-(const Entry<Sum>& x, const Entry<Sum>& y) {
    return {static_cast<Sum>(x.a - y.a), static_cast<Sum>(x.r - y.r), static_cast<Sum>(x.g - y.g),
            static_cast<Sum>(x.b - y.b)};
}

template <typename Sum>
Entry<Sum>& operator+=(Entry<Sum>& x, const Entry<Sum>& y) {
    x.a += y.a;
    x.r += y.r;
    x.g += y.g;
    x.b += y.b;
    return x;
}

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
    int64_t width() const { return src_.width; }
    int64_t RowsIn(int64_t band) const {
        return std::min<int64_t>(kBandRows, src_.height - band * kBandRows);
    }

    // The band's entries, built on first use; null if no memory was had.
    template <typename Pixel>
    const Entry<typename TableTraits<Pixel>::Sum>* Band(int64_t band) {
        using E = Entry<typename TableTraits<Pixel>::Sum>;
        if (state_[band].load(std::memory_order_acquire) == kReady) {
            return reinterpret_cast<const E*>(data_[band]);
        }
        return reinterpret_cast<const E*>(FirstUse<Pixel>(band));
    }

private:
    enum : int { kEmpty, kBuilding, kReady, kFailed };

    template <typename Pixel>
    const unsigned char* FirstUse(int64_t band);
    template <typename Pixel>
    bool TryBuild(int64_t band);
    template <typename Pixel>
    bool Build(int64_t band);

    const PF_EffectWorld src_;
    TableStore* const store_;
    const int32_t bands_;
    std::unique_ptr<std::atomic<int>[]> state_;
    std::unique_ptr<unsigned char*[]> data_;  // owned; back to the store at the end
    std::unique_ptr<size_t[]> band_bytes_;
    std::atomic<int64_t> bytes_{0};
};

// The four sums of an entry side by side in SSE2 registers, with the
// entries' own wrapping arithmetic.
template <typename Sum>
struct Lanes;
template <>
struct Lanes<uint32_t> {
    __m128i v;
    static Lanes Zero() { return {_mm_setzero_si128()}; }
    static Lanes Load(const Entry<uint32_t>* e) {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(e))};
    }
    Lanes operator+(Lanes o) const { return {_mm_add_epi32(v, o.v)}; }
    Lanes operator-(Lanes o) const { return {_mm_sub_epi32(v, o.v)}; }
    void Store(Entry<uint32_t>* e) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(e), v); }
};
template <>
struct Lanes<uint64_t> {
    __m128i ar, gb;
    static Lanes Zero() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }
    static Lanes Load(const Entry<uint64_t>* e) {
        const auto* p = reinterpret_cast<const __m128i*>(e);
        return {_mm_loadu_si128(p), _mm_loadu_si128(p + 1)};
    }
    Lanes operator+(Lanes o) const { return {_mm_add_epi64(ar, o.ar), _mm_add_epi64(gb, o.gb)}; }
    Lanes operator-(Lanes o) const { return {_mm_sub_epi64(ar, o.ar), _mm_sub_epi64(gb, o.gb)}; }
    void Store(Entry<uint64_t>* e) const {
        auto* p = reinterpret_cast<__m128i*>(e);
        _mm_storeu_si128(p, ar);
        _mm_storeu_si128(p + 1, gb);
    }
};

// Adds the sums over the pixels gx x gy from the table: sixteen entries at
// the blocks' corners, each block's sum a difference of them. Rows in later
// bands get the last rows of the bands before theirs added, which makes all
// sixteen relative to the first band's top. Inner holds a row of blocks
// weighted on x, Acc the whole; the caller picks them wide enough for the
// box. False if a band could not be had.
template <typename Pixel, typename Inner, typename Acc>
bool AddTableBlocks(AreaTable& t, const Grid& gx, const Grid& gy, Sums<Acc>* s) {
    using Sum = typename TableTraits<Pixel>::Sum;
    using E = Entry<Sum>;
    using L = Lanes<Sum>;
    // Entries are inclusive, so a block starting at column or row 0 reads
    // the zero entry before it (only the first column and row can).
    int64_t col[4];
    for (int p = 0; p < 4; ++p) {
        col[p] = gx.edge[p] - 1;
    }
    L v[4][4];
    L carry[4] = {L::Zero(), L::Zero(), L::Zero(), L::Zero()};
    int64_t carried = gy.edge[0] > 0 ? (gy.edge[0] - 1) / kBandRows : 0;
    for (int q = 0; q < 4; ++q) {
        const int64_t y = gy.edge[q] - 1;
        if (y < 0) {
            for (L& e : v[q]) e = L::Zero();
            continue;
        }
        const int64_t band = y / kBandRows;
        for (; carried < band; ++carried) {
            const E* data = t.Band<Pixel>(carried);
            if (data == nullptr) {
                return false;
            }
            const E* last = data + (t.RowsIn(carried) - 1) * t.width();
            for (int p = 0; p < 4; ++p) {
                if (col[p] >= 0) carry[p] = carry[p] + L::Load(last + col[p]);
            }
        }
        const E* data = t.Band<Pixel>(band);
        if (data == nullptr) {
            return false;
        }
        const E* row = data + (y - band * kBandRows) * t.width();
        for (int p = 0; p < 4; ++p) {
            v[q][p] = (col[p] >= 0 ? L::Load(row + col[p]) : L::Zero()) + carry[p];
        }
    }
    // Empty blocks have equal edges, so their sums come out zero.
    Acc sa = 0, sr = 0, sg = 0, sb = 0;
    for (int by = 0; by < 3; ++by) {
        E block[3];
        for (int bx = 0; bx < 3; ++bx) {
            ((v[by + 1][bx + 1] - v[by][bx + 1]) - (v[by + 1][bx] - v[by][bx])).Store(&block[bx]);
        }
        Inner ia = 0, ir = 0, ig = 0, ib = 0;
        for (int bx = 0; bx < 3; ++bx) {
            const Inner w = gx.weight[bx];
            ia += w * block[bx].a;
            ir += w * block[bx].r;
            ig += w * block[bx].g;
            ib += w * block[bx].b;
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
