#include "minihost/AreaSampler.h"

#include <algorithm>
#include <cstdlib>

#include "minihost/CallFrame.h"
#include "minihost/WorldAccess.h"

namespace minihost {

namespace {

using u128 = unsigned __int128;

constexpr int64_t kOne = 65536;
constexpr int64_t kHalf = 32768;

int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// One axis of the box: its edges in 16.16, the pixel range it touches inside
// [0, size), and each touched pixel's covered share.
struct Axis {
    int64_t lo, hi;        // box edges
    int64_t first, last;   // touched pixels, clipped; first > last when none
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
void Sample(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed rx, PF_Fixed ry,
            Pixel* out) {
    const Axis ax = MakeAxis(x, rx, src->width);
    const Axis ay = MakeAxis(y, ry, src->height);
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
    const u128 box = u128(static_cast<uint64_t>(ax.hi - ax.lo)) * static_cast<uint64_t>(ay.hi - ay.lo);
    using C = decltype(out->alpha);
    out->alpha = static_cast<C>(RoundDiv(sa, box));
    if (sa == 0) {
        out->red = out->green = out->blue = 0;
        return;
    }
    out->red = static_cast<C>(RoundDiv(sr, sa));
    out->green = static_cast<C>(RoundDiv(sg, sa));
    out->blue = static_cast<C>(RoundDiv(sb, sa));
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
    AreaSample(params->src, x, y, params->x_radius, params->y_radius, dst);
    return PF_Err_NONE;
}

}  // namespace

void AreaSample(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed rx, PF_Fixed ry,
                PF_Pixel* out) {
    Sample(src, x, y, rx, ry, out);
}

void AreaSample(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, PF_Fixed rx, PF_Fixed ry,
                PF_Pixel16* out) {
    Sample(src, x, y, rx, ry, out);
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
