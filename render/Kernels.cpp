// Every kernel classifies its pixel by the squared distance d2 from the wipe
// centre in full-resolution square pixels: the two cheap tests (inside the
// ring, beyond it) come first and never sample; only ring pixels take the
// warped sample and the edge fade. Radii are compared squared, so no square
// root is taken per pixel. The sampling block is copied to the stack before
// its radii are set: the WipeContext is shared by all threads of a frame.
#include "render/Kernels.h"

#include <algorithm>
#include <cmath>

#include "render/DepthTraits.h"

namespace dravelin {

namespace {

constexpr double kRadiusCap = 32.0;
constexpr double kRadiusFloor = 0.5;
constexpr double kForwardRadiusGain = 0.04;
constexpr double kReverseRadiusGain = 0.0416667;

// Sampling box at high quality: half a pixel plus a share of the displacement
// along each axis, capped, in 16.16 layer pixels.
void SetRadii(const WipeContext& w, double u, double dx, double dy, double gain, PF_SampPB* pb) {
    pb->x_radius =
        TruncToInt32(std::min(kRadiusCap, std::fabs(u * dx) * gain + kRadiusFloor) * w.fx);
    pb->y_radius =
        TruncToInt32(std::min(kRadiusCap, std::fabs(u * dy) * gain + kRadiusFloor) * w.fy);
    const int64_t product = static_cast<int64_t>(pb->x_radius) * pb->y_radius;
    pb->area = static_cast<int32_t>((product >> 16) * 4);
}

// Samples the input at s times the pixel's offset from the centre.
template <typename D>
PF_Err SampleWarped(const WipeContext& w, double s, double u, double dx, double dy, double gain,
                    typename D::Pixel* out) {
    PF_SampPB pb = w.samp;
    if (w.in_data->quality == PF_Quality_HI) {
        SetRadii(w, u, dx, dy, gain, &pb);
    }
    const PF_Fixed X = TruncToInt32((s * dx + w.cx) * w.fx);
    const PF_Fixed Y = TruncToInt32((s * dy + w.cy) * w.fy);
    return D::Sample(w, X, Y, pb, out);
}

struct Offset {
    double dx, dy, d2;
};

// The pixel's offset from the centre in full-resolution square pixels.
Offset OffsetFromCentre(const WipeContext& w, int32_t x, int32_t y) {
    const double dx = x * w.sx - w.cx;
    const double dy = y * w.sy - w.cy;
    return {dx, dy, dx * dx + dy * dy};
}

template <typename D>
PF_Err Forward(void* refcon, int32_t x, int32_t y, typename D::Pixel* in, typename D::Pixel* out) {
    const WipeContext& w = *static_cast<const WipeContext*>(refcon);
    const auto [dx, dy, d2] = OffsetFromCentre(w, x, y);
    if (d2 <= w.inner_r2) {
        out->alpha = 0;
        return PF_Err_NONE;
    }
    if (d2 >= w.outer_r2) {
        *out = *in;
        return PF_Err_NONE;
    }
    const double e = (d2 - w.inner_r2) * w.ring_k;
    const double s = 1 - (1 - e) * (1 - e);
    const PF_Err err = SampleWarped<D>(w, s, 1 - s, dx, dy, kForwardRadiusGain, out);
    if (d2 < w.fade_r2) {
        D::ScaleAlpha(out, 1 - (w.fade_r2 - d2) * w.fade_k);
    }
    return err;
}

template <typename D>
PF_Err Reverse(void* refcon, int32_t x, int32_t y, typename D::Pixel* in, typename D::Pixel* out) {
    const WipeContext& w = *static_cast<const WipeContext*>(refcon);
    const auto [dx, dy, d2] = OffsetFromCentre(w, x, y);
    if (d2 <= w.inner_r2) {
        *out = *in;
        return PF_Err_NONE;
    }
    if (d2 >= w.outer_r2) {
        out->alpha = 0;
        return PF_Err_NONE;
    }
    const double e = (d2 - w.inner_r2) * w.ring_k;
    const double s = 1 - e * e;
    const PF_Err err = SampleWarped<D>(w, s, 1 - s, dx, dy, kReverseRadiusGain, out);
    if (d2 > w.fade_r2) {
        D::ScaleAlpha(out, (w.outer_r2 - d2) * w.fade_k);
    }
    return err;
}

}  // namespace

PF_Err ForwardKernel8(void* r, int32_t x, int32_t y, PF_Pixel* in, PF_Pixel* out) {
    return Forward<Depth8>(r, x, y, in, out);
}
PF_Err ForwardKernel16(void* r, int32_t x, int32_t y, PF_Pixel16* in, PF_Pixel16* out) {
    return Forward<Depth16>(r, x, y, in, out);
}
PF_Err ForwardKernelFloat(void* r, int32_t x, int32_t y, PF_PixelFloat* in, PF_PixelFloat* out) {
    return Forward<DepthFloat>(r, x, y, in, out);
}
PF_Err ReverseKernel8(void* r, int32_t x, int32_t y, PF_Pixel* in, PF_Pixel* out) {
    return Reverse<Depth8>(r, x, y, in, out);
}
PF_Err ReverseKernel16(void* r, int32_t x, int32_t y, PF_Pixel16* in, PF_Pixel16* out) {
    return Reverse<Depth16>(r, x, y, in, out);
}
PF_Err ReverseKernelFloat(void* r, int32_t x, int32_t y, PF_PixelFloat* in, PF_PixelFloat* out) {
    return Reverse<DepthFloat>(r, x, y, in, out);
}

}  // namespace dravelin
