/*
 * Hands out slots under one mutex: a caller runs at once, waits in the single waiting place, or
 * leaves with an empty pass.
 */
#include "tool/preview/LatestWins.h"

#include <chrono>

namespace dravelin::tool {

namespace {

// How often a waiting caller asks whether it is still wanted.
constexpr auto kLookAgain = std::chrono::milliseconds(50);

}  // namespace

LatestWins::Pass LatestWins::Enter(const std::function<bool()>& give_up) {
    std::unique_lock lock(mutex_);
    const uint64_t me = ++arrivals_;
    if (free_ > 0 && waiting_ == 0) {
        --free_;
        return Pass(this);
    }
    waiting_ = me;
    changed_.notify_all();
    while (waiting_ == me && free_ == 0) {
        if (give_up && give_up()) {
            waiting_ = 0;
            return Pass(nullptr);
        }
        changed_.wait_for(lock, kLookAgain);
    }
    // Decided by the waiting place and not by free_: if 8 takes the place from 7 just as a slot
    // comes free, 7 leaves empty-handed and 8 gets it.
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
