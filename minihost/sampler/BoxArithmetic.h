// The exact arithmetic of a sampling box: its edges on each axis, the share
// of each pixel it covers, and the one rounded division every result goes
// through. Positions and radii are 16.16 layer pixels; pixel i covers
// [i - 0.5, i + 0.5).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "host/HostInterface.h"

namespace minihost {

using u128 = unsigned __int128;

inline constexpr int64_t kOne = 65536;
inline constexpr int64_t kHalf = 32768;

// One axis of the box: its edges, the pixel range it touches inside
// [0, size), and each touched pixel's covered share.
struct Axis {
    int64_t lo, hi;       // box edges
    int64_t first, last;  // touched pixels, clipped; first > last when none
    int64_t Weight(int64_t i) const {
        const int64_t a = std::max(lo, i * kOne - kHalf);
        const int64_t b = std::min(hi, i * kOne + kHalf);
        return b > a ? b - a : 0;
    }
    int64_t length() const { return hi - lo; }
};

// A zero radius stands for half a pixel.
inline Axis MakeAxis(PF_Fixed pos, PF_Fixed radius, int32_t size) {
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

// Pixels [i0, i1] of an axis as three blocks: the first pixel, the ones
// between (covered whole), the last pixel; edge[k] is where block k starts,
// edge[3] where the last ends. Empty blocks have equal edges.
struct Grid {
    int64_t edge[4];
    uint64_t weight[3];
};

inline Grid MakeGrid(const Axis& a, int64_t i0, int64_t i1) {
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

// Rounded division (num + den / 2) / den by one denominator, for quotients
// below 2^40 (every mean here is at most a channel's maximum). A double
// multiplication by the reciprocal lands within one of the true quotient,
// and one integer multiplication settles it: much faster than integer
// division, and exact. U is uint64_t (numerators below 2^62) or u128
// (below 2^126).
template <typename U>
class Divider {
public:
    explicit Divider(U den) : den_(den), half_(den / 2), inv_(1.0 / ToDouble(den)) {}

    U RoundDiv(U num) const {
        const U n = num + half_;
        U q = static_cast<U>(static_cast<int64_t>(ToDouble(n) * inv_));
        const U p = q * den_;
        if (p > n) {
            --q;
        } else if (n - p >= den_) {
            ++q;
        }
        return q;
    }

private:
    // Signed conversions: one instruction each. Rounding here only moves
    // the estimate, which RoundDiv corrects; dropping bits would not (1 would
    // become 0), so every bit of a 128-bit value is counted: most fit a
    // signed 64-bit conversion, and past that the low 64 bits go in as two
    // exact 32-bit halves.
    static double ToDouble(U v) {
        if constexpr (std::is_same_v<U, uint64_t>) {
            return static_cast<double>(static_cast<int64_t>(v));
        } else {
            const auto lo = static_cast<uint64_t>(v);
            if ((v >> 63) == 0) {
                return static_cast<double>(static_cast<int64_t>(lo));
            }
            const auto hi = static_cast<uint64_t>(v >> 64);
            return static_cast<double>(static_cast<int64_t>(hi)) * 0x1p64 +
                   static_cast<double>(static_cast<int64_t>(lo >> 32)) * 0x1p32 +
                   static_cast<double>(static_cast<int64_t>(lo & 0xffffffffu));
        }
    }

    U den_;
    U half_;
    double inv_;
};

// The weighted sums of alpha and alpha times colour over a box, and the
// sample they make: the alpha is the mean over the whole box, the colour
// the alpha-weighted mean, both rounded to nearest.
template <typename Acc>
struct Sums {
    Acc a = 0, r = 0, g = 0, b = 0;

    template <typename Pixel>
    void Finish(Acc box_area, Pixel* out) const {
        using C = decltype(out->alpha);
        out->alpha = static_cast<C>(Divider<Acc>(box_area).RoundDiv(a));
        if (a == 0) {
            out->red = out->green = out->blue = 0;
            return;
        }
        const Divider<Acc> by_alpha(a);
        out->red = static_cast<C>(by_alpha.RoundDiv(r));
        out->green = static_cast<C>(by_alpha.RoundDiv(g));
        out->blue = static_cast<C>(by_alpha.RoundDiv(b));
    }
};

}  // namespace minihost
