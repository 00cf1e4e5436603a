// dravelin_images.so: the ImageCodec table over OpenImageIO.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <optional>

#include "tool/imageio/ImageCodec.h"

namespace dravelin::tool {

namespace {

// Hands WithSampleType a generic lambda that it calls with the C++ type behind `samples`. Open
// files and written ones both go through here, so a FileDepth means the same memory layout in each
// direction.
OIIO::TypeDesc TypeOf(FileDepth samples) {
    return WithSampleType(
        samples, []<typename T>() { return OIIO::TypeDesc(OIIO::BaseTypeFromC<T>::value); });
}

class OiioReader final : public ImageReader {
public:
    // `in` must not be null. Once it is moved from it is empty, so the spec is read through in_.
    explicit OiioReader(std::unique_ptr<OIIO::ImageInput> in) : in_(std::move(in)) {
        const OIIO::ImageSpec& spec = in_->spec();
        header_.width = spec.width;
        header_.height = spec.height;
        header_.depth = spec.depth;
        header_.channels = spec.nchannels;
        header_.alpha_channel = spec.alpha_channel;
        // Stays kFloat when no row of kFileDepthRows matches the file's format; read_image then
        // converts to float.
        header_.samples = FileDepth::kFloat;
        // A file without the tag counts as 1, the upright orientation.
        header_.orientation = spec.get_int_attribute("Orientation", 1);
        header_.movie = spec.get_int_attribute("oiio:Movie", 0) != 0;
        for (const FileDepthRow& row : kFileDepthRows) {
            if (spec.format == TypeOf(row.samples)) header_.samples = row.samples;
        }
    }
    const ImageHeader& header() const override { return header_; }
    // `data` must hold width x height x depth x channels samples of header_.samples, packed
    // without padding. The first two zeros pick the first subimage and its full-size level.
    bool Read(void* data, std::string* error) override {
        if (in_->read_image(0, 0, 0, header_.channels, TypeOf(header_.samples), data)) return true;
        *error = in_->geterror();
        return false;
    }

private:
    std::unique_ptr<OIIO::ImageInput> in_;
    ImageHeader header_;
};

std::unique_ptr<ImageReader> Open(const std::string& path, std::string* error) {
    try {
        OIIO::ImageSpec config;
        // Keeps colours as the file stores them; otherwise OpenImageIO multiplies unassociated
        // colour by alpha while reading.
        config.attribute("oiio:UnassociatedAlpha", 1);
        auto in = OIIO::ImageInput::open(path, &config);
        // With no reader object to ask, the message comes from the library's global error.
        if (!in) {
            *error = OIIO::geterror();
            return nullptr;
        }
        return std::make_unique<OiioReader>(std::move(in));
    } catch (const std::exception& e) {
        *error = e.what();
        return nullptr;
    }
}

// Picks the writer by the path's extension and opens nothing. `alpha` is set only when the result
// is true.
bool CanWrite(const std::string& path, bool* alpha) {
    try {
        auto out = OIIO::ImageOutput::create(path);
        if (!out) {
            // Fetching the message clears it, so that it cannot turn up in a later, unrelated
            // failure.
            OIIO::geterror();
            return false;
        }
        *alpha = out->supports("alpha");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

constexpr int kPngNoFilter = 8;  // libpng's PNG_FILTER_NONE

// format_path picks the format and `target` is what gets opened, so the two may differ. A negative
// png_compression leaves the PNG settings alone.
bool Write(const ImageWrite& image, std::string* error) {
    try {
        auto out = OIIO::ImageOutput::create(image.format_path);
        if (!out) {
            *error = OIIO::geterror();
            return false;
        }
        OIIO::ImageSpec header(image.width, image.height, image.channels, TypeOf(image.samples));
        // Four channels are taken as RGBA with straight alpha; without the attribute the library
        // would treat the colours as already multiplied.
        if (image.channels == 4) {
            header.alpha_channel = 3;
            header.attribute("oiio:UnassociatedAlpha", 1);
        }
        if (image.png_compression >= 0) {
            header.attribute("png:compressionLevel", image.png_compression);
            // No row filters: choosing them costs more than the space they save.
            header.attribute("png:filter", kPngNoFilter);
        }
        // Declared out here because the writer uses the proxy until close(), beyond the block that
        // fills it.
        std::optional<OIIO::Filesystem::IOVecOutput> memory;
        if (image.memory != nullptr) {
            memory.emplace(*image.memory);
            if (!out->set_ioproxy(&*memory)) {
                *error = "the format cannot be written to memory";
                return false;
            }
        }
        if (!out->open(image.target, header)) {
            *error = out->geterror();
            return false;
        }
        bool ok = out->write_image(TypeOf(image.samples), image.data);
        // close() comes first in the expression so that it runs even after a failed write; its own
        // failure counts too.
        ok = out->close() && ok;
        if (!ok) *error = out->geterror();
        return ok;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}

bool Resize(const float* in, int width, int height, float* out, int out_width, int out_height,
            std::string* error) {
    try {
        // Wraps the caller's pixels without copying them. The cast only satisfies the constructor,
        // since `source` is const and just read.
        const OIIO::ImageBuf source(OIIO::ImageSpec(width, height, 4, OIIO::TypeDesc::FLOAT),
                                    const_cast<float*>(in));
        OIIO::ImageBuf result(OIIO::ImageSpec(out_width, out_height, 4, OIIO::TypeDesc::FLOAT));
        if (!OIIO::ImageBufAlgo::resize(result, source)) {
            *error = result.geterror();
            return false;
        }
        result.get_pixels(OIIO::ROI(0, out_width, 0, out_height, 0, 1, 0, 4), OIIO::TypeDesc::FLOAT,
                          out);
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}

// Filled by position, so the order must follow ImageCodec's fields.
constexpr ImageCodec kCodec{Open, CanWrite, Write, Resize};

}  // namespace

}  // namespace dravelin::tool

// C linkage keeps the symbol's name plain for lookup at run time. The table is static, so the
// pointer holds while the library stays loaded.
extern "C" __attribute__((visibility("default"))) const dravelin::tool::ImageCodec*
DravelinImageCodec() {
    return &dravelin::tool::kCodec;
}
