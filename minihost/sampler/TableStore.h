// The memory of the area sampler's tables, one store per host, under a cap
// on all the table memory the host's commands hold at once. Past the cap
// the sampler sums boxes pixel by pixel: slower, the same bits.
//
// Memory outlives the command that used it, so that the next frame's tables
// take no fresh pages from the system (faulting in and zeroing them cost
// more than filling them). What is kept counts against the cap, and is at
// most what the largest set of tables of one command has held. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace minihost {

class TableStore {
public:
    // Holds an 8K 16-bit frame's tables whole (1.06 GB).
    static constexpr size_t kDefaultCap = size_t{1280} << 20;

    explicit TableStore(size_t cap = kDefaultCap) : cap_(cap) {}
    TableStore(const TableStore&) = delete;
    TableStore& operator=(const TableStore&) = delete;

    // Memory kept beyond a lower cap is given back at once.
    void set_cap(size_t bytes);
    // Gives back the buffers kept for the next tables, for a caller that
    // goes idle and holds memory at rest.
    void Release();
    size_t cap() const;
    size_t in_use() const;  // bytes taken and not yet given back

    // A buffer of `bytes`, or null past the cap or if memory ran out.
    unsigned char* Take(size_t bytes);

    // Takes back the buffers of one command's tables, `total` bytes in all.
    struct Lent {
        unsigned char* data;
        size_t bytes;
    };
    void Give(std::vector<Lent>& buffers, size_t total);

private:
    struct Buffer {
        std::unique_ptr<unsigned char[]> data;
        size_t bytes;
    };
    void TrimLocked(size_t room);

    mutable std::mutex mutex_;
    size_t cap_;
    size_t in_use_ = 0;
    size_t kept_ = 0;
    size_t keep_limit_ = 0;
    std::vector<Buffer> free_;
};

}  // namespace minihost
