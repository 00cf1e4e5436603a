// "Over" at 8 and 16 bits against the rule worked out in plain integers for
// every case (no shortcut for an opaque bottom), and a few pixels by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "pixel/Over.h"

namespace dravelin::pixel {
namespace {

// Alpha a + b(1 - a) and the colours weighted by coverage, each rounded once.
template <uint32_t kFull, typename C>
Straight<C> Reference(const Straight<C>& t, const Straight<C>& b) {
    if (t.alpha == 0) return b;
    const uint64_t wt = uint64_t{t.alpha} * kFull;
    const uint64_t wb = uint64_t{b.alpha} * (kFull - t.alpha);
    const uint64_t total = wt + wb;
    auto mix = [&](C tc, C bc) { return static_cast<C>((tc * wt + bc * wb + total / 2) / total); };
    return {static_cast<C>((total + kFull / 2) / kFull), mix(t.red, b.red), mix(t.green, b.green),
            mix(t.blue, b.blue)};
}

template <typename C>
bool Same(const Straight<C>& x, const Straight<C>& y) {
    return x.alpha == y.alpha && x.red == y.red && x.green == y.green && x.blue == y.blue;
}

template <uint32_t kFull, typename C>
void CheckAgainstReference() {
    std::mt19937 rng(3);
    const uint32_t max = sizeof(C) == 1 ? 255 : 65535;
    auto channel = [&] { return static_cast<C>(rng() % (max + 1)); };
    auto alpha = [&] {
        // Ends and their neighbours as often as anything between.
        const uint32_t pick = rng() % 6;
        const uint32_t ends[] = {0, 1, kFull - 1, kFull};
        return static_cast<C>(pick < 4 ? ends[pick] : rng() % (kFull + 1));
    };
    int failures = 0;
    for (int i = 0; i < 200000; ++i) {
        const Straight<C> t{alpha(), channel(), channel(), channel()};
        const Straight<C> b{alpha(), channel(), channel(), channel()};
        const Straight<C> got = Over<kFull, C>(t, b);
        const Straight<C> want = Reference<kFull, C>(t, b);
        if (!Same(got, want) && ++failures <= 5) {
            ADD_FAILURE() << "top " << +t.alpha << "," << +t.red << " bottom " << +b.alpha << ","
                          << +b.red << ": got " << +got.alpha << "," << +got.red << " want "
                          << +want.alpha << "," << +want.red;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(Over, MatchesTheRuleAt8Bits) { CheckAgainstReference<255, uint8_t>(); }
TEST(Over, MatchesTheRuleAtTheHosts16Bits) { CheckAgainstReference<32768, uint16_t>(); }

TEST(Over, PixelsWorkedOutByHand) {
    struct Row {
        const char* what;
        Straight<uint8_t> top, bottom, want;
    };
    const Row rows[] = {
        {"OpaqueTopIsTop", {255, 10, 20, 30}, {255, 200, 200, 200}, {255, 10, 20, 30}},
        {"ClearTopIsBottom", {0, 10, 20, 30}, {77, 1, 2, 3}, {77, 1, 2, 3}},
        // 128/255 of white over black: 128.5 rounds up.
        {"HalfOverOpaque", {128, 255, 255, 255}, {255, 0, 0, 0}, {255, 128, 128, 128}},
        // Alpha 128 + 128 * 127/255 = 191.75; red weighs 128*255 against 128*127.
        {"HalfOverHalf", {128, 255, 0, 0}, {128, 0, 0, 255}, {192, 170, 0, 85}},
        {"AnythingOverClearKeepsTop", {90, 40, 50, 60}, {0, 255, 255, 255}, {90, 40, 50, 60}},
    };
    for (const Row& r : rows) {
        const Straight<uint8_t> got = Over<255, uint8_t>(r.top, r.bottom);
        EXPECT_TRUE(Same(got, r.want)) << r.what << ": " << +got.alpha << "," << +got.red << ","
                                       << +got.green << "," << +got.blue;
    }
}

// Over an opaque bottom the float form is the plain mix, bit for bit: its
// alpha comes out exactly 1, so the division leaves the mix unchanged.
TEST(Over, FloatOverOpaqueIsThePlainMix) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 100000; ++i) {
        const float top[4] = {unit(rng), unit(rng), unit(rng), unit(rng)};
        const float bottom[4] = {unit(rng), unit(rng), unit(rng), 1.0f};
        float out[4];
        OverFloat(top, bottom, out);
        ASSERT_EQ(out[3], 1.0f) << top[3];
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(out[c], top[c] * top[3] + bottom[c] * (1.0f - top[3])) << top[3];
        }
    }
    const float clear[4] = {0.3f, 0.6f, 0.9f, 0.0f}, under[4] = {0.1f, 0.2f, 0.3f, 0.5f};
    float out[4];
    OverFloat(clear, under, out);
    EXPECT_FLOAT_EQ(out[0], 0.1f);
    EXPECT_FLOAT_EQ(out[3], 0.5f);
}

// Over black in integers against the product divided in double and rounded
// to nearest: every 8-bit pair, 16-bit pairs across the range, and one that
// a division in float rounds the wrong way.
TEST(OverBlack, IsTheProductRoundedToNearest) {
    auto exact = [](uint32_t c, uint32_t a, uint32_t full) {
        return static_cast<uint32_t>(std::nearbyint(static_cast<double>(c) * a / full));
    };
    for (uint32_t a = 0; a <= 255; ++a) {
        for (uint32_t c = 0; c <= 255; ++c) {
            ASSERT_EQ(OverBlack<255>(static_cast<uint8_t>(c), static_cast<uint8_t>(a)),
                      exact(c, a, 255))
                << c << " at " << a;
        }
    }
    for (uint32_t a = 0; a <= 65535; a += 251) {
        for (uint32_t c = 0; c <= 65535; c += 17) {
            ASSERT_EQ(OverBlack<65535>(static_cast<uint16_t>(c), static_cast<uint16_t>(a)),
                      exact(c, a, 65535))
                << c << " at " << a;
        }
    }
    EXPECT_EQ(OverBlack<65535>(uint16_t{60373}, uint16_t{146}), 135);  // 134.50001
    EXPECT_EQ(OverBlack<65535>(uint16_t{65535}, uint16_t{65535}), 65535);
}

}  // namespace
}  // namespace dravelin::pixel
