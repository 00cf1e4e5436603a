// The three iterate suites: every pixel of the area exactly once, in
// destination coordinates, in pieces handed to the pool's threads on demand
// (ring pixels cost far more than others). At high quality the pieces are
// blocks, whose samples share the sampler's table tiles; otherwise whole
// rows, which cost the least per pixel. Progress counts rows as they
// complete. The first error stops the work.
#include <algorithm>
#include <atomic>
#include <vector>

#include "minihost/CallFrame.h"
#include "minihost/WorldAccess.h"

namespace minihost {

namespace {

// The blocks of high quality: one table tile each.
constexpr int64_t kBlockCols = kTileCols;
constexpr int64_t kBlockRows = kTileRows;

template <typename Pixel>
struct IterateJob {
    using Func = PF_Err (*)(void*, int32_t, int32_t, Pixel*, Pixel*);
    const PF_EffectWorld* src;  // null when unusable: every input transparent
    PF_EffectWorld* dst;
    Span area;
    void* refcon;
    Func fn;
    testing::CallStats* stats;
    std::atomic<PF_Err> error{PF_Err_NONE};

    // Pieces of block_cols x block_rows pixels, `across` to a row of them.
    int64_t block_cols, block_rows, across;
    std::vector<std::atomic<int32_t>> finished;  // pieces done per row of them

    static bool Piece(void* ctx, int32_t index) {
        auto& job = *static_cast<IterateJob*>(ctx);
        const int64_t by = index / job.across, bx = index % job.across;
        const int64_t top = job.area.top + by * job.block_rows;
        const int64_t bottom = std::min(top + job.block_rows, job.area.bottom);
        const int64_t left = job.area.left + bx * job.block_cols;
        const int64_t right = std::min(left + job.block_cols, job.area.right);
        for (int64_t y = top; y < bottom; ++y) {
            if (!job.RunSpan(y, left, right)) {
                return false;
            }
        }
        if (job.stats != nullptr &&
            (job.across == 1 ||
             job.finished[by].fetch_add(1, std::memory_order_relaxed) + 1 == job.across)) {
            job.stats->progress.fetch_add(static_cast<int32_t>(bottom - top),
                                          std::memory_order_relaxed);
        }
        return true;
    }

    bool RunSpan(int64_t y, int64_t left, int64_t right) {
        Pixel* out = PixelAt<Pixel>(dst, 0, y);
        const bool src_row = src != nullptr && y < src->height;
        // Pixels up to src_right have an input pixel; the rest get a
        // transparent one, fresh for every call.
        const int64_t src_right =
            src_row ? std::max(left, std::min<int64_t>(right, src->width)) : left;
        Pixel* in = src_row ? PixelAt<Pixel>(src, 0, y) : nullptr;
        const Func f = fn;
        void* const ref = refcon;
        const auto row = static_cast<int32_t>(y);
        int64_t x = left;
        for (; x < src_right; ++x) {
            if (const PF_Err err = f(ref, static_cast<int32_t>(x), row, in + x, out + x)) {
                return Fail(err);
            }
        }
        for (; x < right; ++x) {
            Pixel transparent{};
            if (const PF_Err err = f(ref, static_cast<int32_t>(x), row, &transparent, out + x)) {
                return Fail(err);
            }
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
    testing::CallStats* const stats = f->probe != nullptr ? f->probe->stats() : nullptr;
    if (stats != nullptr) {
        stats->progress.store(progress_base);
        stats->progress_final = progress_final;
    }
    if (const PF_Err err =
            f->Enter(&testing::CallStats::iterates, &testing::FaultPlan::iterate_error, fn, dst)) {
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
    job.stats = stats;
    if (job.area.empty()) {
        return PF_Err_NONE;
    }
    const int64_t width = job.area.right - job.area.left;
    const int64_t height = job.area.bottom - job.area.top;
    const bool blocks = in_data->quality == PF_Quality_HI && width > kBlockCols;
    job.block_cols = blocks ? kBlockCols : width;
    job.block_rows = blocks ? kBlockRows : 1;
    job.across = (width + job.block_cols - 1) / job.block_cols;
    const int64_t down = (height + job.block_rows - 1) / job.block_rows;
    if (job.across > 1 && job.stats != nullptr) {
        job.finished = std::vector<std::atomic<int32_t>>(static_cast<size_t>(down));
    }
    // The area is clipped to the destination, so it never starts below 0; the
    // source is read only where it has pixels (RunSpan).
    f->host->pool().Run(static_cast<int32_t>(job.across * down), &IterateJob<Pixel>::Piece, &job);
    return job.error.load();
}

}  // namespace

const PF_Iterate8Suite1 kIterate8Suite = {Iterate<PF_Pixel>};
const PF_Iterate16Suite1 kIterate16Suite = {Iterate<PF_Pixel16>};
const PF_IterateFloatSuite1 kIterateFloatSuite = {Iterate<PF_PixelFloat>};

}  // namespace minihost
