// The three iterate suites: every pixel of the area exactly once, in
// destination coordinates, rows handed to the pool's threads on demand (ring
// rows cost far more than others). The first error stops the work.
#include <algorithm>
#include <atomic>

#include "minihost/CallFrame.h"
#include "minihost/WorldAccess.h"

namespace minihost {

namespace {

template <typename Pixel>
struct IterateJob {
    using Func = PF_Err (*)(void*, int32_t, int32_t, Pixel*, Pixel*);
    const PF_EffectWorld* src;  // null when unusable: every input transparent
    PF_EffectWorld* dst;
    Span area;
    void* refcon;
    Func fn;
    CallStats* stats;
    std::atomic<PF_Err> error{PF_Err_NONE};

    static bool Row(void* ctx, int32_t index) {
        auto& job = *static_cast<IterateJob*>(ctx);
        const int64_t y = job.area.top + index;
        Pixel* out = PixelAt<Pixel>(job.dst, 0, y);
        const bool src_row = job.src != nullptr && y < job.src->height;
        // Pixels up to src_right have an input pixel; the rest get a
        // transparent one, fresh for every call.
        const int64_t src_right =
            src_row ? std::max(job.area.left, std::min<int64_t>(job.area.right, job.src->width))
                    : job.area.left;
        Pixel* in = src_row ? PixelAt<Pixel>(job.src, 0, y) : nullptr;
        const Func fn = job.fn;
        void* const refcon = job.refcon;
        const auto row = static_cast<int32_t>(y);
        int64_t x = job.area.left;
        for (; x < src_right; ++x) {
            if (const PF_Err err = fn(refcon, static_cast<int32_t>(x), row, in + x, out + x)) {
                return job.Fail(err);
            }
        }
        for (; x < job.area.right; ++x) {
            Pixel transparent{};
            if (const PF_Err err =
                    fn(refcon, static_cast<int32_t>(x), row, &transparent, out + x)) {
                return job.Fail(err);
            }
        }
        if (job.stats != nullptr) {
            job.stats->progress.fetch_add(1, std::memory_order_relaxed);
        }
        return true;
    }

    bool Fail(PF_Err err) {
        PF_Err none = PF_Err_NONE;
        error.compare_exchange_strong(none, err);
        return false;
    }
};

template <typename Pixel>
PF_Err Iterate(PF_InData* in_data, int32_t progress_base, int32_t progress_final,
               PF_EffectWorld* src, const PF_LRect* area, void* refcon,
               typename IterateJob<Pixel>::Func fn, PF_EffectWorld* dst) {
    // The call's frame is found through in_data.
    if (in_data == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    CallFrame* f = CallFrame::From(in_data->effect_ref);
    if (f->stats != nullptr) {
        f->stats->progress.store(progress_base);
        f->stats->progress_final = progress_final;
    }
    if (const PF_Err err = f->Enter(&CallStats::iterates, &FaultPlan::iterate_error, fn, dst)) {
        return err;
    }
    constexpr Depth depth = kDepthOf<Pixel>;
    if (DepthOfWorld(dst) != depth || !UsableWorld(dst, depth)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    IterateJob<Pixel> job;
    job.src = (src != nullptr && DepthOfWorld(src) == depth && UsableWorld(src, depth) &&
               src->width > 0 && src->height > 0)
                  ? src
                  : nullptr;
    job.dst = dst;
    job.area = ClipToWorld(area, dst);
    job.refcon = refcon;
    job.fn = fn;
    job.stats = f->stats;
    if (job.area.empty()) {
        return PF_Err_NONE;
    }
    // The area is clipped to the destination, so it never starts below 0; the
    // source is read only where it has pixels (Row).
    f->host->pool().Run(static_cast<int32_t>(job.area.bottom - job.area.top),
                        &IterateJob<Pixel>::Row, &job);
    return job.error.load();
}

}  // namespace

const PF_Iterate8Suite1 kIterate8Suite = {Iterate<PF_Pixel>};
const PF_Iterate16Suite1 kIterate16Suite = {Iterate<PF_Pixel16>};
const PF_IterateFloatSuite1 kIterateFloatSuite = {Iterate<PF_PixelFloat>};

}  // namespace minihost
