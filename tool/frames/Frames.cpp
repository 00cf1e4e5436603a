#include "tool/frames/Frames.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace dravelin::tool {

namespace {

// Frames rendered at once. Each render runs on the whole pool already; more
// at once only cover the serial parts of a render (set-up, the first rows),
// and each costs a slot of memory. Measured at 1920x1080 to .mp4: 4 took
// 0.92 times as long as 15, at two fifths of the memory.
constexpr size_t kFramesAtOnce = 4;
// What the slots of one job may hold at once.
constexpr size_t kSlotMemory = size_t{1} << 30;
// Spare slots of an ordered job: one being written, one still in the
// encoder's pipe, one finished and waiting.
constexpr size_t kWriteSlots = 3;

}  // namespace

FramePlan PlanFrames(size_t count, unsigned threads, size_t slot_bytes, bool ordered) {
    FramePlan plan;
    plan.count = count;
    plan.ordered = ordered;
    const size_t spare = ordered ? kWriteSlots : 0;
    const size_t fit = kSlotMemory / std::max<size_t>(slot_bytes, 1);
    const size_t hw = threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
    plan.workers =
        std::max<size_t>(1, std::min({hw, count, kFramesAtOnce, fit > spare ? fit - spare : 1}));
    plan.slots = plan.workers + spare;
    return plan;
}

namespace {

// One RunFrames: the free slots, the frames finished and waiting for their
// ordered write, and the first failure, shared by the workers and the
// writer.
class FrameRun {
public:
    FrameRun(const FramePlan& plan, const FrameStages& stages)
        : plan_(plan), stages_(stages), running_(plan.workers) {
        for (size_t s = plan.slots; s > 0; --s) free_slots_.push_back(s - 1);
    }

    void Run(Progress& progress) {
        std::vector<std::thread> threads;
        threads.reserve(plan_.workers);
        for (size_t t = 0; t < plan_.workers; ++t) threads.emplace_back([this] { Work(); });
        Write(progress);
        for (std::thread& t : threads) t.join();
        progress.Update(static_cast<int>(done_));
        progress.Finish();
        if (error_) std::rethrow_exception(error_);
    }

private:
    void Fail(std::exception_ptr e) {
        std::lock_guard lock(mutex_);
        if (!failed_) {
            failed_ = true;
            error_ = e;
        }
        changed_.notify_all();
    }

    // A free slot, once there is one; none after a failure.
    std::optional<size_t> TakeSlot() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || !free_slots_.empty(); });
        if (failed_) return std::nullopt;
        const size_t slot = free_slots_.back();
        free_slots_.pop_back();
        return slot;
    }

    // The next index, read into the slot; none past the last. Indices are
    // handed out with the read, so reads happen in index order. After a
    // failed read nothing reads again: a decoder's pipe is not where the
    // failed frame left it, and its first error is the one to report.
    std::optional<size_t> Read(size_t slot) {
        std::lock_guard read_lock(read_mutex_);
        if (read_failed_) return std::nullopt;
        const size_t i = next_++;
        if (i >= plan_.count) return std::nullopt;
        if (stages_.read) {
            try {
                stages_.read(i, slot);
            } catch (...) {
                read_failed_ = true;
                throw;
            }
        }
        return i;
    }

    void Work() {
        for (;;) {
            const std::optional<size_t> slot = TakeSlot();
            if (!slot) break;
            size_t i;
            try {
                const std::optional<size_t> read = Read(*slot);
                if (!read) break;
                i = *read;
                stages_.render(i, *slot);
                if (!plan_.ordered && stages_.write) stages_.write(i, *slot);
            } catch (...) {
                Fail(std::current_exception());
                break;
            }
            std::lock_guard lock(mutex_);
            if (plan_.ordered) {
                finished_.emplace(i, *slot);
            } else {
                free_slots_.push_back(*slot);
                ++done_;
            }
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        --running_;
        changed_.notify_all();
    }

    // Reports progress until the workers end, and in an ordered job writes
    // each frame in its turn.
    void Write(Progress& progress) {
        // The slot written last, which the encoder may still be reading.
        std::optional<size_t> lent;
        std::unique_lock lock(mutex_);
        while (!failed_ && (plan_.ordered ? done_ < plan_.count : running_ > 0)) {
            const auto ready = [&] {
                return failed_ || (plan_.ordered ? finished_.count(done_) != 0 : running_ == 0);
            };
            if (!changed_.wait_for(lock, std::chrono::milliseconds(100), ready)) {
                lock.unlock();
                progress.Update(static_cast<int>(done_));
                lock.lock();
                continue;
            }
            if (failed_ || !plan_.ordered) continue;
            const size_t slot = finished_.at(done_);
            finished_.erase(done_);
            lock.unlock();
            try {
                if (stages_.write) stages_.write(done_, slot);
            } catch (...) {
                Fail(std::current_exception());
            }
            progress.Update(static_cast<int>(done_ + 1));
            lock.lock();
            ++done_;
            if (lent) free_slots_.push_back(*lent);
            lent = slot;
            changed_.notify_all();
        }
    }

    const FramePlan& plan_;
    const FrameStages& stages_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<size_t> free_slots_;
    std::map<size_t, size_t> finished_;  // index -> slot, waiting for the ordered write
    size_t done_ = 0;
    size_t running_;
    bool failed_ = false;
    std::exception_ptr error_;
    std::mutex read_mutex_;
    size_t next_ = 0;
    bool read_failed_ = false;
};

}  // namespace

void RunFrames(const FramePlan& plan, const FrameStages& stages, Progress& progress) {
    FrameRun(plan, stages).Run(progress);
}

}  // namespace dravelin::tool
