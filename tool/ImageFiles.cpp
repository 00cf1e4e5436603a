/*
 * Moves pictures between image files and four-channel float storage through OpenImageIO. ReadImage
 * opens a file, picks the sample type that matches it and has ReadAs and Spread fill a Picture. In
 * the other direction Encode converts to the samples FileSamples allows for the format and has
 * Pack build the pixels, for a temporary file in WriteImage or for memory in EncodePng.
 * WithSampleType turns the runtime sample type into the template argument these helpers need.
 */
#include "tool/ImageFiles.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "tool/Failure.h"
#include "tool/OutputFile.h"

namespace dravelin::tool {

namespace {

namespace fs = std::filesystem;

constexpr int kPngNoFilter = 8;  // libpng's PNG_FILTER_NONE

// OpenImageIO's messages may span lines; the user gets one.
std::string OneLine(std::string text) {
    // Trailing line breaks and spaces go first, so that they do not end up as blanks at the end.
    // Text with nothing left becomes "unknown error", so a message never stops after its colon.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return text.empty() ? "unknown error" : text;
}

// Some decoders (libpng) print their own complaints on stderr besides
// reporting them to OpenImageIO; the user gets one line, from OpenImageIO.
// Reads happen before any other thread of the tool writes to stderr.
class QuietStderr {
public:
    // Points the process's stderr descriptor at /dev/null and keeps a duplicate to restore. If the
    // duplicate or /dev/null is not available, stderr is left alone, since otherwise it could not
    // be brought back.
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor twice.
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

OIIO::TypeDesc TypeOf(Samples samples) {
    return WithSampleType(
        samples, []<typename T>() { return OIIO::TypeDesc(OIIO::BaseTypeFromC<T>::value); });
}

// Reads the whole image as T, `channels` per pixel.
template <typename T>
std::vector<T> ReadAs(OIIO::ImageInput& in, int channels, const std::string& path) {
    const OIIO::ImageSpec& header = in.spec();
    // The cast comes first so that the product is computed in size_t and not in int.
    std::vector<T> data(static_cast<size_t>(header.width) * header.height * channels);
    if (!in.read_image(0, 0, 0, channels, OIIO::BaseTypeFromC<T>::value, data.data())) {
        throw Failure("cannot read " + path + ": " + OneLine(in.geterror()));
    }
    return data;
}

template <typename T>
void Spread(const std::vector<T>& data, int channels, int alpha, Picture& picture) {
    // Values keep the scale of the file's sample type, so an opaque alpha is that type's full
    // scale and not always 1.
    const float full =
        picture.samples == Samples::kFloat ? 1.0f : static_cast<float>(FullScale(picture.samples));
    const size_t n = static_cast<size_t>(picture.width) * picture.height;
    for (size_t i = 0; i < n; ++i) {
        const T* s = &data[i * channels];
        float* d = &picture.rgba[i * 4];
        // One or two channels are grey, with the first copied to all three colours. Channels
        // beyond the third are dropped unless one of them is the alpha.
        if (channels >= 3) {
            d[0] = static_cast<float>(s[0]);
            d[1] = static_cast<float>(s[1]);
            d[2] = static_cast<float>(s[2]);
        } else {
            d[0] = d[1] = d[2] = static_cast<float>(s[0]);
        }
        d[3] = alpha >= 0 ? static_cast<float>(s[alpha]) : full;
    }
}

template <typename T>
std::vector<T> Pack(const Picture& picture, int channels) {
    const size_t n = static_cast<size_t>(picture.width) * picture.height;
    std::vector<T> data(n * channels);
    const float full =
        picture.samples == Samples::kFloat ? 1.0f : static_cast<float>(FullScale(picture.samples));
    for (size_t i = 0; i < n; ++i) {
        const float* s = &picture.rgba[i * 4];
        T* d = &data[i * channels];
        if (channels == 4) {
            // Colour and alpha are stored as they are. For integer types the cast drops any
            // fraction, so values should already be whole.
            for (int c = 0; c < 4; ++c) d[c] = static_cast<T>(s[c]);
        } else {
            // No alpha in the file: the picture over black.
            const float a = s[3] / full;
            for (int c = 0; c < 3; ++c) {
                // With a full scale of 255, colour 201 at alpha 128 gives 100.89, which rounds to
                // 101; a bare cast would store 100.
                const float v = s[c] * a;
                d[c] = static_cast<T>(picture.samples == Samples::kFloat ? v : std::nearbyint(v));
            }
        }
    }
    return data;
}

template <typename T>
bool WritePacked(OIIO::ImageOutput& out, const Picture& picture, int channels) {
    const std::vector<T> data = Pack<T>(picture, channels);
    return out.write_image(OIIO::BaseTypeFromC<T>::value, data.data());
}

}  // namespace

Picture ReadImage(const std::string& path) {
    std::error_code ec;
    // These three checks give plain messages for the common cases before OpenImageIO is asked. The
    // error_code forms report trouble as false and do not throw.
    if (!fs::exists(path, ec)) {
        throw Failure("input " + path + " does not exist");
    }
    if (fs::is_directory(path, ec)) {
        throw Failure("input " + path + " is a folder, not an image");
    }
    if (!std::ifstream(path).good()) {
        throw Failure("cannot read " + path + ": permission denied");
    }
    // Keep the file's straight alpha as it is: no premultiplication on read.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    // Lives until the function returns, so it covers the decoding further down as well as the
    // opening.
    const QuietStderr quiet;
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        throw Failure("cannot read " + path + ": " + OneLine(OIIO::geterror()));
    }
    const OIIO::ImageSpec& header = in->spec();
    if (header.width <= 0 || header.height <= 0 || header.nchannels <= 0 || header.depth > 1) {
        throw Failure("cannot read " + path + ": not a flat 2-D image");
    }
    const int channels = header.nchannels;
    int alpha = header.alpha_channel;
    // When the file marks no alpha, the last of two or four channels is taken for it: grey with
    // alpha, or RGB with alpha. With one or three channels alpha stays -1 and Spread makes the
    // picture opaque.
    if (alpha < 0 && (channels == 2 || channels == 4)) {
        alpha = channels - 1;
    }
    if (alpha >= channels) {
        alpha = -1;
    }
    // 8 or 16 bits as they are; any other format is read as float.
    Samples samples = Samples::kFloat;
    // kFloat remains when no row matches, and OpenImageIO then converts to float while reading.
    for (const SamplesRow& row : kSamplesRows) {
        if (header.format == TypeOf(row.samples)) samples = row.samples;
    }
    Picture picture(header.width, header.height, samples);
    WithSampleType(samples, [&]<typename T>() {
        Spread(ReadAs<T>(*in, channels, path), channels, alpha, picture);
    });
    return picture;
}

void CheckImageFormat(const std::string& path) {
    CheckOutputFolder(path);
    const std::string ext = ExtensionOf(path);
    if (ext.empty()) {
        throw UsageError("output " + path + " has no extension to choose its format by");
    }
    if (!OIIO::ImageOutput::create(path)) {
        // Fetching the error clears it, so that it does not stay pending and turn up in a later
        // message.
        OIIO::geterror();
        throw UsageError("unknown output format " + ext + " for " + path);
    }
}

// Gives the sample type a file of this format will hold for a picture of the given type. A float
// picture becomes 16 bits in .png and 8 bits in .jpg, while an 8-bit one becomes float in .exr.
// Formats not named here keep the picture's own type.
Samples FileSamples(const std::string& path, Samples samples) {
    const std::string ext = ExtensionOf(path);
    if (ext == ".exr") {
        return Samples::kFloat;
    }
    if (ext == ".png") {
        return samples == Samples::k8 ? Samples::k8 : Samples::k16;
    }
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".gif" || ext == ".webp" ||
        ext == ".tga") {
        return Samples::k8;
    }
    return samples;
}

namespace {

// Encodes the picture in `path`'s format into the file `target`, or into
// memory through `proxy`; errors name `path`. A negative compression keeps
// the format's default.
void Encode(const std::string& path, const std::string& target, const Picture& source,
            OIIO::Filesystem::IOProxy* proxy, int png_compression) {
    const Samples samples = FileSamples(path, source.samples);
    // Converts only when the types differ. Otherwise picture stays empty and p refers to the
    // source, which saves a copy of all the pixels.
    const Picture picture = source.samples == samples ? Picture{} : Convert(source, samples);
    const Picture& p = source.samples == samples ? source : picture;

    auto out = OIIO::ImageOutput::create(path);
    // A format without alpha gets three channels, and Pack then lays the picture over black.
    const int channels = out->supports("alpha") ? 4 : 3;
    OIIO::ImageSpec header(p.width, p.height, channels, TypeOf(samples));
    if (channels == 4) {
        header.alpha_channel = 3;
        // Tells the writer that the colours are straight, matching how ReadImage asks for them.
        header.attribute("oiio:UnassociatedAlpha", 1);
    }
    if (png_compression >= 0) {
        header.attribute("png:compressionLevel", png_compression);
        // No row filters: choosing them costs more than the space they save.
        header.attribute("png:filter", kPngNoFilter);
    }
    // The proxy must be in place before open, which would otherwise create a file named target.
    if (proxy != nullptr && !out->set_ioproxy(proxy)) {
        throw Failure("cannot encode " + path + " in memory");
    }
    if (!out->open(target, header)) {
        throw Failure("cannot write " + path + ": " + OneLine(out->geterror()));
    }
    bool ok =
        WithSampleType(samples, [&]<typename T>() { return WritePacked<T>(*out, p, channels); });
    // close comes first in the expression so that it runs even after a failed write. It can fail
    // itself when the last data is written out, so both results count.
    ok = out->close() && ok;
    if (!ok) {
        throw Failure("cannot write " + path + ": " + OneLine(out->geterror()));
    }
}

}  // namespace

void WriteImage(const std::string& path, const Picture& picture) {
    CheckImageFormat(path);
    OutputFile file(path);
    // The format comes from path while the bytes go to the temporary file. A failed encode throws
    // before Commit is reached.
    Encode(path, file.temp_path(), picture, nullptr, -1);
    file.Commit();
}

std::string EncodePng(const Picture& picture, int compression) {
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput memory(bytes);
    // The name picks the PNG format and appears in errors, but the bytes go to memory. By
    // FileSamples, an 8-bit picture stays 8-bit and others become 16-bit.
    Encode("frame.png", "frame.png", picture, &memory, compression);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace dravelin::tool
