// What the kernels and the driver need to know about a pixel depth. The rest
// of the render path is written once, as templates over these traits.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "render/Conversions.h"
#include "render/FloatSampler.h"
#include "render/WipeGeometry.h"

namespace dravelin {

struct Depth8 {
    using Pixel = PF_Pixel;
    using PixelFunc = PF_IteratePixel8Func;
    using IterateSuite = PF_Iterate8Suite1;
    static constexpr const char* kIterateSuite = PF_ITERATE8_SUITE_NAME;
    static constexpr uint32_t kMaxAlpha = 255;

    static PF_Err Sample(const WipeContext& w, PF_Fixed x, PF_Fixed y, const PF_SampPB& pb,
                         Pixel* out) {
        return w.in_data->utils->area_sample(w.in_data->effect_ref, x, y, &pb, out);
    }
    static void ScaleAlpha(Pixel* p, double factor) {
        p->alpha = static_cast<uint8_t>(TruncToInt32(factor * p->alpha));
    }
};

struct Depth16 {
    using Pixel = PF_Pixel16;
    using PixelFunc = PF_IteratePixel16Func;
    using IterateSuite = PF_Iterate16Suite1;
    static constexpr const char* kIterateSuite = PF_ITERATE16_SUITE_NAME;
    static constexpr uint32_t kMaxAlpha = 32768;

    static PF_Err Sample(const WipeContext& w, PF_Fixed x, PF_Fixed y, const PF_SampPB& pb,
                         Pixel* out) {
        return w.in_data->utils->area_sample16(w.in_data->effect_ref, x, y, &pb, out);
    }
    static void ScaleAlpha(Pixel* p, double factor) {
        p->alpha = static_cast<uint16_t>(TruncToInt32(factor * p->alpha));
    }
};

// The host offers no float sampler, so the float depth samples the input
// world itself (radii are not used).
struct DepthFloat {
    using Pixel = PF_PixelFloat;
    using PixelFunc = PF_IteratePixelFloatFunc;
    using IterateSuite = PF_IterateFloatSuite1;
    static constexpr const char* kIterateSuite = PF_ITERATEFLOAT_SUITE_NAME;

    static PF_Err Sample(const WipeContext&, PF_Fixed x, PF_Fixed y, const PF_SampPB& pb,
                         Pixel* out) {
        SampleFloatBilinear(pb.src, x, y, out);
        return PF_Err_NONE;
    }
    static void ScaleAlpha(Pixel* p, double factor) {
        p->alpha = static_cast<float>(factor * p->alpha);
    }
};

}  // namespace dravelin
