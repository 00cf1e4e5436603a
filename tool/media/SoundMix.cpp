/*
 * Adds two tracks of sound pieces into one stream of interleaved 32-bit floats and writes it into
 * a pipe. MixFeed's constructor makes the pipe, Start gives up its read end and launches the
 * thread, and Run pulls blocks from one TrackReader per track, sums and writes them. A failure on
 * the thread is stored and thrown again by Finish on the caller's side. The consumer must hold its
 * copy of the read end before Start closes this one.
 */
#include "tool/media/SoundMix.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>

#include "tool/base/Failure.h"
#include "tool/base/Process.h"

namespace dravelin::tool {

namespace {

constexpr int64_t kBlock = 4096;  // frames of samples per write

// One track read in order, a piece's decoder running only within its piece.
class TrackReader {
public:
    // Keeps a reference to the pieces, so they must outlive the reader.
    TrackReader(const std::vector<SoundPiece>& pieces, size_t channels)
        : pieces_(pieces), channels_(channels) {}

    // The next n frames into out; silence past the last piece.
    void Read(float* out, int64_t n) {
        while (n > 0) {
            if (left_ == 0 && !Next()) {
                std::fill(out, out + n * channels_, 0.0f);
                return;
            }
            // A request may span pieces: with 1000 frames left of 4096 wanted, the loop takes 1000
            // here and 3096 from what follows.
            const int64_t m = std::min(left_, n);
            if (decoder_ == nullptr) {
                std::fill(out, out + m * channels_, 0.0f);
            } else if (!decoder_->Read(out, static_cast<size_t>(m) * channels_ * sizeof(float))) {
                decoder_->Finish();
                throw Failure(decoder_->name() + " ended before the sound of its piece");
            }
            out += m * channels_;
            n -= m;
            left_ -= m;
        }
    }

private:
    bool Next() {
        // The old decoder is finished before a new one starts, so a track runs one at a time.
        if (decoder_ != nullptr) {
            decoder_->Finish();
            decoder_.reset();
        }
        if (next_ == pieces_.size()) return false;
        const SoundPiece& piece = pieces_[next_++];
        left_ = piece.samples;
        // A piece without arguments leaves decoder_ null, which Read takes as silence.
        if (!piece.decode.empty()) {
            decoder_ = std::make_unique<ChildProcess>(piece.decode, ChildProcess::Pipe::kStdout);
        }
        return true;
    }

    const std::vector<SoundPiece>& pieces_;
    const size_t channels_;
    size_t next_ = 0;
    // Frames still to come from the current piece; starting at 0 makes the first Read open a
    // piece.
    int64_t left_ = 0;
    std::unique_ptr<ChildProcess> decoder_;
};

// false when the reader has gone.
bool WriteAll(int fd, const void* data, size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t off = 0;
    while (off < n) {
        // A pipe may take part of the data, so writing resumes at off; a call interrupted by a
        // signal is repeated.
        const ssize_t k = write(fd, bytes + off, n - off);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        off += static_cast<size_t>(k);
    }
    return true;
}

int64_t Length(const std::vector<SoundPiece>& track) {
    // The int64_t start value makes the sum 64-bit.
    return std::accumulate(track.begin(), track.end(), int64_t{0},
                           [](int64_t sum, const SoundPiece& p) { return sum + p.samples; });
}

}  // namespace

int ChannelsOf(const std::string& layout) {
    AVChannelLayout l{};
    if (av_channel_layout_from_string(&l, layout.c_str()) != 0 || l.nb_channels < 1) {
        throw Failure("not a channel layout: " + layout);
    }
    const int channels = l.nb_channels;
    av_channel_layout_uninit(&l);
    return channels;
}

std::vector<std::string> MixInput(const SoundMix& mix, int fd) {
    // Raw samples carry no header, so format, rate and layout must precede the input and match
    // what Run writes.
    return {"-f",         "f32le",    "-sample_rate", std::to_string(mix.sample_rate),
            "-ch_layout", mix.layout, "-i",           "pipe:" + std::to_string(fd)};
}

MixFeed::MixFeed(SoundMix mix) : mix_(std::move(mix)) {
    int fds[2];
    // Close-on-exec keeps programs started meanwhile from inheriting an end: a stray write end
    // would hold off the consumer's end of file, a stray read end would keep writes from failing.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw Failure(std::string("cannot make a pipe for the sound: ") + std::strerror(errno));
    }
    read_ = fds[0];
    write_ = fds[1];
}

MixFeed::~MixFeed() {
    if (read_ >= 0) close(read_);
    // Joining comes before the look at write_, which the thread itself changes.
    if (thread_.joinable()) thread_.join();
    if (write_ >= 0) close(write_);
}

void MixFeed::Start() {
    // Only the consumer may hold the read end, so that its end shows here as
    // a failed write.
    close(read_);
    // Keeps the destructor from closing a descriptor number that may be in use again.
    read_ = -1;
    thread_ = std::thread([this] { Run(); });
}

void MixFeed::Finish() {
    if (thread_.joinable()) thread_.join();
    // The join makes failure_ readable here without a lock.
    if (failure_) std::rethrow_exception(failure_);
}

void MixFeed::Run() {
    try {
        const size_t channels = static_cast<size_t>(ChannelsOf(mix_.layout));
        // The longer track sets the length; the shorter is filled up with silence.
        const int64_t total = std::max(Length(mix_.tracks[0]), Length(mix_.tracks[1]));
        TrackReader tracks[2] = {{mix_.tracks[0], channels}, {mix_.tracks[1], channels}};
        std::vector<float> sum(static_cast<size_t>(kBlock) * channels);
        std::vector<float> part(sum.size());
        for (int64_t done = 0; done < total;) {
            // A total of 10000 is written as 4096, 4096 and 1808 frames.
            const int64_t n = std::min(kBlock, total - done);
            const size_t values = static_cast<size_t>(n) * channels;
            tracks[0].Read(sum.data(), n);
            tracks[1].Read(part.data(), n);
            // A plain sum without clipping, so values may go beyond 1.0.
            for (size_t i = 0; i < values; ++i) sum[i] += part[i];
            // A consumer that stopped reading explains its own end.
            if (!WriteAll(write_, sum.data(), values * sizeof(float))) break;
            done += n;
        }
    } catch (...) {
        // An exception leaving the thread's function would end the whole program.
        failure_ = std::current_exception();
    }
    // Closing gives the consumer its end of file, after a failure too, so it does not wait for
    // more.
    close(write_);
    write_ = -1;
}

}  // namespace dravelin::tool
