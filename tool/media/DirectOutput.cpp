/*
 * Feeds libavformat's output to a file by two routes. Write appends in-order data to one of two
 * blocks; HandOff passes a full block to the Writer thread and filling goes on in the other. The
 * first write that is out of order makes Finish drain the blocks and stop the thread, and from
 * then on data goes straight to fd_. The mutex guards the queued block, the stop flag and the
 * writer's error, while the fill position belongs to the calling thread alone.
 */
#include "tool/media/DirectOutput.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tool/base/Failure.h"
#include "tool/media/LibAv.h"

namespace dravelin::tool {

namespace {

// O_DIRECT wants offsets, lengths and memory aligned to the device's
// logical block, at most 4096 bytes.
constexpr size_t kAlign = 4096;
// 8 MiB, a multiple of kAlign, so block_at_ stays aligned as it advances by whole blocks.
constexpr size_t kBlock = size_t{8} << 20;
// libavformat's own buffer, which it hands to Write when full.
constexpr int kBuffer = 1 << 16;

// pwrite may take only part of the data, so it loops; the explicit offset leaves the descriptor's
// own position out of it.
int WriteAt(int fd, const uint8_t* data, size_t size, int64_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        data += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return 0;
}

}  // namespace

void DirectOutput::Free::operator()(uint8_t* p) const { std::free(p); }

DirectOutput::DirectOutput(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw Failure("cannot write " + path + ": " + std::strerror(errno));
    bool blocks = true;
    for (auto& block : blocks_) {
        void* memory = nullptr;
        // Once one allocation fails the rest are skipped and direct writing stays off; that is not
        // an error.
        blocks = blocks && posix_memalign(&memory, kAlign, kBlock) == 0;
        block.reset(static_cast<uint8_t*>(memory));
    }
    // No O_CREAT or O_TRUNC, as the open above made the file. On failure direct_fd_ stays -1 and
    // Write uses fd_.
    if (blocks) direct_fd_ = ::open(path.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    if (buffer != nullptr) {
        pb_ = avio_alloc_context(buffer, kBuffer, 1, this, nullptr, &DirectOutput::Write,
                                 &DirectOutput::Seek);
    }
    // The destructor does not run for a constructor that throws, so everything is released by
    // hand.
    if (pb_ == nullptr) {
        av_free(buffer);
        if (direct_fd_ >= 0) ::close(direct_fd_);
        ::close(fd_);
        throw Failure("out of memory for writing " + path);
    }
    // Started last: a throw after this point would destroy a running thread.
    if (direct_fd_ >= 0) writer_ = std::thread([this] { Writer(); });
}

DirectOutput::~DirectOutput() {
    Finish();
    // libavformat may have replaced the buffer it was given, so the context's current one is
    // freed; freeing the context does not free it.
    av_freep(&pb_->buffer);
    avio_context_free(&pb_);
    if (fd_ >= 0) ::close(fd_);
}

void DirectOutput::Close() {
    avio_flush(pb_);
    int err = pb_->error;
    // Runs even after a flush error, so that the thread is joined; the earlier error is the one
    // reported.
    const int finished = Finish();
    if (err >= 0) err = finished;
    const int closed = ::close(fd_);
    fd_ = -1;
    if (err < 0) throw Failure("cannot write " + path_ + ": " + AvError(err));
    if (closed != 0) throw Failure("cannot write " + path_ + ": " + std::strerror(errno));
}

void DirectOutput::Writer() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return queued_ != nullptr || stop_; });
        // Reached only with stop_ set and nothing queued, so a queued block is still written
        // before the thread ends.
        if (queued_ == nullptr) return;
        const uint8_t* data = queued_;
        const int64_t at = queued_at_;
        // The disk write runs unlocked so the other block can fill. queued_ stays set meanwhile,
        // which keeps HandOff from reusing this one.
        lock.unlock();
        int err = WriteAt(direct_fd_, data, kBlock, at);
        // A file system that takes the flag at open and refuses it here.
        if (err < 0) err = WriteAt(fd_, data, kBlock, at);
        lock.lock();
        if (written_ == 0) written_ = err;
        queued_ = nullptr;
        changed_.notify_all();
    }
}

// Gives the full block to the writer, once it is done with the other.
int DirectOutput::HandOff() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queued_ == nullptr; });
    // An error of the writer surfaces here, at a later block than the one that failed.
    if (written_ < 0) return written_;
    queued_ = blocks_[filling_].get();
    queued_at_ = block_at_;
    changed_.notify_all();
    filling_ = 1 - filling_;
    block_at_ += static_cast<int64_t>(kBlock);
    held_ = 0;
    return 0;
}

// Stops the writer and writes the block being filled: its aligned part
// directly, the rest through the page cache. Nothing more goes directly.
int DirectOutput::Finish() {
    // Makes a second call harmless: Write, Close and the destructor may each get here.
    if (direct_fd_ < 0) return 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return queued_ == nullptr; });
        stop_ = true;
        changed_.notify_all();
    }
    writer_.join();
    int err = written_;
    const uint8_t* block = blocks_[filling_].get();
    // With 10000 bytes held, 8192 go directly and 1808 through fd_, since O_DIRECT cannot take the
    // remainder.
    const size_t whole = held_ / kAlign * kAlign;
    if (err == 0) err = WriteAt(direct_fd_, block, whole, block_at_);
    // written_ is 0 only if the direct write just above failed, not the thread; just that case is
    // retried through fd_.
    if (err < 0 && written_ == 0) err = WriteAt(fd_, block, whole, block_at_);
    if (err == 0) err = WriteAt(fd_, block + whole, held_ - whole, block_at_ + whole);
    ::close(direct_fd_);
    direct_fd_ = -1;
    held_ = 0;
    return err;
}

// data nullptr: zeros.
int DirectOutput::Append(const uint8_t* data, size_t size) {
    while (size > 0) {
        const size_t n = std::min(size, kBlock - held_);
        uint8_t* into = blocks_[filling_].get() + held_;
        if (data != nullptr) {
            std::memcpy(into, data, n);
            data += n;
        } else {
            std::memset(into, 0, n);
        }
        held_ += n;
        size -= n;
        if (held_ == kBlock) {
            const int err = HandOff();
            if (err < 0) return err;
        }
    }
    return 0;
}

int DirectOutput::Write(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<DirectOutput*>(opaque);
    const auto n = static_cast<size_t>(size);
    int err = 0;
    // The file offset just after the last held byte. With it and end_ at 600 and pos_ at 1000, 400
    // zeros are appended before the data.
    const int64_t next = self->block_at_ + static_cast<int64_t>(self->held_);
    // A write past the end, after a seek there, continues the file with
    // zeros up to it: muxers skip room to fill in at the end so.
    if (self->direct_fd_ >= 0 && self->pos_ >= next && next == self->end_) {
        err = self->Append(nullptr, static_cast<size_t>(self->pos_ - next));
        if (err == 0) err = self->Append(data, n);
    } else {
        // Held bytes must reach the file first: written later, they could overwrite what a muxer
        // patches in here.
        err = self->Finish();
        if (err == 0) err = WriteAt(self->fd_, data, n, self->pos_);
    }
    if (err < 0) return err;
    self->pos_ += size;
    self->end_ = std::max(self->end_, self->pos_);
    return size;
}

int64_t DirectOutput::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<DirectOutput*>(opaque);
    // Seeking only moves pos_; no data is touched until the next Write. AVSEEK_FORCE is a flag on
    // top of the mode, so it is masked off.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return self->end_;
        case SEEK_SET:
            self->pos_ = offset;
            break;
        case SEEK_CUR:
            self->pos_ += offset;
            break;
        case SEEK_END:
            self->pos_ = self->end_ + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    return self->pos_;
}

}  // namespace dravelin::tool
