// Worker threads that live as long as their owner. Several callers may run
// jobs at once; each caller works on its own job too, so a pool of one thread
// (no workers) still finishes every job.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace minihost {

class ThreadPool {
public:
    // Runs task(ctx, i) for i in [0, count), handing indices out on demand.
    // A task returning false stops the job: indices not yet handed out are
    // skipped. Returns when every started task has finished.
    using Task = bool (*)(void* ctx, int32_t index);

    // threads counts the caller: threads - 1 workers are started.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }
    void Run(int32_t count, Task task, void* ctx);
    // Runs fn(begin, end) over [0, count) in pieces of `grain`, the caller
    // included; fn must not throw.
    template <typename Fn>
    void ForEachPiece(int32_t count, int32_t grain, Fn&& fn);

private:
    struct Job {
        Task task;
        void* ctx;
        int32_t count;
        std::atomic<int32_t> next{0};
        std::atomic<bool> stop{false};
        int active = 0;  // workers inside the job; guarded by mutex_
    };

    static void Work(Job& job);
    void WorkerLoop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job*> jobs_;
    bool quit_ = false;
    std::vector<std::thread> workers_;
};

template <typename Fn>
void ThreadPool::ForEachPiece(int32_t count, int32_t grain, Fn&& fn) {
    struct Context {
        Fn* fn;
        int32_t count, grain;
    } ctx{&fn, count, grain};
    const int32_t pieces = grain > 0 ? (count + grain - 1) / grain : 0;
    Run(
        pieces,
        [](void* c, int32_t i) {
            const auto& x = *static_cast<Context*>(c);
            const int32_t begin = i * x.grain;
            (*x.fn)(begin, std::min(x.count, begin + x.grain));
            return true;
        },
        &ctx);
}

}  // namespace minihost
