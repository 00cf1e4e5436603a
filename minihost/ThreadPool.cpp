/*
 * Shares out a job's indices through one atomic counter. Run puts the job on its own stack, queues
 * a pointer to it for the workers and works on it too. mutex_ guards the queue, the quit flag and
 * the count of active workers; Run waits for that count to reach zero before the job goes away.
 */
#include "minihost/ThreadPool.h"

#include <algorithm>

namespace minihost {

ThreadPool::ThreadPool(int threads) {
    const int workers = std::max(threads, 1) - 1;
    workers_.reserve(workers);
    for (int i = 0; i < workers; ++i) {
        workers_.emplace_back([this] { WorkerLoop(); });
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) {
        t.join();
    }
}

void ThreadPool::Work(Job& job) {
    while (!job.stop.load(std::memory_order_relaxed)) {
        const int32_t i = job.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= job.count) {
            return;
        }
        if (!job.task(job.ctx, i)) {
            job.stop.store(true, std::memory_order_relaxed);
        }
    }
}

void ThreadPool::Run(int32_t count, Task task, void* ctx) {
    if (count <= 0) {
        return;
    }
    Job job;
    job.task = task;
    job.ctx = ctx;
    job.count = count;
    if (!workers_.empty() && count > 1) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(&job);
        }
        wake_.notify_all();
    }
    Work(job);
    std::unique_lock<std::mutex> lock(mutex_);
    // Unqueued before the wait, under the same lock, so no further worker can enter. A worker may
    // already have popped it, and then nothing is erased.
    jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), &job), jobs_.end());
    done_.wait(lock, [&] { return job.active == 0; });
}

void ThreadPool::WorkerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
        if (quit_) {
            return;
        }
        Job* job = jobs_.front();
        // A job whose indices are all handed out leaves the queue, so that
        // idle workers wait instead of spinning on it.
        if (job->stop.load() || job->next.load() >= job->count) {
            jobs_.pop_front();
            continue;
        }
        // Raised before the lock is released, or Run could see zero and return while this worker
        // still uses the job.
        ++job->active;
        lock.unlock();
        Work(*job);
        lock.lock();
        if (--job->active == 0) {
            done_.notify_all();
        }
    }
}

}  // namespace minihost
