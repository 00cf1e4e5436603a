// Zeroed memory that costs nothing until it is touched. A block comes as
// fresh pages, which the system zeroes as they are first written, so the
// threads that first write it share the cost; new[]() would zero every page
// at once on the thread that asks for it. Large blocks ask for large pages:
// threads filling a new world at once fault 512 times less often, instead
// of queueing on the page tables' locks.
#pragma once

#include <cstddef>

namespace minihost {

class ZeroedBytes {
public:
    ZeroedBytes() = default;
    // Throws std::bad_alloc when the memory is not there.
    explicit ZeroedBytes(size_t size);
    ~ZeroedBytes();
    ZeroedBytes(ZeroedBytes&& other) noexcept;
    ZeroedBytes& operator=(ZeroedBytes&& other) noexcept;
    ZeroedBytes(const ZeroedBytes&) = delete;
    ZeroedBytes& operator=(const ZeroedBytes&) = delete;

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void Release();

    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;  // bytes mapped for data_, or 0 when it came from calloc
};

}  // namespace minihost
