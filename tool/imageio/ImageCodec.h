// The OpenImageIO calls of the tool, in a module of their own
// (dravelin_images.so) that the tool loads the first time it touches an image
// file. Linked into the tool, OpenImageIO and the couple of hundred
// libraries it brings would make every run wait for the loader to bind them
// first, a video rendered from the testcard too.
//
// The module and the tool are built together by one compiler against one C++
// runtime, so the table passes C++ types. No exception crosses it: a call
// that fails returns false (or null) with OpenImageIO's message in *error,
// and the tool words the line the user sees.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tool/image/Picture.h"

namespace dravelin::tool {

struct ImageHeader {
    int width = 0;
    int height = 0;
    int depth = 1;  // more than 1: a volume
    int channels = 0;
    int alpha_channel = -1;                 // -1: none named by the file
    FileDepth samples = FileDepth::kFloat;  // 8 and 16 bits as they are, the rest float
    int orientation = 1;                    // EXIF's 1..8: how to turn it upright
    bool movie = false;                     // frames of a video, not one picture
};

// An image file open for reading.
class ImageReader {
public:
    virtual ~ImageReader() = default;
    virtual const ImageHeader& header() const = 0;
    // The whole image as header().samples, header().channels per pixel.
    virtual bool Read(void* data, std::string* error) = 0;
};

struct ImageWrite {
    std::string format_path;  // its extension names the format
    std::string target;       // the file written, unless memory is set
    std::vector<unsigned char>* memory = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;  // 3, or 4 with straight alpha last
    FileDepth samples = FileDepth::k8;
    const void* data = nullptr;  // rows top to bottom, packed
    int png_compression = -1;    // 0..9 also turns off row filters; -1: defaults
};

struct ImageCodec {
    // Straight alpha as the file holds it: nothing is premultiplied on read.
    std::unique_ptr<ImageReader> (*open)(const std::string& path, std::string* error);
    // Whether the path's extension names a format that can be written, and
    // whether that format holds alpha.
    bool (*can_write)(const std::string& path, bool* alpha);
    bool (*write)(const ImageWrite& image, std::string* error);
    // Four premultiplied float channels from one size to another, filtered.
    bool (*resize)(const float* in, int width, int height, float* out, int out_width,
                   int out_height, std::string* error);
};

// The module's one export.
extern "C" const ImageCodec* DravelinImageCodec();
using ImageCodecEntry = const ImageCodec* (*)();
inline constexpr const char kImageModuleFile[] = "dravelin_images.so";
inline constexpr const char kImageCodecSymbol[] = "DravelinImageCodec";

// The tool's side: the module, loaded on first use, found as the effect
// library is (beside the program, else in its installed folder). A Failure
// when it cannot be loaded.
const ImageCodec& ImageModule();
// Programs that are not the tool (tests, benchmarks) say where the module
// is, before its first use.
void UseImageModule(const std::string& path);

// Loads the module on a thread of its own while the caller renders, for a
// job that writes an image only at its end: loading takes longer than
// rendering most frames. ImageModule() waits for it; a failure is left for
// ImageModule() to report. The destructor waits for the thread. Make it after the
// effect library is loaded, which would otherwise wait behind it.
class ImageModuleLoading {
public:
    ImageModuleLoading();
    ~ImageModuleLoading();
    ImageModuleLoading(const ImageModuleLoading&) = delete;
    ImageModuleLoading& operator=(const ImageModuleLoading&) = delete;

private:
    std::thread thread_;
};

}  // namespace dravelin::tool
