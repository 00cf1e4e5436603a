#include "minihost/ZeroedBytes.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace minihost {

namespace {

#if defined(__linux__)
constexpr size_t kLargePage = size_t{2} << 20;
#endif

}  // namespace

ZeroedBytes::ZeroedBytes(size_t size) : size_(size) {
#if defined(__linux__)
    if (size >= kLargePage) {
        // Mapped with a large page's room to spare, then cut to whole large
        // pages at a large page's boundary. Fresh mappings read as zero.
        const size_t length = (size + kLargePage - 1) / kLargePage * kLargePage;
        void* raw = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t aligned = (start + kLargePage - 1) & ~(uintptr_t{kLargePage} - 1);
        if (aligned > start) munmap(raw, aligned - start);
        const size_t tail = start + length + kLargePage - (aligned + length);
        if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
        data_ = reinterpret_cast<unsigned char*>(aligned);
        mapped_ = length;
        // Only advice: where the system keeps no large pages the block
        // takes small ones, zeroed all the same.
        madvise(data_, mapped_, MADV_HUGEPAGE);
        return;
    }
#endif
    data_ = static_cast<unsigned char*>(std::calloc(size > 0 ? size : 1, 1));
    if (data_ == nullptr) throw std::bad_alloc();
}

ZeroedBytes::~ZeroedBytes() { Release(); }

ZeroedBytes::ZeroedBytes(ZeroedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

ZeroedBytes& ZeroedBytes::operator=(ZeroedBytes&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void ZeroedBytes::Release() {
    if (data_ == nullptr) return;
#if defined(__linux__)
    if (mapped_ != 0) {
        munmap(data_, mapped_);
        data_ = nullptr;
        return;
    }
#endif
    std::free(data_);
    data_ = nullptr;
}

}  // namespace minihost
