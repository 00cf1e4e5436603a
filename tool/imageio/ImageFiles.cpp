/*
 * Reads and writes image files through the codec module, turning its packed samples into RGBA
 * pictures and back. A read silences stderr, opens the file under a time limit and checks its
 * header before any pixel buffer is made. A write settles the depth the format takes, packs the
 * samples with or without alpha, and commits the output file only after the codec has succeeded.
 * The codec reports failure by a flag and a message, which become one-line exceptions here, except
 * in ProbeStill, which returns nothing instead.
 */
#include "tool/imageio/ImageFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "pixel/Over.h"
#include "pixel/Scales.h"
#include "tool/base/Failure.h"
#include "tool/base/InputFile.h"
#include "tool/base/MemoryLimit.h"
#include "tool/base/OutputFile.h"
#include "tool/imageio/ImageCodec.h"

namespace dravelin::tool {

namespace {

// OpenImageIO's messages may span lines; the user gets one.
std::string OneLine(std::string text) {
    // Trailing breaks go first, or they would end up as trailing spaces. A message made of nothing
    // else becomes the fallback text.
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
    // Redirects descriptor 2 for the whole process, keeping a duplicate of the real one. Without
    // that duplicate there would be no way back, so stderr is then left as it is. The extra
    // /dev/null descriptor can be closed at once, since descriptor 2 keeps the file open.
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
    // A copy would restore and close the same saved descriptor a second time.
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

    // Lent out, not handed over: it is closed with this object, and is negative if the duplicate
    // could not be made.
    int saved() const { return saved_; }

private:
    int saved_;
};

// A format probe that never returns must not hang the job: past the deadline
// it is abandoned with one line on the real stderr.
class ProbeDeadline {
public:
    // The thread starts with the object and waits for the destructor or the deadline, whichever
    // comes first. It holds its own copies of the path and of the descriptor's number, so quiet
    // must outlive this object to keep that descriptor open.
    ProbeDeadline(const std::string& path, const QuietStderr& quiet)
        : thread_([this, path, saved = quiet.saved()] {
              std::unique_lock lock(mutex_);
              // The condition is tested before the first sleep and after each wake-up, so a probe
              // that ends before the thread gets here is noticed, and a stray wake-up does not end
              // the wait.
              if (!done_changed_.wait_for(lock, kProbeSeconds, [this] { return done_; })) {
                  // Descriptor 2 still points at /dev/null here, so it is put back before the
                  // message is printed.
                  if (saved >= 0) dup2(saved, STDERR_FILENO);
                  AbandonJob("cannot read " + path + ": no image format recognised it within " +
                             std::to_string(kProbeSeconds.count()) + " s");
              }
          }) {}
    ~ProbeDeadline() {
        {
            // Set under the lock, so that the change cannot fall between the thread's test and its
            // sleep and be missed. The join that follows keeps the members alive until the thread
            // is done with them.
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_one();
        thread_.join();
    }
    ProbeDeadline(const ProbeDeadline&) = delete;
    ProbeDeadline& operator=(const ProbeDeadline&) = delete;

private:
    static constexpr std::chrono::seconds kProbeSeconds{20};
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread thread_;  // last: it uses the members above
};

// Reads the whole image as T, `channels` per pixel.
template <typename T>
std::vector<T> ReadAs(ImageReader& in, const std::string& path) {
    // T must be the sample type of header().samples, since Read fills the buffer through an
    // untyped pointer.
    const ImageHeader& header = in.header();
    std::vector<T> data(static_cast<size_t>(header.width) * header.height * header.channels);
    std::string error;
    if (!in.Read(data.data(), &error)) {
        throw Failure("cannot read " + path + ": " + OneLine(error));
    }
    return data;
}

// Changes the type and not the scale: an 8-bit 200 becomes 200.0f. With one or two channels the
// first is grey and goes to all three colours; from three on, the first three are the colour.
// alpha is a channel index, or negative for an opaque picture.
template <typename T>
void Spread(const std::vector<T>& data, int channels, int alpha, Picture& picture) {
    // FullScale is 0 for float samples, so their opaque value has to be given as 1.
    const float full = picture.samples == FileDepth::kFloat
                           ? 1.0f
                           : static_cast<float>(FullScale(picture.samples));
    const size_t n = static_cast<size_t>(picture.width) * picture.height;
    for (size_t i = 0; i < n; ++i) {
        const T* s = &data[i * channels];
        float* d = &picture.rgba[i * 4];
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

// Colour c of alpha a over black, in a file's sample type at its scale.
template <typename T>
T OverBlack(float c, float a) {
    // Float samples are multiplied as they are. For integers the size of T picks the scale, 255
    // for one byte and 65535 otherwise.
    if constexpr (std::is_floating_point_v<T>) {
        return c * a;
    } else {
        constexpr uint32_t kFull = sizeof(T) == 1 ? pixel::kFull8 : pixel::kFileFull16;
        return pixel::OverBlack<kFull>(static_cast<T>(c), static_cast<T>(a));
    }
}

// Samples are cast and not rescaled, so the picture must already be at T's depth; Encode converts
// it first. channels is 3 or 4.
template <typename T>
std::vector<T> Pack(const Picture& picture, int channels) {
    const size_t n = static_cast<size_t>(picture.width) * picture.height;
    std::vector<T> data(n * channels);
    for (size_t i = 0; i < n; ++i) {
        const float* s = &picture.rgba[i * 4];
        T* d = &data[i * channels];
        if (channels == 4) {
            for (int c = 0; c < 4; ++c) d[c] = static_cast<T>(s[c]);
        } else {
            // No alpha in the file: the picture over black.
            for (int c = 0; c < 3; ++c) d[c] = OverBlack<T>(s[c], s[3]);
        }
    }
    return data;
}

// The file open for reading, its header checked; the reader's calls are
// quiet while `quiet` lives.
std::unique_ptr<ImageReader> OpenImage(const std::string& path, uint64_t memory_limit,
                                       const QuietStderr& quiet) {
    CheckInputFile(path, "an image");
    // Fetched before the deadline starts, because the first use loads the module and that time
    // should not count against the file.
    const ImageCodec& codec = ImageModule();
    std::string error;
    std::unique_ptr<ImageReader> in;
    {
        const ProbeDeadline deadline(path, quiet);
        in = codec.open(path, &error);
    }
    if (!in) {
        throw Failure("cannot read " + path + ": " + OneLine(error));
    }
    const ImageHeader& header = in->header();
    // Buffer sizes are worked out from these numbers as unsigned products, where a negative one
    // would turn into a huge size.
    if (header.width <= 0 || header.height <= 0 || header.channels <= 0 || header.depth > 1) {
        throw Failure("cannot read " + path + ": not a flat 2-D image");
    }
    CheckPictureSize(path, header.width, header.height, memory_limit);
    return in;
}

}  // namespace

// Decodes no pixels. The size is as stored, with the orientation not applied, unlike ProbeStill's.
std::pair<int32_t, int32_t> ImageSize(const std::string& path, uint64_t memory_limit) {
    // Declared before the reader and so destroyed after it: closing the file is still quiet.
    const QuietStderr quiet;
    const std::unique_ptr<ImageReader> in = OpenImage(path, memory_limit, quiet);
    return {in->header().width, in->header().height};
}

Picture ReadImage(const std::string& path, uint64_t memory_limit) {
    const QuietStderr quiet;
    const std::unique_ptr<ImageReader> in = OpenImage(path, memory_limit, quiet);
    const ImageHeader& header = in->header();
    const int channels = header.channels;
    int alpha = header.alpha_channel;
    // The file names no alpha, so the count decides: the last of two or four channels is taken as
    // alpha, while three or five give an opaque picture.
    if (alpha < 0 && (channels == 2 || channels == 4)) {
        alpha = channels - 1;
    }
    // An index past the last channel would make Spread read outside the pixel.
    if (alpha >= channels) {
        alpha = -1;
    }
    Picture picture(header.width, header.height, header.samples);
    // One header field picks both T and the picture's scale, so the values Spread copies are
    // already right for the picture.
    WithSampleType(header.samples,
                   [&]<typename T>() { Spread(ReadAs<T>(*in, path), channels, alpha, picture); });
    return picture;
}

// Gives nullopt where OpenImage would throw, and also for a movie. It takes no memory limit, as it
// reads no pixels. A module that cannot be loaded still throws.
std::optional<StillHeader> ProbeStill(const std::string& path) {
    const QuietStderr quiet;
    std::string error;
    std::unique_ptr<ImageReader> in;
    {
        const ProbeDeadline deadline(path, quiet);
        in = ImageModule().open(path, &error);
    }
    if (!in) return std::nullopt;
    const ImageHeader& h = in->header();
    if (h.movie || h.width <= 0 || h.height <= 0 || h.channels <= 0 || h.depth > 1) {
        return std::nullopt;
    }
    StillHeader still{h.width, h.height, h.orientation};
    // These four orientations swap the sides: 4000x3000 stored with orientation 6 is reported as
    // 3000x4000, the size Upright gives it.
    if (h.orientation >= 5 && h.orientation <= 8) std::swap(still.width, still.height);
    return still;
}

// Walks the output and looks up the source of each pixel, so every output pixel is set exactly
// once. Orientation 1 and values outside 1..8 return a plain copy.
Picture Upright(const Picture& picture, int orientation) {
    if (orientation < 2 || orientation > 8) return picture;
    const int32_t sw = picture.width, sh = picture.height;
    const bool turned = orientation >= 5;
    Picture out(turned ? sh : sw, turned ? sw : sh, picture.samples);
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            // The source pixel shown at (x, y) once upright.
            int32_t sx = x, sy = y;
            // Orientation 6 on a 4x3 source makes a 3x4 output: (0, 0) comes from (0, 2), the
            // bottom left, and (2, 0) from (0, 0), which is a quarter turn clockwise.
            switch (orientation) {
                case 2:
                    sx = sw - 1 - x;
                    break;
                case 3:
                    sx = sw - 1 - x;
                    sy = sh - 1 - y;
                    break;
                case 4:
                    sy = sh - 1 - y;
                    break;
                // From here on x and y trade places: y stays below out.height, which is sw, and x
                // below out.width, which is sh, so both source positions stay in range.
                case 5:
                    sx = y;
                    sy = x;
                    break;
                case 6:
                    sx = y;
                    sy = sh - 1 - x;
                    break;
                case 7:
                    sx = sw - 1 - y;
                    sy = sh - 1 - x;
                    break;
                case 8:
                    sx = sw - 1 - y;
                    sy = x;
                    break;
            }
            std::copy_n(picture.pixel(sx, sy), 4, out.pixel(x, y));
        }
    }
    return out;
}

Picture ReadUpright(const std::string& path, uint64_t memory_limit) {
    int orientation = 1;
    {
        const QuietStderr quiet;
        // The reader is a temporary that lasts to the end of this statement, so the number is
        // copied out while its header still exists. The block then restores stderr before
        // ReadImage opens the file again and silences it anew.
        orientation = OpenImage(path, memory_limit, quiet)->header().orientation;
    }
    return Upright(ReadImage(path, memory_limit), orientation);
}

// Looks at the path alone, so it does not load the image module; CheckImageFormat does, to ask the
// codec.
void CheckImagePath(const std::string& path) {
    CheckOutputFolder(path);
    if (ExtensionOf(path).empty()) {
        throw UsageError("output " + path + " has no extension to choose its format by");
    }
}

void CheckImageFormat(const std::string& path) {
    CheckImagePath(path);
    bool alpha = false;
    if (!ImageModule().can_write(path, &alpha)) {
        throw UsageError("unknown output format " + ExtensionOf(path) + " for " + path);
    }
}

const ImageFormatRow* ImageFormatOf(const std::string& path) {
    const std::string ext = ExtensionOf(path);
    for (const ImageFormatRow& row : kImageFormats) {
        if (ext == row.extension) return &row;
    }
    return nullptr;
}

FileDepth FileDepthFor(const std::string& path, FileDepth samples) {
    const ImageFormatRow* row = ImageFormatOf(path);
    // A format missing from the table keeps the picture's depth, like one marked kSame.
    switch (row == nullptr ? FormatDepth::kSame : row->depth) {
        case FormatDepth::kSame:
            return samples;
        case FormatDepth::k8:
            return FileDepth::k8;
        case FormatDepth::k8Or16:
            // Float samples go to 16 bits, the deeper of the two choices.
            return samples == FileDepth::k8 ? FileDepth::k8 : FileDepth::k16;
        case FormatDepth::kFloat:
            return FileDepth::kFloat;
    }
    return samples;
}

namespace {

// Encodes the picture in `path`'s format into the file `target`, or into
// `memory`; errors name `path`. A negative compression keeps the format's
// default.
void Encode(const std::string& path, const std::string& target, const Picture& source,
            std::vector<unsigned char>* memory, int png_compression) {
    const FileDepth samples = FileDepthFor(path, source.samples);
    // If the depth already fits, nothing is copied: picture stays empty and p refers to the
    // source. Otherwise p refers to the converted picture, which lives until the end of the
    // function.
    const Picture picture = source.samples == samples ? Picture{} : Convert(source, samples);
    const Picture& p = source.samples == samples ? source : picture;

    const ImageCodec& codec = ImageModule();
    bool alpha = false;
    if (!codec.can_write(path, &alpha)) {
        throw UsageError("unknown output format " + ExtensionOf(path) + " for " + path);
    }
    // The values follow the order of ImageWrite's fields. data stays null until the samples are
    // packed.
    ImageWrite image{path,          target,  memory,  p.width,        p.height,
                     alpha ? 4 : 3, samples, nullptr, png_compression};
    std::string error;
    const bool ok = WithSampleType(samples, [&]<typename T>() {
        // The packed samples live only inside this lambda, so the codec has to be called here too,
        // before image.data is left dangling.
        const std::vector<T> data = Pack<T>(p, image.channels);
        image.data = data.data();
        return codec.write(image, &error);
    });
    if (!ok) {
        throw Failure("cannot write " + path + ": " + OneLine(error));
    }
}

}  // namespace

void WriteImage(const std::string& path, const Picture& picture) {
    // Comes before the output file is set up, so an unknown format is refused first.
    CheckImageFormat(path);
    OutputFile file(path);
    // The codec writes to the temporary path, while the format and the error messages come from
    // the path the user gave. If this throws, Commit is not reached.
    Encode(path, file.temp_path(), picture, nullptr, -1);
    file.Commit();
}

std::string EncodePng(const Picture& picture, int compression) {
    std::vector<unsigned char> bytes;
    // The name serves to choose the format and to word errors; with memory set, the bytes go there
    // and not to a file.
    Encode("frame.png", "frame.png", picture, &bytes, compression);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace dravelin::tool
