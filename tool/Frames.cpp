/*
 * Workers claim request indices from one atomic counter, render each into an output world of their
 * own and pass it to the sink. When ordered, a worker keeps its finished frame until turn reaches
 * its index. The calling thread does not render: it reports progress, joins the workers and
 * rethrows the first error. One mutex guards turn, failed, running and error while workers run.
 */
#include "tool/Frames.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "tool/Failure.h"

namespace dravelin::tool {

namespace {

// Frames in flight at once; each holds an output world and its file picture.
constexpr unsigned kMaxWorkers = 8;

}  // namespace

void RenderFrames(Effect& effect, minihost::World& input, const std::vector<FrameRequest>& requests,
                  bool ordered, const FrameSink& sink, Progress& progress) {
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    // Three requests on a machine with 16 hardware threads start three workers; a hundred start
    // eight.
    const size_t workers =
        effect.threaded() ? std::min<size_t>({requests.size(), hw, kMaxWorkers}) : 1;
    minihost::Host& host = effect.host();

    std::atomic<size_t> next{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable turn_changed;
    std::condition_variable worker_done;
    size_t turn = 0;  // the index whose delivery is due when ordered
    bool failed = false;
    size_t running = workers;
    std::exception_ptr error;

    auto fail = [&](std::exception_ptr e) {
        std::lock_guard lock(mutex);
        if (!failed) {
            failed = true;
            error = e;
        }
        // Wakes workers waiting for a turn that the failed frame will never pass on.
        turn_changed.notify_all();
    };

    auto work = [&] {
        for (;;) {
            // Indices are handed out in rising order, so the frame whose turn is due is already
            // with some worker and the waiting ones cannot block each other for good.
            const size_t i = next++;
            if (i >= requests.size()) break;
            {
                std::lock_guard lock(mutex);
                if (failed) break;
            }
            try {
                minihost::World output(input.width(), input.height(), input.depth());
                const FrameRequest& r = requests[i];
                if (PF_Err err = host.Render(*r.instance, r.settings, input, output)) {
                    throw Failure(EffectError(err, "while rendering frame " + std::to_string(i)));
                }
                if (ordered) {
                    std::unique_lock lock(mutex);
                    turn_changed.wait(lock, [&] { return failed || turn == i; });
                    if (failed) break;
                }
                // Called without the mutex. When not ordered, several threads may be in the sink
                // at once, so it must allow for that.
                sink(i, output);
                if (ordered) {
                    std::lock_guard lock(mutex);
                    ++turn;
                    turn_changed.notify_all();
                }
                ++done;
            } catch (...) {
                fail(std::current_exception());
                break;
            }
        }
        std::lock_guard lock(mutex);
        --running;
        worker_done.notify_all();
    };

    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (size_t t = 0; t < workers; ++t) threads.emplace_back(work);
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            worker_done.wait_for(lock, std::chrono::milliseconds(100));
            // Released during the update so that a slow one does not hold up the workers.
            lock.unlock();
            progress.Update(done);
            lock.lock();
        }
    }
    // The workers use this function's locals by reference, so they must end before it returns or
    // throws.
    for (std::thread& t : threads) t.join();
    // The last frame may finish after the loop's last look at the count.
    progress.Update(done);
    progress.Finish();
    if (error) {
        std::rethrow_exception(error);
    }
}

}  // namespace dravelin::tool
