/*
 * Builds the frames, settings and timing that the benchmarks measure with. A FrameSet paints its
 * inputs through Paint, which picks the pixel type from the world's depth and hands over to
 * PaintAs. SetWipe expects an instance whose parameters a Session has already set up. CopyFrame
 * runs on the pool it is given, so a copy can be timed on the same threads as a render.
 */
#include "bench/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "minihost/effect/EffectParams.h"
#include "tests/support/EffectPath.h"

namespace dravelin::bench {

namespace {

// Well beyond the last-level cache of the machines we measure on.
constexpr size_t kRotationBytes = size_t{256} << 20;
// Render benchmarks pair frame i with frame i + count / 2, so a set of one would put both on the
// same buffers; three gives an offset of 1.
constexpr size_t kMinFrames = 3;
constexpr size_t kMaxFrames = 16;

template <typename Pixel>
void PaintAs(minihost::World& w, int seed) {
    const int32_t width = w.width(), height = w.height();
    using C = decltype(Pixel::alpha);
    const uint32_t scale = minihost::RowOf(w.depth()).full_scale;
    const double full = scale != 0 ? scale : 1.0;
    // Wraps v at range and scales it to below full: with full 255, x = 480 of 1920 gives 63.75,
    // cut to 63 in an integer channel.
    auto level = [full](int64_t v, int64_t range) {
        return static_cast<C>(static_cast<double>(v % range) / range * full);
    };
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<Pixel*>(w.row(y));
        for (int32_t x = 0; x < width; ++x) {
            const bool line = ((x + seed) % 64 == 0) || ((y + seed) % 64 == 0);
            row[x] =
                Pixel{static_cast<C>(full), line ? static_cast<C>(full) : level(x, width),
                      line ? static_cast<C>(full) : level(y, height), level(x + y + 8 * seed, 512)};
        }
    }
}

}  // namespace

Session::Session(int threads) : host(test::EffectPath(), threads) {
    if (host.Setup(instance) != PF_Err_NONE) {
        throw std::runtime_error("the effect's parameter set-up failed");
    }
}

void SetWipe(minihost::Instance& inst, double completion, int32_t width, int32_t height,
             bool reverse) {
    minihost::SetEffectSettings(inst.params,
                                {.values = {{dravelin::kIdCompletion, {completion}},
                                            {dravelin::kIdCenter, {width / 2.0, height / 2.0}},
                                            {dravelin::kIdReverse, {reverse ? 1.0 : 0.0}}}});
}

void Paint(minihost::World& world, int seed) {
    minihost::WithPixel(world.depth(), [&]<typename Pixel>() { PaintAs<Pixel>(world, seed); });
}

FrameSet::FrameSet(int32_t w, int32_t h, minihost::Depth d) : width(w), height(h), depth(d) {
    const size_t frame = static_cast<size_t>(w) * h * minihost::PixelBytes(d);
    // A 1920x1080 frame of 4-byte pixels takes 8,294,400 bytes, so 32 would fit and the clamp
    // makes it 16; 3840x2160 at 16 bytes gives 2, raised to 3. An empty frame counts as one byte,
    // which avoids a division by zero.
    const size_t n =
        std::clamp(kRotationBytes / std::max<size_t>(frame, 1), kMinFrames, kMaxFrames);
    for (size_t i = 0; i < n; ++i) {
        inputs.emplace_back(w, h, d);
        Paint(inputs.back(), static_cast<int>(i));
        outputs.emplace_back(w, h, d);
        outputs.back().FillBytes(0);
    }
}

void CopyFrame(const minihost::World& src, minihost::World& dst, minihost::ThreadPool& pool) {
    struct Job {
        const minihost::World* src;
        minihost::World* dst;
        size_t bytes;
    } job{&src, &dst, static_cast<size_t>(src.width()) * minihost::PixelBytes(src.depth())};
    // The job lives on this stack frame, so Run must not return before the last row is copied.
    // Only pixel bytes are copied, not row padding; dst needs the depth of src and at least its
    // size.
    pool.Run(
        src.height(),
        [](void* ctx, int32_t y) {
            auto& j = *static_cast<Job*>(ctx);
            std::memcpy(j.dst->row(y), j.src->row(y), j.bytes);
            return true;
        },
        &job);
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace dravelin::bench
