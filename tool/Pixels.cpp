/*
 * Moves pixels between the tool's float RGBA pictures and the host's worlds, passing each sample
 * through ConvertSample with the full scales of both sides. ToWorld and ReadWorldRow turn the
 * run-time depth into a pixel type with WithPixel, then run a loop compiled for that type.
 * FromWorld is built on ReadWorldRow, which also serves a caller that wants one row without a
 * whole Picture.
 */
#include "tool/Pixels.h"

#include <algorithm>
#include <cmath>

namespace dravelin::tool {

void ConvertSamples(float* v, size_t n, uint32_t from_max, uint32_t to_max) {
    for (size_t i = 0; i < n; ++i) v[i] = ConvertSample(v[i], from_max, to_max);
}

Picture Convert(const Picture& picture, Samples samples) {
    Picture out(picture.width, picture.height, samples);
    const uint32_t from = FullScale(picture.samples);
    const uint32_t to = FullScale(samples);
    // Both pictures have the same width and height, so the copy fits exactly; the samples are then
    // rescaled in place.
    std::copy(picture.rgba.begin(), picture.rgba.end(), out.rgba.begin());
    ConvertSamples(out.rgba.data(), out.rgba.size(), from, to);
    return out;
}

namespace {

// Channels are assigned by name, so the order of the fields inside Pixel does not matter. The cast
// to Channel does no clamping of its own.
template <typename Pixel, typename Channel>
void FillWorld(const Picture& picture, minihost::World& world, uint32_t from, uint32_t to) {
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const float* s = picture.pixel(x, y);
            Pixel& p = world.at<Pixel>(x, y);
            p.red = static_cast<Channel>(ConvertSample(s[0], from, to));
            p.green = static_cast<Channel>(ConvertSample(s[1], from, to));
            p.blue = static_cast<Channel>(ConvertSample(s[2], from, to));
            p.alpha = static_cast<Channel>(ConvertSample(s[3], from, to));
        }
    }
}

// Writes 4 * world.width() floats from d on, as red, green, blue, alpha; the caller provides the
// room.
template <typename Pixel>
void ReadRow(const minihost::World& world, int32_t y, uint32_t from, uint32_t to, float* d) {
    const auto* p = reinterpret_cast<const Pixel*>(world.row(y));
    for (int32_t x = 0; x < world.width(); ++x, d += 4) {
        d[0] = ConvertSample(static_cast<float>(p[x].red), from, to);
        d[1] = ConvertSample(static_cast<float>(p[x].green), from, to);
        d[2] = ConvertSample(static_cast<float>(p[x].blue), from, to);
        d[3] = ConvertSample(static_cast<float>(p[x].alpha), from, to);
    }
}

}  // namespace

minihost::World ToWorld(const Picture& picture, minihost::Depth depth) {
    minihost::World world(picture.width, picture.height, depth);
    const uint32_t from = FullScale(picture.samples);
    const uint32_t to = FullScale(depth);
    minihost::WithPixel(depth, [&]<typename Pixel>() {
        FillWorld<Pixel, decltype(Pixel::alpha)>(picture, world, from, to);
    });
    return world;
}

void ReadWorldRow(const minihost::World& world, int32_t y, Samples samples, float* rgba) {
    const uint32_t from = FullScale(world.depth());
    const uint32_t to = FullScale(samples);
    minihost::WithPixel(world.depth(),
                        [&]<typename Pixel>() { ReadRow<Pixel>(world, y, from, to, rgba); });
}

Picture FromWorld(const minihost::World& world, Samples samples) {
    Picture picture(world.width(), world.height(), samples);
    for (int32_t y = 0; y < world.height(); ++y) {
        // A row is written as one run from its first pixel, which relies on a Picture's row being
        // contiguous.
        ReadWorldRow(world, y, samples, picture.pixel(0, y));
    }
    return picture;
}

}  // namespace dravelin::tool
