// Whole renders pinned by hashes of their bytes: any change to the host's
// sampler, its tables or iterate that moves a single bit of any depth,
// quality, direction, preview resolution, pixel aspect, centre or extent
// shows up here. A deliberate change of pixels updates the table from the
// hashes the failures print.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "minihost/testing/Probe.h"
#include "tests/support/Fnv1a.h"
#include "tests/support/Noise.h"
#include "tests/support/TestHost.h"

namespace dravelin::test {
namespace {

using minihost::Depth;
using minihost::World;

struct HashScene {
    const char* name;
    Depth depth;
    int32_t quality;
    bool reverse;
    double completion;
    double cx, cy;  // fractions of the layer; beyond 0..1 is off the layer
    uint32_t downsample_x = 1, downsample_y = 1;
    PF_RationalScale pixel_aspect{1, 1};
    bool partial_extent = false;  // a rectangle reaching past the layer's edges
    uint64_t hash;
};

// Wider than a few of any block, tile or band the host may use, and not a
// multiple of any of them.
constexpr int32_t kWidth = 1101;
constexpr int32_t kHeight = 203;

// Noise over ramps, with patches of transparent and of opaque pixels.
World Input(int32_t width, int32_t height, Depth depth) {
    World w(width, height, depth, 20);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t patch = Noise(x / 37, y / 29, 9) % 5;
            const double a = patch == 0   ? 0.0
                             : patch == 1 ? 1.0
                                          : (Noise(x, y, 0) & 0xFFFF) / 65535.0;
            auto ch = [&](int c, double ramp) {
                return 0.7 * ramp +
                       0.3 * (Noise(x, y, static_cast<uint32_t>(c)) & 0xFFFF) / 65535.0;
            };
            SetPixel(w, x, y, a, ch(1, double(x) / width), ch(2, double(y) / height), ch(3, 0.5));
        }
    }
    return w;
}

uint64_t RenderHash(minihost::Host& host, const HashScene& s, minihost::testing::CallStats* stats) {
    const int32_t width = kWidth / static_cast<int32_t>(s.downsample_x);
    const int32_t height = kHeight / static_cast<int32_t>(s.downsample_y);
    minihost::Instance inst = SetUpInstance();
    SetParams(inst, s.completion, s.cx * width, s.cy * height, s.reverse);
    minihost::RenderSettings settings;
    settings.quality = s.quality;
    settings.downsample_x = {1, s.downsample_x};
    settings.downsample_y = {1, s.downsample_y};
    settings.pixel_aspect_ratio = s.pixel_aspect;
    World in = Input(width, height, s.depth);
    World out(width, height, s.depth, 12);
    out.FillBytes(0xA5);
    if (s.partial_extent) {
        out.set_extent({width / 3, -40, width + 50, height - 17});
    }
    EXPECT_EQ(host.Render(inst, settings, in, out, stats), PF_Err_NONE) << s.name;
    return Fnv1a(out.Bytes());
}

constexpr int32_t kHi = PF_Quality_HI;
constexpr int32_t kLo = PF_Quality_LOW;

// clang-format off
const HashScene kScenes[] = {
    // name, depth, quality, reverse, completion, cx, cy, downsample x and y,
    // pixel aspect, partial extent, hash
    {"8 high forward", Depth::k8, kHi, false, 0.5, 0.5, 0.5, 1, 1, {1, 1}, false, 0x9291ec5050dc4b7e},
    {"8 high reverse", Depth::k8, kHi, true, 0.5, 0.5, 0.5, 1, 1, {1, 1}, false, 0xf2050557893e1304},
    {"8 low forward", Depth::k8, kLo, false, 0.5, 0.5, 0.5, 1, 1, {1, 1}, false, 0xfcd8f4da99d1d5b4},
    {"8 low reverse", Depth::k8, kLo, true, 0.5, 0.5, 0.5, 1, 1, {1, 1}, false, 0xcddf30d98c486f9f},
    {"16 high forward", Depth::k16, kHi, false, 0.5, 0.5, 0.5, 1, 1, {1, 1}, false, 0xef48baa0b4cbadf6},
    {"16 high reverse", Depth::k16, kHi, true, 0.5, 0.5, 0.5, 1, 1, {1, 1}, false, 0x3a16af1279534b2a},
    {"16 low forward", Depth::k16, kLo, false, 0.5, 0.5, 0.5, 1, 1, {1, 1}, false, 0x49de0a57d45f5499},
    {"16 low reverse", Depth::k16, kLo, true, 0.5, 0.5, 0.5, 1, 1, {1, 1}, false, 0x5b2309c39946f0d2},
    {"float high forward", Depth::kFloat, kHi, false, 0.5, 0.5, 0.5, 1, 1, {1, 1}, false, 0x7b473e9a6ca9b0da},
    {"float low reverse", Depth::kFloat, kLo, true, 0.5, 0.5, 0.5, 1, 1, {1, 1}, false, 0x4edcb7de2f12b25f},
    {"8 high forward 0.2", Depth::k8, kHi, false, 0.2, 0.3, 0.6, 1, 1, {1, 1}, false, 0xff15bd205671bece},
    {"8 high reverse 0.8", Depth::k8, kHi, true, 0.8, 0.6, 0.4, 1, 1, {1, 1}, false, 0x77beb9d1d28a3151},
    {"16 high forward 0.85", Depth::k16, kHi, false, 0.85, 0.45, 0.55, 1, 1, {1, 1}, false, 0x4f00dc64f97d8b53},
    {"16 high reverse 0.15", Depth::k16, kHi, true, 0.15, 0.5, 0.5, 1, 1, {1, 1}, false, 0xe627cb13decf9337},
    {"8 high half", Depth::k8, kHi, false, 0.4, 0.5, 0.5, 2, 2, {1, 1}, false, 0xc841d70a0d416d08},
    {"16 high half by third", Depth::k16, kHi, true, 0.6, 0.4, 0.5, 2, 3, {1, 1}, false, 0x8021654edc04c0b7},
    {"8 low quarter", Depth::k8, kLo, false, 0.5, 0.5, 0.5, 4, 4, {1, 1}, false, 0xc02c2fd456c233bb},
    {"8 high aspect 2", Depth::k8, kHi, false, 0.45, 0.5, 0.5, 1, 1, {2, 1}, false, 0xeff7cc29bfa398ab},
    {"16 high aspect 10/11", Depth::k16, kHi, true, 0.5, 0.5, 0.5, 1, 1, {10, 11}, false, 0x888b119a8ce527c2},
    {"8 high centre left of layer", Depth::k8, kHi, false, 0.3, -0.4, 0.5, 1, 1, {1, 1}, false, 0xfb91924ff2fc62b4},
    {"16 high centre above right", Depth::k16, kHi, true, 0.5, 1.3, -0.6, 1, 1, {1, 1}, false, 0x3cd5e84321120109},
    {"8 low centre below", Depth::k8, kLo, false, 0.4, 0.5, 1.8, 1, 1, {1, 1}, false, 0xd899eca048581348},
    {"8 high extent", Depth::k8, kHi, false, 0.5, 0.5, 0.5, 1, 1, {1, 1}, true, 0xcde3c2f7892e24f8},
    {"16 high extent", Depth::k16, kHi, true, 0.5, 0.5, 0.5, 1, 1, {1, 1}, true, 0x890d519a5e00542b},
    {"float high extent", Depth::kFloat, kHi, false, 0.5, 0.5, 0.5, 1, 1, {1, 1}, true, 0xaf900f9693c6c869},
    {"8 copy extent", Depth::k8, kHi, false, 0.0, 0.5, 0.5, 1, 1, {1, 1}, true, 0x3886dadc26eea8fc},
};
// clang-format on

TEST(RenderHashTest, EveryRenderKeepsItsBytes) {
    for (const HashScene& s : kScenes) {
        minihost::testing::CallStats stats;
        const uint64_t got = RenderHash(SharedHost(), s, &stats);
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(got));
        EXPECT_EQ(got, s.hash) << s.name << " now hashes to " << hex;
        // Every integer scene but the copy reaches the ring, where the host's
        // sampler works.
        if (s.completion > 0 && s.depth != Depth::kFloat) {
            EXPECT_GT(stats.samples.load(), 0) << s.name;
        }
    }
}

// Past the host's cap on table memory the sampler sums boxes pixel by pixel:
// the same bytes, whether no band fits or only some do.
TEST(RenderHashTest, TableMemoryCapKeepsTheBytes) {
    minihost::Host host(EffectPath(), 4);
    for (size_t cap : {size_t{0}, size_t{3} << 20}) {
        host.table_store().set_cap(cap);
        for (const HashScene& s : kScenes) {
            if (s.quality != kHi || s.depth == Depth::kFloat) continue;
            minihost::testing::CallStats stats;
            EXPECT_EQ(RenderHash(host, s, &stats), s.hash) << s.name << ", cap " << cap;
            EXPECT_LE(stats.table_bytes, static_cast<int64_t>(cap)) << s.name;
        }
        EXPECT_EQ(host.table_store().in_use(), 0u);
    }
}

}  // namespace
}  // namespace dravelin::test
