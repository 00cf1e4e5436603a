// The host's area sampler against a plain box sum that weighs every touched
// pixel one by one: the summed-area tables must give the same bits for every
// box, however large, fractional or far outside the layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "minihost/World.h"
#include "minihost/sampler/AreaSampler.h"
#include "minihost/sampler/BoxArithmetic.h"
#include "minihost/testing/Probe.h"
#include "tests/support/TestHost.h"

namespace {

using minihost::AreaCache;
using minihost::AreaSample;
using minihost::Depth;
using minihost::TableStore;
using minihost::World;

namespace reference {

using u128 = unsigned __int128;

constexpr int64_t kOne = 65536;
constexpr int64_t kHalf = 32768;

int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct Axis {
    int64_t lo, hi;
    int64_t first, last;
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
    a.first = std::max<int64_t>(0, FloorDiv(a.lo + kHalf, kOne));
    a.last = std::min<int64_t>(int64_t{size} - 1, FloorDiv(a.hi + kHalf - 1, kOne));
    return a;
}

u128 RoundDiv(u128 num, u128 den) { return (num + den / 2) / den; }

template <typename Pixel>
Pixel Sample(const World& src, PF_Fixed x, PF_Fixed y, PF_Fixed rx, PF_Fixed ry) {
    const Axis ax = MakeAxis(x, rx, src.width());
    const Axis ay = MakeAxis(y, ry, src.height());
    u128 sa = 0, sr = 0, sg = 0, sb = 0;
    for (int64_t j = ay.first; j <= ay.last; ++j) {
        const uint64_t wy = static_cast<uint64_t>(ay.Weight(j));
        if (wy == 0) continue;
        uint64_t ra = 0, rr = 0, rg = 0, rb = 0;
        for (int64_t i = ax.first; i <= ax.last; ++i) {
            const Pixel& p = src.at<Pixel>(static_cast<int32_t>(i), static_cast<int32_t>(j));
            const uint64_t wa = static_cast<uint64_t>(ax.Weight(i)) * p.alpha;
            ra += wa;
            rr += wa * p.red;
            rg += wa * p.green;
            rb += wa * p.blue;
        }
        sa += u128{ra} * wy;
        sr += u128{rr} * wy;
        sg += u128{rg} * wy;
        sb += u128{rb} * wy;
    }
    const u128 box =
        u128(static_cast<uint64_t>(ax.hi - ax.lo)) * static_cast<uint64_t>(ay.hi - ay.lo);
    using C = decltype(Pixel::alpha);
    Pixel out;
    out.alpha = static_cast<C>(RoundDiv(sa, box));
    if (sa == 0) {
        out.red = out.green = out.blue = 0;
        return out;
    }
    out.red = static_cast<C>(RoundDiv(sr, sa));
    out.green = static_cast<C>(RoundDiv(sg, sa));
    out.blue = static_cast<C>(RoundDiv(sb, sa));
    return out;
}

}  // namespace reference

constexpr PF_Fixed Fix(double v) { return static_cast<PF_Fixed>(v * 65536.0); }

// Random pixels, a quarter of them transparent and a quarter opaque, or every
// channel at the type's maximum, where the sums are largest.
template <typename Pixel>
World MakeSource(int32_t w, int32_t h, bool saturated, uint32_t seed) {
    constexpr bool kDeep = sizeof(Pixel) == sizeof(PF_Pixel16);
    World world(w, h, kDeep ? Depth::k16 : Depth::k8, 12);
    using C = decltype(Pixel::alpha);
    const uint32_t max = kDeep ? 65535u : 255u;
    const uint32_t full = kDeep ? 32768u : 255u;
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            Pixel& p = world.at<Pixel>(x, y);
            if (saturated) {
                p = Pixel{static_cast<C>(max), static_cast<C>(max), static_cast<C>(max),
                          static_cast<C>(max)};
                continue;
            }
            const uint32_t kind = rng() % 4;
            p.alpha = static_cast<C>(kind == 0 ? 0 : kind == 1 ? full : rng() % (max + 1));
            p.red = static_cast<C>(rng() % (max + 1));
            p.green = static_cast<C>(rng() % (max + 1));
            p.blue = static_cast<C>(rng() % (max + 1));
        }
    }
    return world;
}

struct Probe {
    PF_Fixed x, y, rx, ry;
};

std::string Describe(const Probe& p) {
    return "x=" + std::to_string(p.x / 65536.0) + " y=" + std::to_string(p.y / 65536.0) +
           " rx=" + std::to_string(p.rx / 65536.0) + " ry=" + std::to_string(p.ry / 65536.0);
}

// Positions inside, on and beyond the edges, fractional and whole; radii from
// zero through fractions, the effect's cap of 32 pixels, boxes taller than a
// band of the tables, and boxes larger than the whole layer.
std::vector<Probe> Probes(int32_t w, int32_t h) {
    const std::vector<double> xs = {0,       0.25,    -0.5,    17.5, 63.7, w / 2.0 + 0.1,
                                    w - 1.0, w - 0.5, w + 3.2, -40.0};
    const std::vector<double> ys = {0, 63.5, 64.0, 127.9, h / 2.0 - 0.3, h - 1.0, h + 20.0, -2.75};
    const std::vector<double> radii = {0, 0.3, 0.5, 1, 1.7, 7.25, 32, -12.5, 70.6, 1000};
    std::vector<Probe> probes;
    for (double x : xs) {
        for (double y : ys) {
            for (double rx : radii) {
                for (double ry : radii) {
                    probes.push_back({Fix(x), Fix(y), Fix(rx), Fix(ry)});
                }
            }
        }
    }
    return probes;
}

template <typename Pixel>
bool Same(const Pixel& a, const Pixel& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

template <typename Pixel>
void ExpectMatchesReference(const World& src, const std::vector<Probe>& probes, AreaCache* cache) {
    int failures = 0;
    for (const Probe& p : probes) {
        const Pixel want = reference::Sample<Pixel>(src, p.x, p.y, p.rx, p.ry);
        Pixel got{};
        AreaSample(src.get(), p.x, p.y, p.rx, p.ry, &got, cache);
        if (!Same(got, want) && ++failures <= 5) {
            ADD_FAILURE() << Describe(p) << ": got " << +got.alpha << "," << +got.red << ","
                          << +got.green << "," << +got.blue << " want " << +want.alpha << ","
                          << +want.red << "," << +want.green << "," << +want.blue;
        }
    }
    EXPECT_EQ(failures, 0);
}

template <typename Pixel>
void CheckDepth() {
    // 300 x 260 is more pixels than 32-bit sums of an 8-bit box can hold, so
    // the largest boxes are summed from the tables in pieces.
    constexpr int32_t kW = 300, kH = 260;
    for (bool saturated : {false, true}) {
        SCOPED_TRACE(saturated ? "saturated" : "random");
        const World src = MakeSource<Pixel>(kW, kH, saturated, 7);
        const std::vector<Probe> probes = Probes(kW, kH);
        TableStore store;
        AreaCache cache(&store);
        ExpectMatchesReference<Pixel>(src, probes, &cache);
        EXPECT_GT(cache.bytes(), 0);
        ExpectMatchesReference<Pixel>(src, probes, nullptr);
    }
}

TEST(AreaSampler, MatchesPlainBoxSums8) { CheckDepth<PF_Pixel>(); }
TEST(AreaSampler, MatchesPlainBoxSums16) { CheckDepth<PF_Pixel16>(); }

// Boxes worked out by hand on a 3 x 2 layer, independent of the reference:
// coverage at fractional edges, a box leaving the layer, zero radii, and a
// transparent pixel whose colour must not count.
struct HandRow {
    const char* what;
    double x, y, rx, ry;
    PF_Pixel want;  // alpha, red, green, blue
};

constexpr HandRow kHandRows[] = {
    {"ZeroRadiusAtACentreIsThatPixel", 1, 0, 0, 0, {255, 0, 100, 0}},
    {"ZeroRadiusBetweenTwoHalvesEach", 0.5, 0, 0, 0, {255, 100, 50, 0}},
    // x covers [0.25, 1.75]: a quarter, all and a quarter of the first row.
    {"FractionalEdgesAcross", 1, 0, 0.75, 0, {221, 38, 77, 10}},
    // y covers [0.25, 0.75]: a quarter of each row of the last column.
    {"FractionalEdgesDown", 2, 0.5, 0, 0.25, {153, 8, 17, 67}},
    // x covers [-1, 1]: half a pixel of it lies outside and counts as clear.
    {"LeavesTheLayer", 0, 0, 1, 0, {191, 133, 33, 0}},
    {"ZeroRadiiBetweenFourOneClear", 0.5, 0.5, 0, 0, {191, 80, 47, 13}},
    {"WhollyOutside", 10, 10, 1, 1, {0, 0, 0, 0}},
};

TEST(AreaSampler, BoxesWorkedOutByHand) {
    World src(3, 2, Depth::k8);
    src.at<PF_Pixel>(0, 0) = {255, 200, 0, 0};
    src.at<PF_Pixel>(1, 0) = {255, 0, 100, 0};
    src.at<PF_Pixel>(2, 0) = {51, 0, 0, 250};
    src.at<PF_Pixel>(0, 1) = {0, 255, 255, 255};
    src.at<PF_Pixel>(1, 1) = {255, 40, 40, 40};
    src.at<PF_Pixel>(2, 1) = {255, 10, 20, 30};
    TableStore store;
    AreaCache cache(&store);
    for (const HandRow& row : kHandRows) {
        for (AreaCache* c : {&cache, static_cast<AreaCache*>(nullptr)}) {
            PF_Pixel got{};
            AreaSample(src.get(), Fix(row.x), Fix(row.y), Fix(row.rx), Fix(row.ry), &got, c);
            EXPECT_TRUE(Same(got, row.want))
                << row.what << (c ? " (tables)" : "") << ": got " << +got.alpha << "," << +got.red
                << "," << +got.green << "," << +got.blue;
        }
    }
}

// The rounded division every sample ends in, against exact integer division,
// for the small divisors a nearly transparent box gives: a conversion that
// loses the lowest bit of a 128-bit sum got most odd ones wrong.
TEST(AreaSampler, RoundedDivisionIsExactForSmallDivisors) {
    using minihost::u128;
    for (uint64_t den = 1; den < 64; ++den) {
        const minihost::Divider<u128> wide(den);
        const minihost::Divider<uint64_t> narrow(den);
        for (uint64_t q : {uint64_t{0}, uint64_t{1}, uint64_t{255}, uint64_t{32767},
                           uint64_t{32768}, uint64_t{65535}}) {
            for (uint64_t num = q * den; num < q * den + den + 1; ++num) {
                const uint64_t want = (num + den / 2) / den;
                EXPECT_EQ(static_cast<uint64_t>(wide.RoundDiv(num)), want) << num << "/" << den;
                EXPECT_EQ(narrow.RoundDiv(num), want) << num << "/" << den;
            }
        }
    }
}

// A 16-bit bilinear sample a hair from one pixel of a 2 x 2 layer: that pixel
// weighs 1/2^32 and the others are clear, so the alpha sum is the pixel's
// alpha itself. The alpha rounds to 0; the colour is the pixel's, exactly.
struct TinyAlphaRow {
    uint16_t alpha;
    PF_Pixel16 colour;  // alpha unused
};

constexpr TinyAlphaRow kTinyAlphaRows[] = {
    {1, {0, 32768, 1, 32767}},      {3, {0, 32768, 1, 32767}},  {5, {0, 65535, 3, 21845}},
    {7, {0, 12345, 9, 32768}},      {13, {0, 1, 2, 3}},         {31, {0, 32768, 32768, 32768}},
    {37, {0, 40000, 20000, 10000}}, {39, {0, 65535, 65535, 0}},
};

TEST(AreaSampler, NearlyClearBilinearSamplesKeepTheirColour16) {
    for (const TinyAlphaRow& row : kTinyAlphaRows) {
        World src(2, 2, Depth::k16);
        src.at<PF_Pixel16>(0, 0) = {row.alpha, row.colour.red, row.colour.green, row.colour.blue};
        PF_Pixel16 got{};
        AreaSample(src.get(), 0xFFFF, 0xFFFF, 0, 0, &got, nullptr);
        const PF_Pixel16 want{0, row.colour.red, row.colour.green, row.colour.blue};
        EXPECT_TRUE(Same(got, want)) << "alpha " << row.alpha << ": got " << got.alpha << ","
                                     << got.red << "," << got.green << "," << got.blue;
    }
}

// Radii near the ends of 16.16 over a layer of a pixel or two: the box
// touches few pixels, yet its area reaches 2^64, past 64-bit sums.
template <typename Pixel>
void CheckVastBoxes() {
    const std::vector<PF_Fixed> radii = {INT32_MIN, INT32_MAX, INT32_MIN + 1, 1 << 30};
    for (int32_t size : {1, 2}) {
        const World src = MakeSource<Pixel>(size, size, false, 5);
        std::vector<Probe> probes;
        for (PF_Fixed rx : radii) {
            for (PF_Fixed ry : radii) {
                probes.push_back({0, 0, rx, ry});
                probes.push_back({Fix(0.5), Fix(-0.25), rx, ry});
            }
        }
        ExpectMatchesReference<Pixel>(src, probes, nullptr);
    }
}

TEST(AreaSampler, VastBoxesOverATinyLayer8) { CheckVastBoxes<PF_Pixel>(); }
TEST(AreaSampler, VastBoxesOverATinyLayer16) { CheckVastBoxes<PF_Pixel16>(); }

TEST(AreaSampler, BuildsTablesOnlyWhereLargeBoxesReach) {
    const World src = MakeSource<PF_Pixel>(640, 480, false, 3);
    TableStore store;
    AreaCache cache(&store);
    PF_Pixel out;
    // Bilinear samples (zero radii and the half-pixel floor) sum directly.
    for (PF_Fixed r : {0, Fix(0.5)}) {
        AreaSample(src.get(), Fix(100.3), Fix(200.6), r, r, &out, &cache);
    }
    EXPECT_EQ(cache.bytes(), 0);
    // A box near the top reaches only the first band of rows.
    AreaSample(src.get(), Fix(320), Fix(10), Fix(8), Fix(8), &out, &cache);
    const int64_t one_band = cache.bytes();
    EXPECT_GT(one_band, 0);
    EXPECT_LT(one_band, 640 * 480 * 16 / 4);
    // The whole layer: the 8-bit tables stay within 16 bytes per pixel.
    AreaSample(src.get(), Fix(320), Fix(240), Fix(400), Fix(400), &out, &cache);
    EXPECT_GT(cache.bytes(), one_band);
    EXPECT_LE(cache.bytes(), int64_t{640} * 480 * 16);
}

TEST(AreaSampler, ThreadsSharingTablesGetTheSameBits) {
    constexpr int32_t kW = 400, kH = 300;
    const World src = MakeSource<PF_Pixel16>(kW, kH, false, 11);
    std::vector<Probe> probes;
    for (int32_t i = 0; i < 600; ++i) {
        probes.push_back(
            {Fix(i * 0.67), Fix((i * 37) % kH + 0.4), Fix(1 + i % 30), Fix(2 + i % 23)});
    }
    std::vector<PF_Pixel16> want;
    for (const Probe& p : probes) {
        want.push_back(reference::Sample<PF_Pixel16>(src, p.x, p.y, p.rx, p.ry));
    }
    TableStore store;
    AreaCache cache(&store);
    constexpr int kThreads = 8;
    std::vector<std::vector<PF_Pixel16>> got(kThreads, std::vector<PF_Pixel16>(probes.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread starts elsewhere, so bands are first wanted by
            // several threads at once.
            for (size_t k = 0; k < probes.size(); ++k) {
                const size_t i = (k + t * probes.size() / kThreads) % probes.size();
                const Probe& p = probes[i];
                AreaSample(src.get(), p.x, p.y, p.rx, p.ry, &got[t][i], &cache);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        for (size_t i = 0; i < probes.size(); ++i) {
            ASSERT_TRUE(Same(got[t][i], want[i])) << "thread " << t << " " << Describe(probes[i]);
        }
    }
}

// The largest frame the host is meant for, at the widest tables, renders at
// high quality within the default cap on table memory, far enough below it
// that no tile was refused.
TEST(AreaSampler, DefaultCapHoldsAn8K16BitFrame) {
    constexpr int32_t kW = 7680, kH = 4320;
    World in(kW, kH, Depth::k16);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            const auto v = static_cast<uint16_t>((x * 7 + y * 13) % 32769);
            in.at<PF_Pixel16>(x, y) = {32768, v, static_cast<uint16_t>(32768 - v), 16384};
        }
    }
    World out(kW, kH, Depth::k16);
    minihost::Instance inst = dravelin::test::SetUpInstance();
    dravelin::test::SetParams(inst, 0.5, kW / 2.0, kH / 2.0, false);
    minihost::testing::CallStats stats;
    ASSERT_EQ(
        dravelin::test::SharedHost().Render(inst, minihost::RenderSettings{}, in, out, &stats),
        PF_Err_NONE);
    const int64_t tile = minihost::kTileCols * minihost::kTileRows * 32;
    EXPECT_GT(stats.table_bytes, 0);
    EXPECT_LT(stats.table_bytes + tile, static_cast<int64_t>(TableStore::kDefaultCap));
}

}  // namespace
