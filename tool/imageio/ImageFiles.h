// Image files through OpenImageIO, read and written as straight alpha.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "tool/image/Picture.h"

namespace dravelin::tool {

// The picture at the file's own depth (8 and 16 bits stay integer,
// anything else becomes float). Grey is spread to RGB; without alpha the
// picture is opaque. Only regular files are read, and a picture whose
// header claims more than memory_limit allows (tool/base/MemoryLimit.h) is
// refused before any pixel is decoded.
Picture ReadImage(const std::string& path, uint64_t memory_limit);
// The width and height in the file's header; fails as ReadImage does.
std::pair<int32_t, int32_t> ImageSize(const std::string& path, uint64_t memory_limit);

// A picture for join to show as a still: its size upright, when OpenImageIO
// reads path as one picture; nullopt when it cannot or path is a movie.
struct StillHeader {
    int32_t width = 0;  // upright
    int32_t height = 0;
    int orientation = 1;  // EXIF's
};
std::optional<StillHeader> ProbeStill(const std::string& path);
// ReadImage, turned upright as the file's EXIF orientation says.
Picture ReadUpright(const std::string& path, uint64_t memory_limit);
// The picture turned by an EXIF orientation (1..8; others leave it as is).
Picture Upright(const Picture& picture, int orientation);

// Fails unless the output's folder exists and the name has an extension;
// needs no image module.
void CheckImagePath(const std::string& path);
// CheckImagePath, and fails unless OpenImageIO can write the format the
// extension names.
void CheckImageFormat(const std::string& path);
// The picture formats the tool knows by their extension, one row each: a
// clip of join with one of them is a still, and a file written in one gets
// the depth its row says.
enum class FormatDepth {
    kSame,   // the render's
    k8,      // 8 bits whatever the render
    k8Or16,  // 8 bits for an 8-bit render, else 16
    kFloat,
};
struct ImageFormatRow {
    const char* extension;  // lower case, with its dot
    FormatDepth depth;
};
inline constexpr ImageFormatRow kImageFormats[] = {
    {".png", FormatDepth::k8Or16}, {".jpg", FormatDepth::k8},     {".jpeg", FormatDepth::k8},
    {".tif", FormatDepth::kSame},  {".tiff", FormatDepth::kSame}, {".exr", FormatDepth::kFloat},
    {".bmp", FormatDepth::k8},     {".webp", FormatDepth::k8},    {".tga", FormatDepth::k8},
    {".gif", FormatDepth::k8},     {".dpx", FormatDepth::kSame},  {".hdr", FormatDepth::kSame},
    {".psd", FormatDepth::kSame},  {".ppm", FormatDepth::kSame},  {".pgm", FormatDepth::kSame},
    {".pnm", FormatDepth::kSame},  {".jp2", FormatDepth::kSame},  {".heic", FormatDepth::kSame},
    {".avif", FormatDepth::kSame},
};
// The row of path's extension (in any case), or null.
const ImageFormatRow* ImageFormatOf(const std::string& path);
// The depth a file of this format gets for a render of `samples`:
// the same where the format holds it, else the nearest it holds.
FileDepth FileDepthFor(const std::string& path, FileDepth samples);
// Writes under a temporary name and renames it into place.
void WriteImage(const std::string& path, const Picture& picture);
// The picture as the bytes of a PNG file with the samples WriteImage gives a
// .png; compression 0..9 trades size for speed.
std::string EncodePng(const Picture& picture, int compression);

}  // namespace dravelin::tool
