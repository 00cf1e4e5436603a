#include "tool/Pixels.h"

#include <algorithm>
#include <cmath>

namespace dravelin::tool {

uint32_t FullScale(Samples samples) {
    switch (samples) {
        case Samples::k8:
            return kFile8Max;
        case Samples::k16:
            return kFile16Max;
        case Samples::kFloat:
            return 0;
    }
    return 0;
}

uint32_t FullScale(minihost::Depth depth) {
    switch (depth) {
        case minihost::Depth::k8:
            return kFile8Max;
        case minihost::Depth::k16:
            return kHost16Max;
        case minihost::Depth::kFloat:
            return 0;
    }
    return 0;
}

const char* SamplesName(Samples samples) {
    switch (samples) {
        case Samples::k8:
            return "8-bit";
        case Samples::k16:
            return "16-bit";
        case Samples::kFloat:
            return "float";
    }
    return "?";
}

uint32_t Rescale(uint32_t v, uint32_t from_max, uint32_t to_max) {
    const uint64_t clamped = std::min(v, from_max);
    return static_cast<uint32_t>((2 * clamped * to_max + from_max) / (2 * uint64_t{from_max}));
}

float ConvertSample(float v, uint32_t from_max, uint32_t to_max) {
    if (from_max != 0 && to_max != 0) {
        return static_cast<float>(Rescale(static_cast<uint32_t>(v), from_max, to_max));
    }
    if (to_max != 0) {
        const float x = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        return std::nearbyint(x * static_cast<float>(to_max));
    }
    if (from_max != 0) {
        return v / static_cast<float>(from_max);
    }
    return v;
}

Picture Convert(const Picture& picture, Samples samples) {
    Picture out(picture.width, picture.height, samples);
    const uint32_t from = FullScale(picture.samples);
    const uint32_t to = FullScale(samples);
    std::transform(picture.rgba.begin(), picture.rgba.end(), out.rgba.begin(),
                   [&](float v) { return ConvertSample(v, from, to); });
    return out;
}

namespace {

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

template <typename Pixel>
void ReadWorld(const minihost::World& world, Picture& picture, uint32_t from, uint32_t to) {
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const Pixel& p = world.at<Pixel>(x, y);
            float* d = picture.pixel(x, y);
            d[0] = ConvertSample(static_cast<float>(p.red), from, to);
            d[1] = ConvertSample(static_cast<float>(p.green), from, to);
            d[2] = ConvertSample(static_cast<float>(p.blue), from, to);
            d[3] = ConvertSample(static_cast<float>(p.alpha), from, to);
        }
    }
}

}  // namespace

minihost::World ToWorld(const Picture& picture, minihost::Depth depth) {
    minihost::World world(picture.width, picture.height, depth);
    const uint32_t from = FullScale(picture.samples);
    const uint32_t to = FullScale(depth);
    switch (depth) {
        case minihost::Depth::k8:
            FillWorld<PF_Pixel, uint8_t>(picture, world, from, to);
            break;
        case minihost::Depth::k16:
            FillWorld<PF_Pixel16, uint16_t>(picture, world, from, to);
            break;
        case minihost::Depth::kFloat:
            FillWorld<PF_PixelFloat, float>(picture, world, from, to);
            break;
    }
    return world;
}

Picture FromWorld(const minihost::World& world, Samples samples) {
    Picture picture(world.width(), world.height(), samples);
    const uint32_t from = FullScale(world.depth());
    const uint32_t to = FullScale(samples);
    switch (world.depth()) {
        case minihost::Depth::k8:
            ReadWorld<PF_Pixel>(world, picture, from, to);
            break;
        case minihost::Depth::k16:
            ReadWorld<PF_Pixel16>(world, picture, from, to);
            break;
        case minihost::Depth::kFloat:
            ReadWorld<PF_PixelFloat>(world, picture, from, to);
            break;
    }
    return picture;
}

}  // namespace dravelin::tool
