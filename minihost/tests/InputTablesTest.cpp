// Tables kept across renders of one input (minihost::InputTables): the bytes
// of every render are those it gives with tables of its own, whichever
// renders built the tiles it reads and however many ran at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "minihost/testing/Probe.h"
#include "tests/support/Noise.h"
#include "tests/support/TestHost.h"

namespace dravelin::test {
namespace {

using minihost::Depth;
using minihost::Host;
using minihost::InputTables;
using minihost::Instance;
using minihost::RenderSettings;
using minihost::World;
using minihost::testing::CallStats;

// Several tiles of the tables across and down, with a part tile at the edges.
constexpr int32_t kW = 300, kH = 150;

// Noise of every alpha, so that a box read from the wrong pixels shows.
World NoiseWorld(Depth depth, uint32_t seed) {
    World w(kW, kH, depth, 8);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            auto ch = [&](uint32_t c) { return (Noise(x, y, seed * 4 + c) & 0xFFFF) / 65535.0; };
            SetPixel(w, x, y, ch(0), ch(1), ch(2), ch(3));
        }
    }
    return w;
}

struct Frame {
    double completion;
    bool reverse;
};

// Completions from a thin ring to a wide one, both ways, as a sequence
// renders them.
const std::vector<Frame> kFrames = {{0.15, false}, {0.35, true},  {0.5, false},
                                    {0.65, true},  {0.85, false}, {0.5, true}};

Instance InstanceAt(const Frame& f) {
    Instance inst = SetUpInstance();
    SetParams(inst, f.completion, kW * 0.45, kH * 0.55, f.reverse);
    return inst;
}

std::vector<unsigned char> RenderBytes(Host& host, const Frame& f, World& in,
                                       const InputTables* tables, CallStats* stats = nullptr) {
    Instance inst = InstanceAt(f);
    World out(kW, kH, in.depth());
    EXPECT_EQ(host.Render(inst, RenderSettings{}, in, out, stats, tables), PF_Err_NONE);
    return out.Bytes();
}

class InputTablesDepthTest : public ::testing::TestWithParam<Depth> {};

TEST_P(InputTablesDepthTest, RendersAtOnceAndAfterGiveTheBytesOfRendersAlone) {
    World in = NoiseWorld(GetParam(), 1);
    std::vector<std::vector<unsigned char>> alone;
    for (const Frame& f : kFrames) alone.push_back(RenderBytes(SharedHost(), f, in, nullptr));

    const InputTables tables(SharedHost(), in);
    // All at once first, so that renders race for the same tiles.
    std::vector<std::vector<unsigned char>> together(kFrames.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kFrames.size(); ++i) {
        threads.emplace_back(
            [&, i] { together[i] = RenderBytes(SharedHost(), kFrames[i], in, &tables); });
    }
    for (auto& t : threads) t.join();
    const int64_t built = tables.bytes();
    EXPECT_GT(built, 0);
    for (size_t i = 0; i < kFrames.size(); ++i) {
        EXPECT_EQ(together[i], alone[i]) << "at once, frame " << i;
    }
    // Then one by one, from the tiles the others built: none is built again.
    for (size_t i = 0; i < kFrames.size(); ++i) {
        EXPECT_EQ(RenderBytes(SharedHost(), kFrames[i], in, &tables), alone[i]) << "frame " << i;
    }
    EXPECT_EQ(tables.bytes(), built);
}

INSTANTIATE_TEST_SUITE_P(Depths, InputTablesDepthTest, ::testing::Values(Depth::k8, Depth::k16),
                         [](const auto& test) { return minihost::DepthName(test.param); });

// Tables handed a render they were not made for serve none of its samples
// and build nothing: the render gets its own bytes.
TEST(InputTablesTest, ServeOnlyTheirOwnWorldAndHost) {
    World in = NoiseWorld(Depth::k8, 1);
    World other = NoiseWorld(Depth::k8, 2);
    const Frame f{0.5, false};
    const std::vector<unsigned char> want = RenderBytes(SharedHost(), f, other, nullptr);

    const InputTables mine(SharedHost(), in);
    RenderBytes(SharedHost(), f, in, &mine);
    const int64_t built = mine.bytes();
    ASSERT_GT(built, 0);
    Host second(EffectPath(), 2);
    const InputTables theirs(second, other);

    struct Case {
        const char* what;
        const InputTables* tables;
    };
    for (const Case& c :
         {Case{"made for another world", &mine}, Case{"made by another host", &theirs}}) {
        EXPECT_EQ(RenderBytes(SharedHost(), f, other, c.tables), want) << c.what;
    }
    EXPECT_EQ(mine.bytes(), built);
    EXPECT_EQ(theirs.bytes(), 0);
}

// The tables' memory is the host's: it counts against the store's cap while
// they live, so a full store leaves other renders to sum directly, and it is
// all given back when they go.
TEST(InputTablesTest, HoldTheirMemoryUnderTheCapUntilDestroyed) {
    Host host(EffectPath(), 2);
    minihost::TableStore& store = host.table_store();
    World in = NoiseWorld(Depth::k16, 1);
    World other = NoiseWorld(Depth::k16, 2);
    const Frame f{0.6, false};
    const std::vector<unsigned char> want_in = RenderBytes(host, f, in, nullptr);
    const std::vector<unsigned char> want_other = RenderBytes(host, f, other, nullptr);
    {
        const InputTables tables(host, in);
        EXPECT_EQ(RenderBytes(host, f, in, &tables), want_in);
        ASSERT_GT(tables.bytes(), 0);
        EXPECT_EQ(store.in_use(), static_cast<size_t>(tables.bytes()));

        store.set_cap(static_cast<size_t>(tables.bytes()));
        CallStats stats;
        EXPECT_EQ(RenderBytes(host, f, other, nullptr, &stats), want_other);
        EXPECT_EQ(stats.table_bytes, 0);
        const InputTables refused(host, other);
        EXPECT_EQ(RenderBytes(host, f, other, &refused), want_other);
        EXPECT_EQ(refused.bytes(), 0);
    }
    EXPECT_EQ(store.in_use(), 0u);
    CallStats stats;
    EXPECT_EQ(RenderBytes(host, f, other, nullptr, &stats), want_other);
    EXPECT_GT(stats.table_bytes, 0);
}

}  // namespace
}  // namespace dravelin::test
