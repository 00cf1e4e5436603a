// The area_sample and area_sample16 callbacks: the sampler behind the
// effect's calls, with the source world checked once per command (or once
// for all the renders of the caller's InputTables).
#include <optional>

#include "minihost/CallFrame.h"
#include "minihost/sampler/AreaSampler.h"

namespace minihost {

namespace {

// A source world not seen before in this command: checked, and recorded.
// Out of line, so that the calls that find their source stay lean.
template <typename Pixel>
__attribute__((noinline)) PF_Err SampleNewSource(CallFrame* f, PF_Fixed x, PF_Fixed y,
                                                 const PF_SampPB* params, Pixel* dst, Depth depth) {
    std::optional<Source> spare;
    const Source* src = f->area_cache.Add(params->src, depth, &spare);
    if (src == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    AreaSample(*src, x, y, params->x_radius, params->y_radius, dst);
    return PF_Err_NONE;
}

template <typename Pixel>
PF_Err HostSample(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                  Pixel* dst, Depth depth) {
    CallFrame* f = CallFrame::From(effect_ref);
    if (const PF_Err err = f->Enter(&testing::CallStats::samples, &testing::FaultPlan::sample_error,
                                    params, dst)) {
        return err;
    }
    if (params->src == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const Source* src = f->input_tables;
    if (src == nullptr || !src->Matches(params->src)) {
        src = f->area_cache.Find(params->src);
    }
    if (src == nullptr || src->depth() != depth) {
        return SampleNewSource(f, x, y, params, dst, depth);
    }
    AreaSample(*src, x, y, params->x_radius, params->y_radius, dst);
    return PF_Err_NONE;
}

}  // namespace

PF_Err HostAreaSample(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                      PF_Pixel* dst) {
    return HostSample(effect_ref, x, y, params, dst, Depth::k8);
}

PF_Err HostAreaSample16(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                        PF_Pixel16* dst) {
    return HostSample(effect_ref, x, y, params, dst, Depth::k16);
}

}  // namespace minihost
