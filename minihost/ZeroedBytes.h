// Zeroed memory from calloc. A large block comes as fresh pages, which the
// system zeroes as they are first touched, so making one costs nothing up
// front and the threads that first write it share the cost; new[]() would
// zero every page at once on the thread that asks for it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace minihost {

class ZeroedBytes {
public:
    ZeroedBytes() = default;
    // Throws std::bad_alloc when the memory is not there.
    explicit ZeroedBytes(size_t size)
        : data_(static_cast<unsigned char*>(std::calloc(size > 0 ? size : 1, 1))), size_(size) {
        if (!data_) throw std::bad_alloc();
    }

    unsigned char* data() { return data_.get(); }
    const unsigned char* data() const { return data_.get(); }
    size_t size() const { return size_; }

private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> data_;
    size_t size_ = 0;
};

}  // namespace minihost
