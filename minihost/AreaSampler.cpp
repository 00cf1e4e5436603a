#include "minihost/AreaSampler.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "minihost/CallFrame.h"
#include "minihost/WorldAccess.h"

namespace minihost {

namespace {

using u128 = unsigned __int128;

constexpr int64_t kOne = 65536;
constexpr int64_t kHalf = 32768;

// Boxes touching at most two pixels on each axis (the bilinear samples of
// low quality among them) are summed directly: cheaper than the sixteen
// table reads, and they never need a table.
constexpr int64_t kDirectSpan = 2;

// Rows per band of the tables. A box up to this tall spans at most one band
// boundary.
constexpr int64_t kBandRows = 64;

// One axis of the box: its edges in 16.16, the pixel range it touches inside
// [0, size), and each touched pixel's covered share.
struct Axis {
    int64_t lo, hi;       // box edges
    int64_t first, last;  // touched pixels, clipped; first > last when none
    int64_t Weight(int64_t i) const {
        const int64_t a = std::max(lo, i * kOne - kHalf);
        const int64_t b = std::min(hi, i * kOne + kHalf);
        return b > a ? b - a : 0;
    }
};

Axis MakeAxis(PF_Fixed pos, PF_Fixed radius, int32_t size) {
    int64_t r = std::llabs(static_cast<int64_t>(radius));
    if (r == 0) {
        r = kHalf;
    }
    Axis a;
    a.lo = pos - r;
    a.hi = pos + r;
    // >> 16 is division by kOne rounding down, negative numbers included.
    a.first = std::max<int64_t>(0, (a.lo + kHalf) >> 16);
    a.last = std::min<int64_t>(int64_t{size} - 1, (a.hi + kHalf - 1) >> 16);
    return a;
}

// The weighted sums of alpha and alpha times colour over a box.
struct Sums {
    u128 a = 0, r = 0, g = 0, b = 0;
};

// Rounded division (num + den / 2) / den by one denominator. The quotients
// here are small, so a double multiplication by the reciprocal lands within
// one of the true quotient and one integer multiplication settles it: much
// faster than integer division.
class Divider {
public:
    explicit Divider(u128 den)
        : den_(den),
          fast_(den < kFastLimit),
          d_(static_cast<uint64_t>(den)),
          half_(d_ / 2),
          inv_(fast_ ? 1.0 / static_cast<double>(static_cast<int64_t>(d_)) : 0.0) {}

    u128 RoundDiv(u128 num) const {
        if (fast_ && num < kFastLimit) {
            const uint64_t n = static_cast<uint64_t>(num) + half_;
            // Signed conversions: one instruction each, and the values fit.
            const double q = static_cast<double>(static_cast<int64_t>(n)) * inv_;
            if (q < 0x1p40) {
                uint64_t qi = static_cast<uint64_t>(static_cast<int64_t>(q));
                const uint64_t p = qi * d_;
                if (p > n) {
                    --qi;
                } else if (n - p >= d_) {
                    ++qi;
                }
                return qi;
            }
        }
        return (num + den_ / 2) / den_;
    }

private:
    // Numerators and denominators below this keep every step in 64 bits.
    static constexpr u128 kFastLimit = u128{1} << 62;
    u128 den_;
    bool fast_;
    uint64_t d_;
    uint64_t half_;
    double inv_;
};

// A box of at most 2 x 2 pixels; a missing second pixel on an axis gets
// weight 0. Acc holds the sums of such a box.
template <typename Pixel, typename Acc>
void AddSmall(const PF_EffectWorld* src, const Axis& ax, const Axis& ay, Sums* s) {
    const int64_t x1 = ax.last > ax.first ? ax.last : ax.first;
    const int64_t y1 = ay.last > ay.first ? ay.last : ay.first;
    const uint64_t wx0 = static_cast<uint64_t>(ax.Weight(ax.first));
    const uint64_t wx1 = ax.last > ax.first ? static_cast<uint64_t>(ax.Weight(x1)) : 0;
    const uint64_t wy[2] = {static_cast<uint64_t>(ay.Weight(ay.first)),
                            ay.last > ay.first ? static_cast<uint64_t>(ay.Weight(y1)) : 0};
    const Pixel* rows[2] = {PixelAt<const Pixel>(src, 0, ay.first),
                            PixelAt<const Pixel>(src, 0, y1)};
    Acc sa = 0, sr = 0, sg = 0, sb = 0;
    for (int k = 0; k < 2; ++k) {
        const Pixel& p0 = rows[k][ax.first];
        const Pixel& p1 = rows[k][x1];
        const uint64_t w0 = wx0 * p0.alpha;
        const uint64_t w1 = wx1 * p1.alpha;
        sa += Acc{w0 + w1} * wy[k];
        sr += Acc{w0 * p0.red + w1 * p1.red} * wy[k];
        sg += Acc{w0 * p0.green + w1 * p1.green} * wy[k];
        sb += Acc{w0 * p0.blue + w1 * p1.blue} * wy[k];
    }
    s->a = sa;
    s->r = sr;
    s->g = sg;
    s->b = sb;
}

// Sums pixel by pixel, for any box.
template <typename Pixel>
void AddDirect(const PF_EffectWorld* src, const Axis& ax, const Axis& ay, Sums* s) {
    u128 sa = 0, sr = 0, sg = 0, sb = 0;
    for (int64_t j = ay.first; j <= ay.last; ++j) {
        const uint64_t wy = static_cast<uint64_t>(ay.Weight(j));
        if (wy == 0) continue;
        const Pixel* row = PixelAt<const Pixel>(src, 0, j);
        uint64_t ra = 0, rr = 0, rg = 0, rb = 0;
        for (int64_t i = ax.first; i <= ax.last; ++i) {
            const uint64_t wa = static_cast<uint64_t>(ax.Weight(i)) * row[i].alpha;
            ra += wa;
            rr += wa * row[i].red;
            rg += wa * row[i].green;
            rb += wa * row[i].blue;
        }
        sa += u128{ra} * wy;
        sr += u128{rr} * wy;
        sg += u128{rg} * wy;
        sb += u128{rb} * wy;
    }
    s->a = sa;
    s->r = sr;
    s->g = sg;
    s->b = sb;
}

// A table entry: the sums of alpha and alpha times each colour over a
// rectangle, modulo 2^bits of Sum. Sums of a rectangle are differences of
// entries; they wrap, but come out exact as long as the true sum fits in
// Sum, which the sampler guarantees by the size of the rectangles it asks
// for (MaxPixels).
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
    using Inner = uint64_t;        // three weights of 2^16 times a sum below 2^32
    using SmallBoxSum = uint64_t;  // four weights of 2^32 times 2^16
    static constexpr uint64_t kMaxProduct = 255u * 255u;
};
// 16 bits: a product is below 2^32, so the sums need 64 bits.
template <>
struct TableTraits<PF_Pixel16> {
    using Sum = uint64_t;
    using Inner = u128;
    using SmallBoxSum = u128;
    static constexpr uint64_t kMaxProduct = 65535ull * 65535ull;
};

template <typename Pixel>
constexpr int64_t MaxPixels() {
    using Sum = typename TableTraits<Pixel>::Sum;
    return static_cast<int64_t>(std::numeric_limits<Sum>::max() / TableTraits<Pixel>::kMaxProduct);
}

// Pixels [i0, i1] of an axis as three blocks: the first pixel, the ones
// between (covered whole), the last pixel; edge[k] is where block k starts,
// edge[3] where the last ends. Empty blocks have equal edges.
struct Grid {
    int64_t edge[4];
    uint64_t weight[3];
};

Grid MakeGrid(const Axis& a, int64_t i0, int64_t i1) {
    Grid g;
    g.edge[0] = i0;
    g.edge[1] = i0 + 1;
    g.edge[2] = std::max(i1, i0 + 1);
    g.edge[3] = i1 + 1;
    g.weight[0] = static_cast<uint64_t>(a.Weight(i0));
    g.weight[1] = kOne;
    g.weight[2] = i1 > i0 ? static_cast<uint64_t>(a.Weight(i1)) : 0;
    return g;
}

// Band memory outlives the command that used it, so that the next frame's
// tables take no fresh pages from the system (faulting in and zeroing them
// cost more than filling them). It keeps at most as much as the largest
// set of tables one command has held.
class BandStore {
public:
    static BandStore& Get() {
        static BandStore store;
        return store;
    }

    // A buffer of `bytes`, or null if memory ran out.
    unsigned char* Take(size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only the same size: frames of one size come one after another,
            // and a table never holds more than it needs.
            for (size_t i = 0; i < free_.size(); ++i) {
                if (free_[i].bytes == bytes) {
                    Buffer b = std::move(free_[i]);
                    free_[i] = std::move(free_.back());
                    free_.pop_back();
                    kept_ -= b.bytes;
                    return b.data.release();
                }
            }
        }
        return new (std::nothrow) unsigned char[bytes];
    }

    // Takes back the buffers of a command's tables, `total` bytes in all.
    void Give(std::vector<std::pair<unsigned char*, size_t>>& buffers, size_t total) {
        std::lock_guard<std::mutex> lock(mutex_);
        limit_ = std::max(limit_, total);
        for (auto& [data, bytes] : buffers) {
            std::unique_ptr<unsigned char[]> owned(data);
            if (kept_ + bytes <= limit_) {
                kept_ += bytes;
                free_.push_back(Buffer{std::move(owned), bytes});
            }
        }
        buffers.clear();
    }

private:
    struct Buffer {
        std::unique_ptr<unsigned char[]> data;
        size_t bytes;
    };
    std::mutex mutex_;
    std::vector<Buffer> free_;
    size_t kept_ = 0;
    size_t limit_ = 0;
};

}  // namespace

// Band b holds, for each of its pixels (x, y), the entry of the rectangle
// from column 0 and the band's first row to (x, y) inclusive. The sum over
// rows [top, bottom] is then the difference of two bands' entries plus the
// last rows of the bands in between, so no band depends on another and each
// is built only when first read.
class AreaTable {
public:
    AreaTable(const PF_EffectWorld& src, bool deep)
        : src_(src),
          deep_(deep),
          bands_(static_cast<int32_t>((int64_t{src.height} + kBandRows - 1) / kBandRows)),
          state_(new std::atomic<int>[static_cast<size_t>(bands_)]),
          data_(new unsigned char*[static_cast<size_t>(bands_)]),
          band_bytes_(new size_t[static_cast<size_t>(bands_)]) {
        for (int32_t b = 0; b < bands_; ++b) {
            state_[b].store(kEmpty, std::memory_order_relaxed);
            data_[b] = nullptr;
        }
    }

    ~AreaTable() {
        std::vector<std::pair<unsigned char*, size_t>> buffers;
        size_t total = 0;
        for (int32_t b = 0; b < bands_; ++b) {
            if (data_[b] != nullptr) {
                buffers.emplace_back(data_[b], band_bytes_[b]);
                total += band_bytes_[b];
            }
        }
        BandStore::Get().Give(buffers, total);
    }

    AreaTable(const AreaTable&) = delete;
    AreaTable& operator=(const AreaTable&) = delete;

    bool Matches(const PF_EffectWorld* w, bool deep) const {
        return w->data == src_.data && w->width == src_.width && w->height == src_.height &&
               w->rowbytes == src_.rowbytes && deep == deep_;
    }

    int64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }
    int64_t width() const { return src_.width; }

    int64_t RowsIn(int64_t band) const {
        return std::min<int64_t>(kBandRows, src_.height - band * kBandRows);
    }

    // The band's entries, built on first use; null if memory ran out.
    template <typename Pixel>
    const Entry<typename TableTraits<Pixel>::Sum>* Band(int64_t band) {
        using E = Entry<typename TableTraits<Pixel>::Sum>;
        if (state_[band].load(std::memory_order_acquire) == kReady) {
            return reinterpret_cast<const E*>(data_[band]);
        }
        return FirstUse<Pixel>(band);
    }

private:
    template <typename Pixel>
    const Entry<typename TableTraits<Pixel>::Sum>* FirstUse(int64_t band) {
        using E = Entry<typename TableTraits<Pixel>::Sum>;
        std::atomic<int>& state = state_[band];
        int s = state.load(std::memory_order_acquire);
        if (s == kEmpty && TryBuild<Pixel>(band)) {
            s = state.load(std::memory_order_acquire);
        }
        // Building a band takes moments. Samples that want one band soon want
        // its neighbours, so a thread that finds its band in the making
        // builds one of those, or else yields. std::atomic::wait would be
        // simpler, but MinGW's libstdc++ 12 can lose its wake-up and leave a
        // thread blocked for good.
        while (s == kBuilding) {
            bool helped = false;
            for (int64_t d = 1; d <= kHelpReach && !helped; ++d) {
                helped = (band + d < bands_ && TryBuild<Pixel>(band + d)) ||
                         (band - d >= 0 && TryBuild<Pixel>(band - d));
            }
            if (!helped) {
                std::this_thread::yield();
            }
            s = state.load(std::memory_order_acquire);
        }
        return s == kReady ? reinterpret_cast<const E*>(data_[band]) : nullptr;
    }

    enum : int { kEmpty, kBuilding, kReady, kFailed };
    static constexpr int64_t kHelpReach = 8;

    // Builds the band unless another thread has started it.
    template <typename Pixel>
    bool TryBuild(int64_t band) {
        std::atomic<int>& state = state_[band];
        int s = kEmpty;
        if (state.load(std::memory_order_relaxed) != kEmpty ||
            !state.compare_exchange_strong(s, kBuilding, std::memory_order_acquire)) {
            return false;
        }
        state.store(Build<Pixel>(band) ? kReady : kFailed, std::memory_order_release);
        return true;
    }

    template <typename Pixel>
    bool Build(int64_t band) {
        using Sum = typename TableTraits<Pixel>::Sum;
        using E = Entry<Sum>;
        const int64_t w = src_.width;
        const int64_t rows = RowsIn(band);
        const size_t bytes = static_cast<size_t>(w * rows) * sizeof(E);
        unsigned char* raw = BandStore::Get().Take(bytes);
        if (raw == nullptr) {
            return false;
        }
        data_[band] = raw;
        band_bytes_[band] = bytes;
        bytes_.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
        E* out = reinterpret_cast<E*>(raw);
        for (int64_t j = 0; j < rows; ++j) {
            const Pixel* px = PixelAt<const Pixel>(&src_, 0, band * kBandRows + j);
            E* row = out + j * w;
            const E* above = j > 0 ? row - w : nullptr;
            E run{0, 0, 0, 0};
            for (int64_t i = 0; i < w; ++i) {
                const Sum a = px[i].alpha;
                run.a += a;
                run.r += static_cast<Sum>(a * px[i].red);
                run.g += static_cast<Sum>(a * px[i].green);
                run.b += static_cast<Sum>(a * px[i].blue);
                row[i] = run;
                if (above != nullptr) {
                    row[i] += above[i];
                }
            }
        }
        return true;
    }

    const PF_EffectWorld src_;
    const bool deep_;
    const int32_t bands_;
    std::unique_ptr<std::atomic<int>[]> state_;
    std::unique_ptr<unsigned char*[]> data_;  // owned; back to the BandStore at the end
    std::unique_ptr<size_t[]> band_bytes_;
    std::atomic<int64_t> bytes_{0};
};

namespace {

// Adds the sums over the pixels gx x gy from the table: sixteen entries at
// the blocks' corners, each block's sum a difference of them. False if a
// band could not be built.
template <typename Pixel>
bool AddTableBlocks(AreaTable& t, const Grid& gx, const Grid& gy, Sums* s) {
    using Sum = typename TableTraits<Pixel>::Sum;
    using Inner = typename TableTraits<Pixel>::Inner;
    using E = Entry<Sum>;
    // Entries are inclusive, so a block starting at column or row 0 reads the
    // zero entry before it.
    int64_t col[4];
    for (int p = 0; p < 4; ++p) {
        col[p] = gx.edge[p] - 1;
    }
    // The four rows are found first and then read, so that their cache
    // misses overlap.
    const E* rows[4];
    int64_t band[4];
    for (int q = 0; q < 4; ++q) {
        const int64_t y = gy.edge[q] - 1;
        band[q] = y < 0 ? 0 : y / kBandRows;
        rows[q] = nullptr;
        if (y < 0) continue;
        const E* data = t.Band<Pixel>(band[q]);
        if (data == nullptr) {
            return false;
        }
        rows[q] = data + (y - band[q] * kBandRows) * t.width();
    }
    E v[4][4];
    for (int q = 0; q < 4; ++q) {
        for (int p = 0; p < 4; ++p) {
            v[q][p] = (rows[q] == nullptr || col[p] < 0) ? E{0, 0, 0, 0} : rows[q][col[p]];
        }
    }
    for (int by = 0; by < 3; ++by) {
        if (gy.edge[by] == gy.edge[by + 1]) continue;
        E d[4];
        for (int p = 0; p < 4; ++p) {
            d[p] = v[by + 1][p] - v[by][p];
        }
        for (int64_t m = band[by]; m < band[by + 1]; ++m) {
            const E* data = t.Band<Pixel>(m);
            if (data == nullptr) {
                return false;
            }
            const E* last = data + (t.RowsIn(m) - 1) * t.width();
            for (int p = 0; p < 4; ++p) {
                if (col[p] >= 0) d[p] += last[col[p]];
            }
        }
        Inner ia = 0, ir = 0, ig = 0, ib = 0;
        for (int bx = 0; bx < 3; ++bx) {
            const E r = d[bx + 1] - d[bx];
            const Inner w = gx.weight[bx];
            ia += w * r.a;
            ir += w * r.r;
            ig += w * r.g;
            ib += w * r.b;
        }
        const uint64_t wy = gy.weight[by];
        s->a += u128{ia} * wy;
        s->r += u128{ir} * wy;
        s->g += u128{ig} * wy;
        s->b += u128{ib} * wy;
    }
    return true;
}

// The box in pieces small enough for exact table sums; one piece unless the
// box is enormous.
template <typename Pixel>
bool AddFromTable(AreaTable& t, const Axis& ax, const Axis& ay, Sums* s) {
    constexpr int64_t kMax = MaxPixels<Pixel>();
    const int64_t cols = std::min(ax.last - ax.first + 1, kMax);
    const int64_t rows = std::max<int64_t>(1, kMax / cols);
    Sums local;
    for (int64_t j0 = ay.first; j0 <= ay.last; j0 += rows) {
        const Grid gy = MakeGrid(ay, j0, std::min(j0 + rows - 1, ay.last));
        for (int64_t i0 = ax.first; i0 <= ax.last; i0 += cols) {
            const Grid gx = MakeGrid(ax, i0, std::min(i0 + cols - 1, ax.last));
            if (!AddTableBlocks<Pixel>(t, gx, gy, &local)) {
                return false;
            }
        }
    }
    *s = local;
    return true;
}

// Both radii half a pixel (or zero): the box is one pixel square, each axis
// splits between two pixels by the position's fraction, and the box's area
// is 2^32. The commonest sample by far, so it skips the general set-up.
bool IsBilinear(PF_Fixed r) { return r == 0 || r == kHalf || r == -kHalf; }

// round(num / den) for the 64-bit sums of a bilinear 8-bit sample (below
// 2^48), by the reciprocal as in Divider.
struct SmallDivider {
    // Signed conversions: one instruction each, and the values fit.
    explicit SmallDivider(uint64_t den)
        : d(den), half(den / 2), inv(1.0 / static_cast<double>(static_cast<int64_t>(den))) {}
    uint64_t RoundDiv(uint64_t num) const {
        const uint64_t n = num + half;
        uint64_t q = static_cast<uint64_t>(
            static_cast<int64_t>(static_cast<double>(static_cast<int64_t>(n)) * inv));
        const uint64_t p = q * d;
        if (p > n) {
            --q;
        } else if (n - p >= d) {
            ++q;
        }
        return q;
    }
    uint64_t d, half;
    double inv;
};

template <typename Pixel>
void SampleBilinear(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, Pixel* out) {
    using Acc = typename TableTraits<Pixel>::SmallBoxSum;
    const int64_t x0 = x >> 16, y0 = y >> 16;
    const uint64_t fx = static_cast<uint64_t>(x & 0xFFFF), fy = static_cast<uint64_t>(y & 0xFFFF);
    uint64_t wx[2] = {kOne - fx, fx};
    uint64_t wy[2] = {kOne - fy, fy};
    // Pixels outside the layer weigh nothing; their neighbours inside stand
    // in for them, so that every read stays inside.
    int64_t xs[2] = {x0, x0 + 1};
    int64_t ys[2] = {y0, y0 + 1};
    for (int k = 0; k < 2; ++k) {
        if (xs[k] < 0 || xs[k] >= src->width) {
            wx[k] = 0;
            xs[k] = xs[1 - k];
        }
        if (ys[k] < 0 || ys[k] >= src->height) {
            wy[k] = 0;
            ys[k] = ys[1 - k];
        }
    }
    using C = decltype(out->alpha);
    if ((wx[0] | wx[1]) == 0 || (wy[0] | wy[1]) == 0) {
        *out = Pixel{0, 0, 0, 0};
        return;
    }
    Acc sa = 0, sr = 0, sg = 0, sb = 0;
    for (int k = 0; k < 2; ++k) {
        const Pixel* row = PixelAt<const Pixel>(src, 0, ys[k]);
        const Pixel& p0 = row[xs[0]];
        const Pixel& p1 = row[xs[1]];
        const uint64_t w0 = wx[0] * p0.alpha;
        const uint64_t w1 = wx[1] * p1.alpha;
        sa += Acc{w0 + w1} * wy[k];
        sr += Acc{w0 * p0.red + w1 * p1.red} * wy[k];
        sg += Acc{w0 * p0.green + w1 * p1.green} * wy[k];
        sb += Acc{w0 * p0.blue + w1 * p1.blue} * wy[k];
    }
    out->alpha = static_cast<C>((sa + (Acc{1} << 31)) >> 32);
    if (sa == 0) {
        out->red = out->green = out->blue = 0;
        return;
    }
    if constexpr (std::is_same_v<Acc, uint64_t>) {
        const SmallDivider by_alpha(sa);
        out->red = static_cast<C>(by_alpha.RoundDiv(sr));
        out->green = static_cast<C>(by_alpha.RoundDiv(sg));
        out->blue = static_cast<C>(by_alpha.RoundDiv(sb));
    } else {
        const Divider by_alpha(sa);
        out->red = static_cast<C>(by_alpha.RoundDiv(sr));
        out->green = static_cast<C>(by_alpha.RoundDiv(sg));
        out->blue = static_cast<C>(by_alpha.RoundDiv(sb));
    }
}

template <typename Pixel>
void Sample(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed rx, PF_Fixed ry, Pixel* out,
            AreaCache* cache) {
    if (IsBilinear(rx) && IsBilinear(ry)) {
        SampleBilinear(src, x, y, out);
        return;
    }
    const Axis ax = MakeAxis(x, rx, src->width);
    const Axis ay = MakeAxis(y, ry, src->height);
    Sums s;
    if (ax.first <= ax.last && ay.first <= ay.last) {
        constexpr bool kDeep = std::is_same_v<Pixel, PF_Pixel16>;
        if (ax.last - ax.first < kDirectSpan && ay.last - ay.first < kDirectSpan) {
            AddSmall<Pixel, typename TableTraits<Pixel>::SmallBoxSum>(src, ax, ay, &s);
        } else {
            AreaTable* table = cache != nullptr ? cache->TableFor(src, kDeep) : nullptr;
            if (table == nullptr || !AddFromTable<Pixel>(*table, ax, ay, &s)) {
                AddDirect<Pixel>(src, ax, ay, &s);
            }
        }
    }
    const u128 box =
        u128(static_cast<uint64_t>(ax.hi - ax.lo)) * static_cast<uint64_t>(ay.hi - ay.lo);
    using C = decltype(out->alpha);
    out->alpha = static_cast<C>(Divider(box).RoundDiv(s.a));
    if (s.a == 0) {
        out->red = out->green = out->blue = 0;
        return;
    }
    const Divider by_alpha(s.a);
    out->red = static_cast<C>(by_alpha.RoundDiv(s.r));
    out->green = static_cast<C>(by_alpha.RoundDiv(s.g));
    out->blue = static_cast<C>(by_alpha.RoundDiv(s.b));
}

template <typename Pixel>
PF_Err HostSample(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                  Pixel* dst, Depth depth) {
    CallFrame* f = CallFrame::From(effect_ref);
    if (f->stats != nullptr) {
        f->stats->samples.fetch_add(1, std::memory_order_relaxed);
    }
    if (f->instance->faults.sample_error != 0) {
        return f->instance->faults.sample_error;
    }
    if (params == nullptr || dst == nullptr || params->src == nullptr ||
        DepthOfWorld(params->src) != depth || !UsableWorld(params->src, depth)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    Sample(params->src, x, y, params->x_radius, params->y_radius, dst, &f->area_cache);
    return PF_Err_NONE;
}

}  // namespace

AreaCache::AreaCache() {
    for (auto& s : slots_) {
        s.store(nullptr, std::memory_order_relaxed);
    }
}

AreaCache::~AreaCache() = default;

AreaTable* AreaCache::TableFor(const PF_EffectWorld* src, bool deep) {
    for (auto& slot : slots_) {
        AreaTable* t = slot.load(std::memory_order_acquire);
        if (t == nullptr) break;
        if (t->Matches(src, deep)) return t;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < kSlots; ++i) {
        if (AreaTable* t = slots_[i].load(std::memory_order_relaxed)) {
            if (t->Matches(src, deep)) return t;
            continue;
        }
        try {
            owned_[i] = std::make_unique<AreaTable>(*src, deep);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        slots_[i].store(owned_[i].get(), std::memory_order_release);
        return owned_[i].get();
    }
    return nullptr;
}

int64_t AreaCache::bytes() const {
    int64_t n = 0;
    for (const auto& slot : slots_) {
        if (const AreaTable* t = slot.load(std::memory_order_acquire)) n += t->bytes();
    }
    return n;
}

void AreaSample(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed rx, PF_Fixed ry,
                PF_Pixel* out, AreaCache* cache) {
    Sample(src, x, y, rx, ry, out, cache);
}

void AreaSample(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed rx, PF_Fixed ry,
                PF_Pixel16* out, AreaCache* cache) {
    Sample(src, x, y, rx, ry, out, cache);
}

PF_Err HostAreaSample(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                      PF_Pixel* dst) {
    return HostSample(effect_ref, x, y, params, dst, Depth::k8);
}

PF_Err HostAreaSample16(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                        PF_Pixel16* dst) {
    return HostSample(effect_ref, x, y, params, dst, Depth::k16);
}

}  // namespace minihost
