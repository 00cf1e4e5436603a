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

// The depth of a picture's samples as files hold them. It pairs one to one
// with the host's minihost::Depth, which renders it, but a file's 16 bits run
// to 65535 and the host's to 32768.
enum class FileDepth { k8, k16, kFloat };

// One row each, in the order of FileDepth: the host depth that renders it
// (whose pixel type gives the sample type) and the file's full scale.
struct FileDepthRow {
    FileDepth samples;
    minihost::Depth depth;
    uint32_t full_scale;
    const char* name;  // "8-bit", "16-bit", "float"
};
inline constexpr FileDepthRow kFileDepthRows[] = {
    {FileDepth::k8, minihost::Depth::k8, pixel::kFull8, "8-bit"},
    {FileDepth::k16, minihost::Depth::k16, pixel::kFileFull16, "16-bit"},
    {FileDepth::kFloat, minihost::Depth::kFloat, 0, "float"},
};
constexpr const FileDepthRow& RowOf(FileDepth samples) {
    return kFileDepthRows[static_cast<size_t>(samples)];
}
static_assert(RowOf(FileDepth::k8).samples == FileDepth::k8 &&
              RowOf(FileDepth::k16).samples == FileDepth::k16 &&
              RowOf(FileDepth::kFloat).samples == FileDepth::kFloat);

inline uint32_t FullScale(FileDepth samples) { return RowOf(samples).full_scale; }
inline uint32_t FullScale(minihost::Depth depth) { return minihost::RowOf(depth).full_scale; }
inline const char* FileDepthName(FileDepth samples) { return RowOf(samples).name; }
inline minihost::Depth DepthOf(FileDepth samples) { return RowOf(samples).depth; }
inline FileDepth FileDepthOf(minihost::Depth depth) {
    for (const FileDepthRow& row : kFileDepthRows) {
        if (row.depth == depth) return row.samples;
    }
    return FileDepth::k8;
}
// Calls f.template operator()<T>() with the C++ type of one sample.
template <typename F>
decltype(auto) WithSampleType(FileDepth samples, F&& f) {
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
    FileDepth samples = FileDepth::k8;
    std::vector<float> rgba;  // straight alpha, in the samples' own scale

    Picture() = default;
    Picture(int32_t w, int32_t h, FileDepth s)
        : width(w), height(h), samples(s), rgba(static_cast<size_t>(w) * h * 4, 0.0f) {}
    float* pixel(int32_t x, int32_t y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    const float* pixel(int32_t x, int32_t y) const {
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
};

// The same picture at another file depth.
Picture Convert(const Picture& picture, FileDepth samples);
minihost::World ToWorld(const Picture& picture, minihost::Depth depth, minihost::ThreadPool& pool);
Picture FromWorld(const minihost::World& world, FileDepth samples);
// Row y of a world as straight RGBA floats at the samples' scale.
void ReadWorldRow(const minihost::World& world, int32_t y, FileDepth samples, float* rgba);

}  // namespace dravelin::tool
