// A file that libavformat writes through an AVIOContext of ours: what is
// written in order from its start goes to the disk without the page cache
// (O_DIRECT), in large aligned blocks that a thread writes while the next
// fills; the rest (the tail, and whatever a muxer writes after seeking back)
// through the page cache. Writing a file of gigabytes through the page cache
// costs here several times what the disk does, in the kernel's allocation
// and reclaim of its pages, and evicts the inputs being read. Where the file
// system refuses O_DIRECT, all of it goes through the page cache.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct AVIOContext;

namespace dravelin::tool {

class DirectOutput {
public:
    // Creates (or empties) path; fails with one line naming it.
    explicit DirectOutput(const std::string& path);
    DirectOutput(const DirectOutput&) = delete;
    DirectOutput& operator=(const DirectOutput&) = delete;
    ~DirectOutput();

    AVIOContext* pb() const { return pb_; }
    // Writes what is held and closes the file; fails with one line.
    void Close();

private:
    static int Write(void* opaque, uint8_t* data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    int Append(const uint8_t* data, size_t size);
    int HandOff();
    int Finish();
    void Writer();

    std::string path_;
    int fd_ = -1;         // through the page cache
    int direct_fd_ = -1;  // the same file, O_DIRECT; -1 once done with
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> blocks_[2];
    int filling_ = 0;       // the block being filled
    int64_t block_at_ = 0;  // the file offset of its first byte, aligned
    size_t held_ = 0;       // bytes in it
    int64_t pos_ = 0;       // where the next write goes
    int64_t end_ = 0;       // the file's length as written

    std::mutex mutex_;
    std::condition_variable changed_;
    const uint8_t* queued_ = nullptr;  // a full block for the writer
    int64_t queued_at_ = 0;
    int written_ = 0;  // the writer's first error
    bool stop_ = false;
    std::thread writer_;

    AVIOContext* pb_ = nullptr;
};

}  // namespace dravelin::tool
