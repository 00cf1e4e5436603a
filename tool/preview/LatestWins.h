// Admission for work that only matters while it is the newest: at most
// `slots` jobs run at once and one more may wait; a newer arrival takes the
// waiting place and the one it displaces is turned away. A burst of requests
// thus ends with the newest one done, never with a queue of stale ones.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace dravelin::tool {

class LatestWins {
public:
    explicit LatestWins(int slots) : free_(slots) {}

    // Holds a slot from a successful Enter until destroyed.
    class Pass {
    public:
        explicit Pass(LatestWins* gate) : gate_(gate) {}
        ~Pass() {
            if (gate_ != nullptr) gate_->Leave();
        }
        Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        Pass& operator=(Pass&&) = delete;
        explicit operator bool() const { return gate_ != nullptr; }

    private:
        LatestWins* gate_;
    };

    // Waits for a slot; an empty pass when a newer caller displaced this one
    // or, looked at while it waits, give_up says the slot is no longer wanted.
    Pass Enter(const std::function<bool()>& give_up = {});
    // Whether a caller waits for a slot.
    bool waiting();

private:
    void Leave();

    std::mutex mutex_;
    std::condition_variable changed_;
    int free_;
    uint64_t arrivals_ = 0;
    uint64_t waiting_ = 0;  // the arrival that waits; 0 for none
};

}  // namespace dravelin::tool
