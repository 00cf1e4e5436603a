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

void RunFrames(const FramePlan& plan, const FrameStages& stages, Progress& progress) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<size_t> free_slots;
    for (size_t s = plan.slots; s > 0; --s) free_slots.push_back(s - 1);
    std::map<size_t, size_t> finished;  // index -> slot, waiting for the ordered write
    size_t done = 0;
    size_t running = plan.workers;
    bool failed = false;
    std::exception_ptr error;

    auto fail = [&](std::exception_ptr e) {
        std::lock_guard lock(mutex);
        if (!failed) {
            failed = true;
            error = e;
        }
        changed.notify_all();
    };

    // Indices are handed out with the read, so reads happen in index order.
    // After a failed read nothing reads again: a decoder's pipe is not where
    // the failed frame left it, and its first error is the one to report.
    std::mutex read_mutex;
    size_t next = 0;
    bool read_failed = false;

    auto work = [&] {
        for (;;) {
            size_t slot;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return failed || !free_slots.empty(); });
                if (failed) break;
                slot = free_slots.back();
                free_slots.pop_back();
            }
            size_t i;
            try {
                {
                    std::lock_guard read_lock(read_mutex);
                    if (read_failed) break;
                    i = next++;
                    if (i < plan.count && stages.read) {
                        try {
                            stages.read(i, slot);
                        } catch (...) {
                            read_failed = true;
                            throw;
                        }
                    }
                }
                if (i >= plan.count) break;
                stages.render(i, slot);
                if (!plan.ordered && stages.write) stages.write(i, slot);
            } catch (...) {
                fail(std::current_exception());
                break;
            }
            std::lock_guard lock(mutex);
            if (plan.ordered) {
                finished.emplace(i, slot);
            } else {
                free_slots.push_back(slot);
                ++done;
            }
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
    };

    std::vector<std::thread> threads;
    threads.reserve(plan.workers);
    for (size_t t = 0; t < plan.workers; ++t) threads.emplace_back(work);
    {
        // The slot written last, which the encoder may still be reading.
        std::optional<size_t> lent;
        std::unique_lock lock(mutex);
        while (!failed && (plan.ordered ? done < plan.count : running > 0)) {
            const auto ready = [&] {
                return failed || (plan.ordered ? finished.count(done) != 0 : running == 0);
            };
            if (!changed.wait_for(lock, std::chrono::milliseconds(100), ready)) {
                lock.unlock();
                progress.Update(static_cast<int>(done));
                lock.lock();
                continue;
            }
            if (failed || !plan.ordered) continue;
            const size_t slot = finished.at(done);
            finished.erase(done);
            lock.unlock();
            try {
                if (stages.write) stages.write(done, slot);
            } catch (...) {
                fail(std::current_exception());
            }
            progress.Update(static_cast<int>(done + 1));
            lock.lock();
            ++done;
            if (lent) free_slots.push_back(*lent);
            lent = slot;
            changed.notify_all();
        }
    }
    for (std::thread& t : threads) t.join();
    progress.Update(static_cast<int>(done));
    progress.Finish();
    if (error) std::rethrow_exception(error);
}

}  // namespace dravelin::tool
