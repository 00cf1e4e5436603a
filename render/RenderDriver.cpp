/*
 * Runs one frame at the output's pixel depth. RenderFrame turns the format found by
 * DetectPixelFormat into a depth type; RenderAtDepth then lets PrepareWipe plan the frame and
 * either has the host copy or clear the extent, or hands a kernel to IterateWith. Planning comes
 * before the first write, so an exception from it leaves the output as the host supplied it.
 */
#include "render/RenderDriver.h"

#include "render/DepthTraits.h"
#include "render/Kernels.h"
#include "render/WipeGeometry.h"

namespace dravelin {

namespace {

// Declared but not defined, so a depth without its own kernel pair fails to compile.
template <typename D>
struct KernelsFor;
template <>
struct KernelsFor<Depth8> {
    static constexpr Depth8::PixelFunc kForward = ForwardKernel8;
    static constexpr Depth8::PixelFunc kReverse = ReverseKernel8;
};
template <>
struct KernelsFor<Depth16> {
    static constexpr Depth16::PixelFunc kForward = ForwardKernel16;
    static constexpr Depth16::PixelFunc kReverse = ReverseKernel16;
};
template <>
struct KernelsFor<DepthFloat> {
    static constexpr DepthFloat::PixelFunc kForward = ForwardKernelFloat;
    static constexpr DepthFloat::PixelFunc kReverse = ReverseKernelFloat;
};

template <typename D>
PF_Err IterateWith(RenderContext& ctx, typename D::PixelFunc kernel, WipeContext& wipe) {
    // Looked up only on the iterate path, so a host without this suite can still copy and clear.
    const auto* suite =
        ctx.suites.Get<typename D::IterateSuite>(D::kIterateSuite, PF_ITERATE_SUITE_VERSION);
    const PF_LRect& area = ctx.output->extent_hint;
    // Unsigned arithmetic: a host's extreme rectangle must not overflow here.
    const auto rows =
        static_cast<int32_t>(static_cast<uint32_t>(area.bottom) - static_cast<uint32_t>(area.top));
    // The row count is only the end of the progress range; area is what limits the pixels.
    return suite->iterate(ctx.in_data, 0, rows, ctx.input, &area, &wipe, kernel, ctx.output);
}

template <typename D>
PF_Err RenderAtDepth(RenderContext& ctx) {
    WipePlan plan = PrepareWipe(ctx);
    const PF_InData* in = ctx.in_data;
    switch (plan.outcome) {
        case WipeOutcome::Copy:
            return in->utils->copy(in->effect_ref, ctx.input, ctx.output, &ctx.output->extent_hint,
                                   &ctx.output->extent_hint);
        case WipeOutcome::Clear:
            // A null colour asks the host for transparent black.
            return in->utils->fill(in->effect_ref, nullptr, &ctx.output->extent_hint, ctx.output);
        case WipeOutcome::Iterate:
            break;
    }
    const auto kernel = plan.direction == WipeDirection::Forward ? KernelsFor<D>::kForward
                                                                 : KernelsFor<D>::kReverse;
    // The kernels receive the address of plan.wipe, so plan has to live until iterate returns.
    return IterateWith<D>(ctx, kernel, plan.wipe);
}

}  // namespace

PF_PixelFormat DetectPixelFormat(RenderContext& ctx) {
    PF_PixelFormat format = PF_PixelFormat_badf;
    if (ctx.output == nullptr) {
        return format;
    }
    if (const auto* world =
            ctx.suites.Find<PF_WorldSuite2>(PF_WORLD_SUITE_NAME, PF_WORLD_SUITE_VERSION)) {
        // If the call fails without writing, format keeps badf, which RenderFrame answers with
        // 516.
        world->PF_GetPixelFormat(ctx.output, &format);
        return format;
    }
    return (ctx.output->world_flags & PF_WorldFlag_DEEP) ? PF_PixelFormat_ae16
                                                         : PF_PixelFormat_argb;
}

// The one place where the runtime depth becomes a template argument.
PF_Err RenderFrame(RenderContext& ctx) {
    switch (DetectPixelFormat(ctx)) {
        case PF_PixelFormat_argb:
            return RenderAtDepth<Depth8>(ctx);
        case PF_PixelFormat_ae16:
            return RenderAtDepth<Depth16>(ctx);
        case PF_PixelFormat_ae32:
            return RenderAtDepth<DepthFloat>(ctx);
        default:
            return PF_Err_BAD_CALLBACK_PARAM;
    }
}

}  // namespace dravelin
