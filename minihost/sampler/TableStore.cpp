/*
 * Lends out byte buffers and keeps returned ones for reuse, with one mutex guarding the counters
 * and the free list. Give moves a buffer's bytes from in_use_ to kept_, and Take moves them back
 * when the same size is asked for again. Lent buffers are never freed here, so after a lowered cap
 * Take can return null until enough come back.
 */
#include "minihost/sampler/TableStore.h"

#include <algorithm>
#include <new>
#include <utility>

namespace minihost {

void TableStore::set_cap(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    cap_ = bytes;
    TrimLocked(0);
}

void TableStore::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.clear();
    kept_ = 0;
}

size_t TableStore::cap() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cap_;
}

size_t TableStore::in_use() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return in_use_;
}

// Drops kept buffers until `room` more bytes fit under the cap.
void TableStore::TrimLocked(size_t room) {
    while (!free_.empty() && in_use_ + kept_ + room > cap_) {
        kept_ -= free_.back().bytes;
        free_.pop_back();
    }
}

unsigned char* TableStore::Take(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the same size: frames of one size come one after another, and a
    // table never holds more than it needs.
    for (size_t i = 0; i < free_.size(); ++i) {
        if (free_[i].bytes == bytes) {
            Buffer b = std::move(free_[i]);
            free_[i] = std::move(free_.back());
            free_.pop_back();
            kept_ -= bytes;
            in_use_ += bytes;
            return b.data.release();
        }
    }
    // Tested in this order so that cap_ - bytes cannot wrap below zero and no sum can overflow.
    // Kept buffers are left out, since TrimLocked can drop them.
    if (bytes > cap_ || in_use_ > cap_ - bytes) {
        return nullptr;
    }
    TrimLocked(bytes);
    unsigned char* data = new (std::nothrow) unsigned char[bytes];
    if (data != nullptr) {
        in_use_ += bytes;
    }
    return data;
}

void TableStore::Give(std::vector<Lent>& buffers, size_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    keep_limit_ = std::max(keep_limit_, total);
    for (const Lent& lent : buffers) {
        std::unique_ptr<unsigned char[]> owned(lent.data);
        // Subtracted before the test, or this buffer would count twice against the cap. If it is
        // not kept, owned frees it at the end of the pass.
        in_use_ -= lent.bytes;
        if (kept_ + lent.bytes <= keep_limit_ && in_use_ + kept_ + lent.bytes <= cap_) {
            kept_ += lent.bytes;
            free_.push_back(Buffer{std::move(owned), lent.bytes});
        }
    }
    buffers.clear();
}

}  // namespace minihost
