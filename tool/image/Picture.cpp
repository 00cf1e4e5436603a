/*
 * Moves samples between a picture's straight RGBA floats and a world's pixels, and from one scale
 * to another. Convert and ReadWorldRow first copy the values and then rescale them in place with
 * ConvertSamples, while FillWorld rescales each sample as it stores it. A full scale of 0 marks
 * float samples throughout; any other holds whole numbers in floats.
 */
#include "tool/image/Picture.h"

#include <algorithm>
#include <cmath>

namespace dravelin::tool {

// Each case in a loop of its own, so that the scales are not tested per
// sample; the results are pixel::ConvertSample's.
void ConvertSamples(float* v, size_t n, uint32_t from_max, uint32_t to_max) {
    // Samples at an integer scale are whole numbers within it, as every
    // picture and world holds them, so the same scale leaves them alone.
    if (from_max == to_max) return;
    // Both scales are integer: a float holds whole numbers up to 65535 exactly, so the cast to an
    // integer loses nothing.
    if (from_max != 0 && to_max != 0) {
        for (size_t i = 0; i < n; ++i) {
            v[i] =
                static_cast<float>(pixel::Rescale(static_cast<uint32_t>(v[i]), from_max, to_max));
        }
        return;
    }
    // One side is float here, since equal scales and integer pairs have already returned.
    for (size_t i = 0; i < n; ++i) v[i] = pixel::ConvertSample(v[i], from_max, to_max);
}

Picture Convert(const Picture& picture, FileDepth samples) {
    Picture out(picture.width, picture.height, samples);
    const uint32_t from = FullScale(picture.samples);
    const uint32_t to = FullScale(samples);
    std::copy(picture.rgba.begin(), picture.rgba.end(), out.rgba.begin());
    ConvertSamples(out.rgba.data(), out.rgba.size(), from, to);
    return out;
}

namespace {

constexpr int32_t kRowsPerPiece = 16;

// Fields are set by name because the host's pixel starts with alpha, while a picture's ends with
// it. Pixel must be the type of the world's depth.
template <typename Pixel, typename Channel>
void FillWorld(const Picture& picture, minihost::World& world, uint32_t from, uint32_t to,
               int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const float* s = picture.pixel(x, y);
            Pixel& p = world.at<Pixel>(x, y);
            p.red = static_cast<Channel>(pixel::ConvertSample(s[0], from, to));
            p.green = static_cast<Channel>(pixel::ConvertSample(s[1], from, to));
            p.blue = static_cast<Channel>(pixel::ConvertSample(s[2], from, to));
            p.alpha = static_cast<Channel>(pixel::ConvertSample(s[3], from, to));
        }
    }
}

template <typename Pixel>
void ReadRow(const minihost::World& world, int32_t y, float* d) {
    const auto* p = reinterpret_cast<const Pixel*>(world.row(y));
    for (int32_t x = 0; x < world.width(); ++x, d += 4) {
        d[0] = static_cast<float>(p[x].red);
        d[1] = static_cast<float>(p[x].green);
        d[2] = static_cast<float>(p[x].blue);
        d[3] = static_cast<float>(p[x].alpha);
    }
}

}  // namespace

minihost::World ToWorld(const Picture& picture, minihost::Depth depth, minihost::ThreadPool& pool) {
    minihost::World world(picture.width, picture.height, depth);
    const uint32_t from = FullScale(picture.samples);
    const uint32_t to = FullScale(depth);
    // Turns the depth, known at run time, into a pixel type once, outside the loops. The pieces
    // write separate rows of the world.
    minihost::WithPixel(depth, [&]<typename Pixel>() {
        pool.ForEachPiece(picture.height, kRowsPerPiece, [&](int32_t y0, int32_t y1) {
            FillWorld<Pixel, decltype(Pixel::alpha)>(picture, world, from, to, y0, y1);
        });
    });
    return world;
}

// Reads the row in the world's own scale and then rescales it: a 16-bit world runs to 32768, so it
// is converted even for a 16-bit file. rgba must hold width * 4 floats.
void ReadWorldRow(const minihost::World& world, int32_t y, FileDepth samples, float* rgba) {
    minihost::WithPixel(world.depth(), [&]<typename Pixel>() { ReadRow<Pixel>(world, y, rgba); });
    ConvertSamples(rgba, static_cast<size_t>(world.width()) * 4, FullScale(world.depth()),
                   FullScale(samples));
}

Picture FromWorld(const minihost::World& world, FileDepth samples) {
    Picture picture(world.width(), world.height(), samples);
    for (int32_t y = 0; y < world.height(); ++y) {
        ReadWorldRow(world, y, samples, picture.pixel(0, y));
    }
    return picture;
}

}  // namespace dravelin::tool
