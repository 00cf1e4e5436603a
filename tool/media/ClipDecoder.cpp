/*
 * Turns a clip into raw RGBA frames through an ffmpeg child and reworks such frames in memory.
 * ClipDecoder starts the child when constructed, and each Read takes one frame's bytes from its
 * pipe while counting frames left and read. A frame buffer filled that way can go through
 * ConvertFrame, which runs a second ffmpeg over it, then RawToWorld, which reorders the samples
 * for the host. All these functions must be given the same FrameFormat, since it alone sets the
 * pixel size.
 */
#include "tool/media/ClipDecoder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/image/Picture.h"

namespace dravelin::tool {

namespace {

constexpr int32_t kRowsPerPiece = 16;

}  // namespace

// The stated length is counted from `in`, as the frames read are: a 10 s clip entered at 4 s
// states 6 s.
ClipDecoder::ClipDecoder(const std::string& path, const ClipInfo& clip, const ClipInfo& frame,
                         FrameFormat format, int64_t frames, double in)
    : child_(DecoderArgs(path, clip, frame, format, frames, in), ChildProcess::Pipe::kStdout),
      path_(path),
      frame_bytes_(FrameBytes(format, frame.width, frame.height)),
      left_(frames),
      rate_(frame.rate),
      stated_seconds_(clip.seconds - in) {}

void ClipDecoder::Read(uint8_t* into) {
    if (!failure_.empty()) throw Failure(failure_);
    try {
        if (left_ <= 0 || !child_.Read(into, frame_bytes_)) {
            // Finish comes before the message below, so a failure it throws is reported instead of
            // a guess at truncation.
            child_.Finish();
            // The decoder held the last frame for HeldFrames before it gave up.
            const int64_t decoded = std::max<int64_t>(0, read_ - HeldFrames(rate_));
            // Frames times den over num: 300 frames at 30000/1001 are 10.01 s.
            const double seconds = static_cast<double>(decoded) * rate_.den / rate_.num;
            throw Failure("it ends after " + FormatSeconds(seconds) + " s, not the " +
                          FormatSeconds(stated_seconds_) +
                          " s its header says (a truncated file?)");
        }
        ++read_;
        if (--left_ == 0) child_.Finish();
    } catch (const Failure& f) {
        // Failures from the child and the one thrown above both land here, get the clip's path and
        // are kept for later calls.
        failure_ = "cannot decode " + path_ + ": " + f.what();
        throw Failure(failure_);
    }
}

void RawToWorld(const uint8_t* raw, FrameFormat format, minihost::World& world,
                minihost::ThreadPool& pool) {
    const int32_t width = world.width();
    pool.ForEachPiece(world.height(), kRowsPerPiece, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            if (format == FrameFormat::kRgba8) {
                const uint8_t* s = raw + static_cast<size_t>(y) * width * 4;
                auto* row = reinterpret_cast<PF_Pixel*>(world.row(y));
                // The file has alpha last, the host's pixel has it first.
                for (int32_t x = 0; x < width; ++x, s += 4)
                    row[x] = PF_Pixel{s[3], s[0], s[1], s[2]};
                continue;
            }
            // Little-endian samples at 65535 to the host's 32768.
            const uint8_t* s = raw + static_cast<size_t>(y) * width * 8;
            auto* row = reinterpret_cast<PF_Pixel16*>(world.row(y));
            for (int32_t x = 0; x < width; ++x, s += 8) {
                uint16_t v[4];
                for (int c = 0; c < 4; ++c) {
                    const uint32_t file = s[2 * c] | (static_cast<uint32_t>(s[2 * c + 1]) << 8);
                    v[c] = static_cast<uint16_t>(
                        pixel::Rescale(file, pixel::kFileFull16, pixel::kHostFull16));
                }
                row[x] = PF_Pixel16{v[3], v[0], v[1], v[2]};
            }
        }
    });
}

void ConvertFrame(uint8_t* raw, FrameFormat format, int32_t width, int32_t height,
                  const std::string& filters) {
    const size_t bytes = FrameBytes(format, width, height);
    // The frame goes in through a file in memory, which ffmpeg reads whole
    // before it writes: a pipe each way would need a thread to feed it.
    const int fd = memfd_create("dravelin-frame", MFD_CLOEXEC);
    if (fd < 0) throw Failure(std::string("cannot hold a frame to convert: ") + strerror(errno));
    // Closes the descriptor on every way out, the throws below included.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    // One write may take only part of the frame, so it goes on from where the last stopped.
    for (size_t done = 0; done < bytes;) {
        const ssize_t n = write(fd, raw + done, bytes - done);
        if (n <= 0)
            throw Failure(std::string("cannot hold a frame to convert: ") + strerror(errno));
        done += static_cast<size_t>(n);
    }
    // The writes left the offset at the end, and the child shares it: without the rewind it would
    // read nothing.
    lseek(fd, 0, SEEK_SET);
    ChildProcess ffmpeg(ConverterArgs(format, width, height, filters), ChildProcess::Pipe::kStdout,
                        fd);
    std::vector<uint8_t> converted(bytes);
    if (!ffmpeg.Read(converted.data(), bytes)) throw Failure("ffmpeg converted no frame");
    ffmpeg.Finish();
    // The colours only: the alpha through float comes back a few units off.
    const size_t pixel = format == FrameFormat::kRgba8 ? 4 : 8;
    const size_t colour = pixel / 4 * 3;
    // Copied only once ffmpeg has finished, so a failure leaves raw untouched. Of each pixel 3 of
    // 4 bytes, or 6 of 8, are replaced.
    for (size_t i = 0; i < bytes; i += pixel) std::copy_n(&converted[i], colour, raw + i);
}

bool Opaque(const uint8_t* raw, FrameFormat format, size_t bytes) {
    // The alpha's bytes: the last of a pixel, or the last two; all ones.
    const size_t pixel = format == FrameFormat::kRgba8 ? 4 : 8;
    for (size_t i = pixel - 1; i < bytes; i += pixel) {
        // With 4-byte pixels both tests read the same byte; with 8-byte ones the first pixel's are
        // bytes 7 and 6.
        if (raw[i] != 0xff || raw[i + 1 - pixel / 4] != 0xff) return false;
    }
    return true;
}

}  // namespace dravelin::tool
