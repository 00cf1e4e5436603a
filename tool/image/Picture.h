// Pictures as files hold them, and their conversion to and from the host's
// worlds. A file's samples are straight RGBA at the file's own full scale;
// the host keeps alpha first, at its own (pixel/Scales.h).
#pragma once

#include <cstdint>
#include <vector>

#include "minihost/ThreadPool.h"
#include "minihost/World.h"
#include "pixel/Scales.h"

namespace dravelin::tool {

enum class Samples { k8, k16, kFloat };

// A file's sample kind, one row each in the order of Samples: the host depth
// that renders it (whose pixel type gives the sample type) and its scale.
struct SamplesRow {
    Samples samples;
    minihost::Depth depth;
    uint32_t full_scale;
    const char* name;  // "8-bit", "16-bit", "float"
};
inline constexpr SamplesRow kSamplesRows[] = {
    {Samples::k8, minihost::Depth::k8, pixel::kFull8, "8-bit"},
    {Samples::k16, minihost::Depth::k16, pixel::kFileFull16, "16-bit"},
    {Samples::kFloat, minihost::Depth::kFloat, 0, "float"},
};
constexpr const SamplesRow& RowOf(Samples samples) {
    return kSamplesRows[static_cast<size_t>(samples)];
}
static_assert(RowOf(Samples::k8).samples == Samples::k8 &&
              RowOf(Samples::k16).samples == Samples::k16 &&
              RowOf(Samples::kFloat).samples == Samples::kFloat);

inline uint32_t FullScale(Samples samples) { return RowOf(samples).full_scale; }
inline uint32_t FullScale(minihost::Depth depth) { return minihost::RowOf(depth).full_scale; }
inline const char* SamplesName(Samples samples) { return RowOf(samples).name; }
inline minihost::Depth DepthOf(Samples samples) { return RowOf(samples).depth; }
inline Samples SamplesOf(minihost::Depth depth) {
    for (const SamplesRow& row : kSamplesRows) {
        if (row.depth == depth) return row.samples;
    }
    return Samples::k8;
}
// Calls f.template operator()<T>() with the C++ type of one sample.
template <typename F>
decltype(auto) WithSampleType(Samples samples, F&& f) {
    return minihost::WithPixel(DepthOf(samples), [&]<typename Pixel>() -> decltype(auto) {
        return f.template operator()<decltype(Pixel::alpha)>();
    });
}

// n samples in place between two scales, as pixel::ConvertSample converts each;
// those at an integer scale must be whole numbers within it.
void ConvertSamples(float* v, size_t n, uint32_t from_max, uint32_t to_max);

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    Samples samples = Samples::k8;
    std::vector<float> rgba;  // straight alpha, in the samples' own scale

    Picture() = default;
    Picture(int32_t w, int32_t h, Samples s)
        : width(w), height(h), samples(s), rgba(static_cast<size_t>(w) * h * 4, 0.0f) {}
    float* pixel(int32_t x, int32_t y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    const float* pixel(int32_t x, int32_t y) const {
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
};

// The same picture at another sample kind.
Picture Convert(const Picture& picture, Samples samples);
minihost::World ToWorld(const Picture& picture, minihost::Depth depth, minihost::ThreadPool& pool);
Picture FromWorld(const minihost::World& world, Samples samples);
// Row y of a world as straight RGBA floats at the samples' scale.
void ReadWorldRow(const minihost::World& world, int32_t y, Samples samples, float* rgba);

}  // namespace dravelin::tool
