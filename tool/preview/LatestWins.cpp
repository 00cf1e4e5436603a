/*
 * Grants, holds or refuses callers under one mutex, with arrival numbers telling a waiter whether
 * it was displaced.
 */
#include "tool/preview/LatestWins.h"

namespace dravelin::tool {

LatestWins::Pass LatestWins::Enter() {
    std::unique_lock lock(mutex_);
    const uint64_t me = ++arrivals_;
    if (free_ > 0 && waiting_ == 0) {
        --free_;
        return Pass(this);
    }
    waiting_ = me;
    // Wakes a waiter just displaced, which sees waiting_ differ from its own number and returns an
    // empty pass.
    changed_.notify_all();
    changed_.wait(lock, [&] { return waiting_ != me || free_ > 0; });
    if (waiting_ != me) {
        return Pass(nullptr);
    }
    waiting_ = 0;
    --free_;
    return Pass(this);
}

bool LatestWins::waiting() {
    std::lock_guard lock(mutex_);
    return waiting_ != 0;
}

void LatestWins::Leave() {
    std::lock_guard lock(mutex_);
    ++free_;
    changed_.notify_all();
}

}  // namespace dravelin::tool
