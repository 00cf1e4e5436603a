#include "minihost/sampler/AreaSampler.h"

#include <algorithm>
#include <new>
#include <type_traits>

#include "minihost/WorldAccess.h"

namespace minihost {

namespace {

// Boxes touching at most two pixels on each axis (the bilinear samples of
// low quality among them) are summed directly: cheaper than the sixteen
// table reads, and they never need a table.
constexpr int64_t kDirectSpan = 2;

// The sums of a box of at most 2 x 2 pixels fit in SmallSum.
template <typename Pixel>
using SmallSum = std::conditional_t<std::is_same_v<Pixel, PF_Pixel>, uint64_t, u128>;

// Whether a box's area can be SmallSum's divisor. A small box may still have
// a vast area (radii near 2^31 over a tiny layer), and a 64-bit divisor must
// stay below 2^61 for the rounded division's numerators to fit.
template <typename Pixel>
bool FitsSmallSum(u128 area) {
    return !std::is_same_v<SmallSum<Pixel>, uint64_t> || area < (u128{1} << 61);
}

// A box of at most 2 x 2 pixels; a missing second pixel on an axis gets
// weight 0.
template <typename Pixel>
Sums<SmallSum<Pixel>> AddSmall(const PF_EffectWorld& src, const Axis& ax, const Axis& ay) {
    using Acc = SmallSum<Pixel>;
    const int64_t x1 = ax.last > ax.first ? ax.last : ax.first;
    const int64_t y1 = ay.last > ay.first ? ay.last : ay.first;
    const uint64_t wx0 = static_cast<uint64_t>(ax.Weight(ax.first));
    const uint64_t wx1 = ax.last > ax.first ? static_cast<uint64_t>(ax.Weight(x1)) : 0;
    const uint64_t wy[2] = {static_cast<uint64_t>(ay.Weight(ay.first)),
                            ay.last > ay.first ? static_cast<uint64_t>(ay.Weight(y1)) : 0};
    const Pixel* rows[2] = {PixelAt<const Pixel>(&src, 0, ay.first),
                            PixelAt<const Pixel>(&src, 0, y1)};
    Sums<Acc> s;
    for (int k = 0; k < 2; ++k) {
        const Pixel& p0 = rows[k][ax.first];
        const Pixel& p1 = rows[k][x1];
        const uint64_t w0 = wx0 * p0.alpha;
        const uint64_t w1 = wx1 * p1.alpha;
        s.a += Acc{w0 + w1} * wy[k];
        s.r += Acc{w0 * p0.red + w1 * p1.red} * wy[k];
        s.g += Acc{w0 * p0.green + w1 * p1.green} * wy[k];
        s.b += Acc{w0 * p0.blue + w1 * p1.blue} * wy[k];
    }
    return s;
}

// Sums pixel by pixel, for any box.
template <typename Pixel>
Sums<u128> AddDirect(const PF_EffectWorld& src, const Axis& ax, const Axis& ay) {
    Sums<u128> s;
    for (int64_t j = ay.first; j <= ay.last; ++j) {
        const uint64_t wy = static_cast<uint64_t>(ay.Weight(j));
        if (wy == 0) continue;
        const Pixel* row = PixelAt<const Pixel>(&src, 0, j);
        uint64_t ra = 0, rr = 0, rg = 0, rb = 0;
        for (int64_t i = ax.first; i <= ax.last; ++i) {
            const uint64_t wa = static_cast<uint64_t>(ax.Weight(i)) * row[i].alpha;
            ra += wa;
            rr += wa * row[i].red;
            rg += wa * row[i].green;
            rb += wa * row[i].blue;
        }
        s.a += u128{ra} * wy;
        s.r += u128{rr} * wy;
        s.g += u128{rg} * wy;
        s.b += u128{rb} * wy;
    }
    return s;
}

// Both radii half a pixel (or zero): the box is one pixel square, each axis
// splits between two pixels by the position's fraction, and the box's area
// is 2^32. The commonest sample by far, so it skips the general set-up;
// inside the layer it is straight-line code.
bool IsBilinear(PF_Fixed r) { return r == 0 || r == kHalf || r == -kHalf; }

// Samples of one thread follow the pixels it renders, so the step from its
// last sample predicts the next few; the prediction is the thread's own.
constexpr int64_t kPrefetchSteps = 8;
thread_local int64_t last_x = 0, last_y = 0;

template <typename Pixel>
void Prefetch(const PF_EffectWorld& src, int64_t x0, int64_t y0) {
    const int64_t px = x0 + (x0 - last_x) * kPrefetchSteps;
    const int64_t py = y0 + (y0 - last_y) * kPrefetchSteps;
    last_x = x0;
    last_y = y0;
    if (static_cast<uint64_t>(px) < static_cast<uint64_t>(src.width - 1) &&
        static_cast<uint64_t>(py) < static_cast<uint64_t>(src.height - 1)) {
        const char* p = reinterpret_cast<const char*>(PixelAt<const Pixel>(&src, px, py));
        __builtin_prefetch(p, 0, 3);
        __builtin_prefetch(p + src.rowbytes, 0, 3);
    }
}

template <typename Pixel>
void SampleBilinear(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, Pixel* out) {
    using Acc = SmallSum<Pixel>;
    const int64_t x0 = x >> 16, y0 = y >> 16;
    const uint64_t fx = static_cast<uint64_t>(x & 0xFFFF), fy = static_cast<uint64_t>(y & 0xFFFF);
    const Pixel* row0;
    const Pixel* row1;
    int64_t xs0 = x0, xs1 = x0 + 1;
    uint64_t wx0 = kOne - fx, wx1 = fx;
    uint64_t wy0 = kOne - fy, wy1 = fy;
    // Both neighbours inside on both axes; an empty world has no inside.
    if (static_cast<uint64_t>(x0) < static_cast<uint64_t>(std::max(src.width - 1, 0)) &&
        static_cast<uint64_t>(y0) < static_cast<uint64_t>(std::max(src.height - 1, 0))) {
        row0 = PixelAt<const Pixel>(&src, 0, y0);
        row1 = reinterpret_cast<const Pixel*>(reinterpret_cast<const unsigned char*>(row0) +
                                              src.rowbytes);
        Prefetch<Pixel>(src, x0, y0);
    } else {
        // Pixels outside the layer weigh nothing; their neighbours inside
        // stand in for them, so that every read stays inside.
        int64_t ys0 = y0, ys1 = y0 + 1;
        if (xs0 < 0 || xs0 >= src.width) {
            wx0 = 0;
            xs0 = xs1;
        }
        if (xs1 < 0 || xs1 >= src.width) {
            wx1 = 0;
            xs1 = xs0;
        }
        if (ys0 < 0 || ys0 >= src.height) {
            wy0 = 0;
            ys0 = ys1;
        }
        if (ys1 < 0 || ys1 >= src.height) {
            wy1 = 0;
            ys1 = ys0;
        }
        if ((wx0 | wx1) == 0 || (wy0 | wy1) == 0) {
            *out = Pixel{0, 0, 0, 0};
            return;
        }
        row0 = PixelAt<const Pixel>(&src, 0, ys0);
        row1 = PixelAt<const Pixel>(&src, 0, ys1);
    }
    const Pixel& p00 = row0[xs0];
    const Pixel& p01 = row0[xs1];
    const Pixel& p10 = row1[xs0];
    const Pixel& p11 = row1[xs1];
    const uint64_t w00 = wx0 * p00.alpha, w01 = wx1 * p01.alpha;
    const uint64_t w10 = wx0 * p10.alpha, w11 = wx1 * p11.alpha;
    Sums<Acc> s;
    s.a = Acc{w00 + w01} * wy0 + Acc{w10 + w11} * wy1;
    s.r = Acc{w00 * p00.red + w01 * p01.red} * wy0 + Acc{w10 * p10.red + w11 * p11.red} * wy1;
    s.g =
        Acc{w00 * p00.green + w01 * p01.green} * wy0 + Acc{w10 * p10.green + w11 * p11.green} * wy1;
    s.b = Acc{w00 * p00.blue + w01 * p01.blue} * wy0 + Acc{w10 * p10.blue + w11 * p11.blue} * wy1;
    using C = decltype(out->alpha);
    out->alpha = static_cast<C>((s.a + (Acc{1} << 31)) >> 32);
    if (s.a == 0) {
        out->red = out->green = out->blue = 0;
        return;
    }
    const Divider<Acc> by_alpha(s.a);
    out->red = static_cast<C>(by_alpha.RoundDiv(s.r));
    out->green = static_cast<C>(by_alpha.RoundDiv(s.g));
    out->blue = static_cast<C>(by_alpha.RoundDiv(s.b));
}

// Sums of boxes at most this many 1/65536 pixels in area, times a channel
// product, stay below 2^62: the 8-bit table path then needs no 128-bit
// arithmetic. Every box the effect asks for (at most 65 x 65 pixels) fits.
constexpr uint64_t kNarrowArea8 = (uint64_t{1} << 62) / TableTraits<PF_Pixel>::kMaxProduct;

// A box whose rows of blocks sum below 2^64 before their row weight: the
// 16-bit table path then keeps 64 bits until the last multiplication.
bool NarrowRows16(const Axis& ax, const Axis& ay) {
    const uint64_t rows = static_cast<uint64_t>(ay.last - ay.first + 1);
    const uint64_t width = static_cast<uint64_t>(ax.length());
    return width < (uint64_t{1} << 31) && rows < (uint64_t{1} << 31) &&
           width * rows < UINT64_MAX / TableTraits<PF_Pixel16>::kMaxProduct;
}

// From the table, in the narrowest arithmetic that is exact for the box;
// false if the table could not be had.
template <typename Pixel>
bool SampleFromTable(AreaTable& table, const Axis& ax, const Axis& ay, u128 area, Pixel* out) {
    const bool one_piece =
        (ax.last - ax.first + 1) * (ay.last - ay.first + 1) <= MaxTablePixels<Pixel>();
    if (one_piece) {
        const Grid gx = MakeGrid(ax, ax.first, ax.last);
        const Grid gy = MakeGrid(ay, ay.first, ay.last);
        if constexpr (std::is_same_v<Pixel, PF_Pixel>) {
            if (area < kNarrowArea8) {
                Sums<uint64_t> s;
                if (!AddTableBlocks<Pixel, uint64_t, uint64_t>(table, gx, gy, &s)) return false;
                s.Finish(static_cast<uint64_t>(area), out);
                return true;
            }
        } else if (NarrowRows16(ax, ay)) {
            Sums<u128> s;
            if (!AddTableBlocks<Pixel, uint64_t, u128>(table, gx, gy, &s)) return false;
            s.Finish(area, out);
            return true;
        }
    }
    Sums<u128> s;
    if (!AddFromTable<Pixel>(table, ax, ay, &s)) return false;
    s.Finish(area, out);
    return true;
}

template <typename Pixel>
__attribute__((noinline)) void SampleBox(const Source& source, PF_Fixed x, PF_Fixed y, PF_Fixed rx,
                                         PF_Fixed ry, Pixel* out) {
    const PF_EffectWorld& src = source.world();
    const Axis ax = MakeAxis(x, rx, src.width);
    const Axis ay = MakeAxis(y, ry, src.height);
    const u128 area = u128(static_cast<uint64_t>(ax.length())) * static_cast<uint64_t>(ay.length());
    if (ax.first > ax.last || ay.first > ay.last) {
        *out = Pixel{0, 0, 0, 0};
        return;
    }
    if (ax.last - ax.first < kDirectSpan && ay.last - ay.first < kDirectSpan) {
        const Sums<SmallSum<Pixel>> s = AddSmall<Pixel>(src, ax, ay);
        if (FitsSmallSum<Pixel>(area)) {
            s.Finish(SmallSum<Pixel>(area), out);
        } else {
            Sums<u128>{s.a, s.r, s.g, s.b}.Finish(area, out);
        }
        return;
    }
    AreaTable* table = source.table();
    if (table == nullptr || !SampleFromTable(*table, ax, ay, area, out)) {
        AddDirect<Pixel>(src, ax, ay).Finish(area, out);
    }
}

// The bilinear blend apart from the rest, so that the commonest sample
// takes none of the general set-up.
template <typename Pixel>
void Sample(const Source& source, PF_Fixed x, PF_Fixed y, PF_Fixed rx, PF_Fixed ry, Pixel* out) {
    if (IsBilinear(rx) && IsBilinear(ry)) {
        SampleBilinear(source.world(), x, y, out);
    } else {
        SampleBox(source, x, y, rx, ry, out);
    }
}

template <typename Pixel>
void SampleWorld(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed rx, PF_Fixed ry,
                 Pixel* out, AreaCache* cache) {
    constexpr Depth kDepth = std::is_same_v<Pixel, PF_Pixel> ? Depth::k8 : Depth::k16;
    std::optional<Source> spare;
    const Source* s = nullptr;
    if (cache != nullptr) {
        s = cache->Find(src);
        if (s == nullptr || s->depth() != kDepth) {
            s = cache->Add(src, kDepth, &spare);
        }
    }
    if (s == nullptr) {
        spare.emplace(*src, kDepth, nullptr);
        s = &*spare;
    }
    Sample(*s, x, y, rx, ry, out);
}

}  // namespace

Source::Source(const PF_EffectWorld& world, Depth depth, TableStore* store)
    : world_(world),
      depth_(depth),
      table_(store != nullptr ? std::make_unique<AreaTable>(world, store) : nullptr) {}

AreaCache::AreaCache(TableStore* store) : store_(store) {
    for (auto& s : slots_) {
        s.store(nullptr, std::memory_order_relaxed);
    }
}

AreaCache::~AreaCache() = default;

const Source* AreaCache::Add(const PF_EffectWorld* src, Depth depth, std::optional<Source>* spare) {
    if (src == nullptr || DepthOfWorld(src) != depth || !UsableWorld(src, depth)) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < kSlots; ++i) {
        if (const Source* s = slots_[i].load(std::memory_order_relaxed)) {
            if (s->Matches(src)) return s;
            continue;
        }
        try {
            owned_[i] = std::make_unique<Source>(*src, depth, store_);
        } catch (const std::bad_alloc&) {
            break;
        }
        slots_[i].store(owned_[i].get(), std::memory_order_release);
        return owned_[i].get();
    }
    spare->emplace(*src, depth, nullptr);
    return &**spare;
}

int64_t AreaCache::bytes() const {
    int64_t n = 0;
    for (const auto& slot : slots_) {
        const Source* s = slot.load(std::memory_order_acquire);
        if (s != nullptr && s->table() != nullptr) n += s->table()->bytes();
    }
    return n;
}

void AreaSample(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed rx, PF_Fixed ry,
                PF_Pixel* out, AreaCache* cache) {
    SampleWorld(src, x, y, rx, ry, out, cache);
}

void AreaSample(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed rx, PF_Fixed ry,
                PF_Pixel16* out, AreaCache* cache) {
    SampleWorld(src, x, y, rx, ry, out, cache);
}

void AreaSample(const Source& src, PF_Fixed x, PF_Fixed y, PF_Fixed rx, PF_Fixed ry,
                PF_Pixel* out) {
    Sample(src, x, y, rx, ry, out);
}

void AreaSample(const Source& src, PF_Fixed x, PF_Fixed y, PF_Fixed rx, PF_Fixed ry,
                PF_Pixel16* out) {
    Sample(src, x, y, rx, ry, out);
}

}  // namespace minihost
