#include "frei0r/Wiper.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "entry/MainEntry.h"
#include "minihost/EffectParams.h"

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

int32_t Dimension(uint32_t n) {
    // Centre positions are 16.16 layer pixels, so a side must fit in 15 bits.
    if (n > 32767) {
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

void Wiper::Wipe(const Settings& settings, const uint8_t* in, uint8_t* out) {
    const int32_t w = input_.width();
    const int32_t h = input_.height();
    const size_t row_bytes = static_cast<size_t>(w) * 4;

    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = in + static_cast<size_t>(y) * row_bytes;
        auto* dst = reinterpret_cast<PF_Pixel*>(input_.row(y));
        for (int32_t x = 0; x < w; ++x, src += 4) {
            dst[x] = PF_Pixel{src[3], src[0], src[1], src[2]};
        }
    }

    minihost::SetEffectParams(instance_.params, settings.completion, settings.center_x * w,
                              settings.center_y * h, settings.reverse);

    // The kernels set only the alpha of pixels they make transparent, so the
    // output starts cleared, as a fresh world does; otherwise the colour of
    // those pixels would come from an earlier frame.
    output_.FillBytes(0);
    // Time stays at 0: the completion is the parameter's, whatever frame the
    // host is on.
    const minihost::RenderSettings render;
    if (host_->Render(instance_, render, input_, output_) != PF_Err_NONE) {
        std::memset(out, 0, row_bytes * static_cast<size_t>(h));
        return;
    }

    for (int32_t y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const PF_Pixel*>(output_.row(y));
        uint8_t* dst = out + static_cast<size_t>(y) * row_bytes;
        for (int32_t x = 0; x < w; ++x, dst += 4) {
            dst[0] = src[x].red;
            dst[1] = src[x].green;
            dst[2] = src[x].blue;
            dst[3] = src[x].alpha;
        }
    }
}

}  // namespace dravelin::frei0r
