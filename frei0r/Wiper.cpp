#include "frei0r/Wiper.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "entry/MainEntry.h"
#include "frei0r/Composite.h"
#include "minihost/effect/EffectParams.h"
#include "pixel/Limits.h"

namespace dravelin::frei0r {

namespace {

// One host, and so one thread pool, for all instances alive in the process:
// hosts build an instance per thread, and a pool for each would multiply the
// threads. The pool takes jobs from several callers at once.
std::shared_ptr<minihost::Host> SharedHost() {
    static std::mutex mutex;
    static std::weak_ptr<minihost::Host> current;
    std::lock_guard lock(mutex);
    std::shared_ptr<minihost::Host> host = current.lock();
    if (!host) {
        host = std::make_shared<minihost::Host>(&MainEntry);
        current = host;
    }
    return host;
}

// RGBA and the host's ARGB are the same four bytes turned by one: as
// little-endian words, ARGB is RGBA rotated left by 8 bits, RGBA is ARGB
// rotated by 24. Words, not bytes, so that the loop runs in vector registers.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(PF_Pixel) == 4 && offsetof(PF_Pixel, alpha) == 0);
template <int kBits>
void Rotate(const unsigned char* src, unsigned char* dst, int32_t pixels) {
    for (int32_t x = 0; x < pixels; ++x, src += 4, dst += 4) {
        uint32_t v;
        std::memcpy(&v, src, 4);
        v = std::rotl(v, kBits);
        std::memcpy(dst, &v, 4);
    }
}

int32_t Dimension(uint32_t n) {
    if (n > static_cast<uint32_t>(pixel::kMaxLayerSide)) {
        throw std::length_error("frame too large");
    }
    return static_cast<int32_t>(n);
}

}  // namespace

Wiper::Wiper(uint32_t width, uint32_t height)
    : host_(SharedHost()),
      input_(Dimension(width), Dimension(height), minihost::Depth::k8),
      output_(Dimension(width), Dimension(height), minihost::Depth::k8) {
    if (host_->Setup(instance_) != PF_Err_NONE) {
        throw std::runtime_error("effect set-up failed");
    }
}

void Wiper::Wipe(const Settings& settings, const uint8_t* in, const uint8_t* under, uint8_t* out) {
    const int32_t w = input_.width();
    const int32_t h = input_.height();
    const size_t row_bytes = static_cast<size_t>(w) * 4;
    minihost::ThreadPool& pool = host_->pool();

    pool.ForEachPiece(h, pixel::kRowsPerPiece, [&](int32_t begin, int32_t end) {
        for (int32_t y = begin; y < end; ++y) {
            Rotate<8>(in + static_cast<size_t>(y) * row_bytes, input_.row(y), w);
        }
    });

    minihost::EffectSettings effect{.rows = settings.rows, .values = settings.values};
    for (auto& [id, value] : effect.values) {
        const SettingRow* row = FindSetting(settings.rows, id);
        if (row != nullptr && row->kind == SettingKind::kPoint) {
            value = {value.x * w, value.y * h};
        }
    }
    minihost::SetEffectSettings(instance_.params, effect);

    // Time stays at 0: the completion is the parameter's, whatever frame the
    // host is on.
    const minihost::RenderSettings render;
    if (host_->Render(instance_, render, input_, output_) != PF_Err_NONE) {
        output_.Reset();
        throw std::runtime_error("render failed");
    }

    // The output world is rendered into again next frame: each row is reset
    // once read (render/Kernels.h says why).
    pool.ForEachPiece(h, pixel::kRowsPerPiece, [&](int32_t begin, int32_t end) {
        thread_local std::vector<uint8_t> wiped;
        wiped.resize(under != nullptr ? row_bytes : 0);
        for (int32_t y = begin; y < end; ++y) {
            const size_t at = static_cast<size_t>(y) * row_bytes;
            unsigned char* src = output_.row(y);
            uint8_t* dst = under != nullptr ? wiped.data() : out + at;
            Rotate<24>(src, dst, w);
            output_.ResetRow(y);
            if (under != nullptr) Over(wiped.data(), under + at, out + at, static_cast<size_t>(w));
        }
    });
}

}  // namespace dravelin::frei0r
