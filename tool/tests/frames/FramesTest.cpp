// The frame pipeline and the child processes it feeds: order, bounded slots,
// and the first failure of any stage ending the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/base/Process.h"
#include "tool/frames/Frames.h"

namespace dravelin::tool {
namespace {

struct Trace {
    std::mutex mutex;
    std::vector<size_t> reads, writes;
    std::vector<int> owner;  // per slot: the frame holding it, -1 when free
    bool shared_slot = false;
    // Renders finished, and a signal for each; see Traced.
    std::vector<bool> rendered;
    std::condition_variable render_done;
};

// Within each run of plan.workers frames, frame i's render ends only after
// frame i + 1's: the frames finish in reverse, so the order of the writes is
// the pipeline's doing. A pipeline that renders fewer frames at once than its
// plan says never gets past the first run.
FrameStages Traced(Trace& t, const FramePlan& plan) {
    t.owner.assign(plan.slots, -1);
    t.rendered.assign(plan.count, false);
    FrameStages s;
    s.read = [&t](size_t i, size_t slot) {
        std::lock_guard lock(t.mutex);
        t.reads.push_back(i);
        if (t.owner.at(slot) != -1) t.shared_slot = true;
        t.owner[slot] = static_cast<int>(i);
    };
    s.render = [&t, plan](size_t i, size_t) {
        std::unique_lock lock(t.mutex);
        const bool last_of_run = i % plan.workers == plan.workers - 1 || i + 1 == plan.count;
        if (!last_of_run) t.render_done.wait(lock, [&] { return t.rendered[i + 1]; });
        t.rendered[i] = true;
        t.render_done.notify_all();
    };
    s.write = [&t](size_t i, size_t slot) {
        std::lock_guard lock(t.mutex);
        t.writes.push_back(i);
        if (t.owner.at(slot) != static_cast<int>(i)) t.shared_slot = true;
        t.owner[slot] = -1;
    };
    return s;
}

TEST(Frames, OrderedJobReadsAndWritesInOrderWithinItsSlots) {
    const FramePlan plan = PlanFrames(40, 4, 1, true);
    ASSERT_EQ(plan.workers, 4u);
    ASSERT_GT(plan.slots, plan.workers);
    Trace t;
    Progress progress(40, false);
    RunFrames(plan, Traced(t, plan), progress);
    std::vector<size_t> all(40);
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    EXPECT_EQ(t.reads, all);
    EXPECT_EQ(t.writes, all);
    EXPECT_FALSE(t.shared_slot);
}

TEST(Frames, UnorderedJobWritesEveryFrameOnce) {
    const FramePlan plan = PlanFrames(25, 3, 1, false);
    Trace t;
    Progress progress(25, false);
    RunFrames(plan, Traced(t, plan), progress);
    std::sort(t.writes.begin(), t.writes.end());
    ASSERT_EQ(t.writes.size(), 25u);
    for (size_t i = 0; i < 25; ++i) EXPECT_EQ(t.writes[i], i);
    EXPECT_FALSE(t.shared_slot);
}

TEST(Frames, PlanStaysWithinThreadsFramesAndMemory) {
    EXPECT_EQ(PlanFrames(3, 16, 1, false).workers, 3u);
    EXPECT_EQ(PlanFrames(100, 3, 1, false).workers, 3u);
    // Many threads still render only a few frames at once, but more than one.
    const size_t many = PlanFrames(100, 64, 1, false).workers;
    EXPECT_LT(many, 64u);
    EXPECT_GT(many, 1u);
    EXPECT_EQ(PlanFrames(100, 1, 1, true).workers, 1u);
    const size_t huge = size_t{1} << 29;  // two of these fill the budget
    const FramePlan big = PlanFrames(100, 16, huge, true);
    EXPECT_EQ(big.workers, 1u);
    EXPECT_GE(big.slots, 2u);
    // No thread count means all hardware threads.
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(PlanFrames(100, 0, 1, false).workers, PlanFrames(100, hw, 1, false).workers);
}

// Held shut until the failure of a stage is on record, so that frames after
// the failing one cannot race past it.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return open; });
    }
};

// A worker whose stage failed records the failure before it ends; its end
// is the first moment from outside at which the record is certain.
struct OpenWhenThreadEnds {
    Gate* gate = nullptr;
    ~OpenWhenThreadEnds() {
        if (gate != nullptr) gate->Open();
    }
};
thread_local OpenWhenThreadEnds open_when_thread_ends;

// A failing stage stops the job: its error is the one thrown, no frame starts
// once the failure is on record, so only the frames in flight then (at most
// a slot's worth) follow the failing one, and a failed read is not tried
// again.
TEST(Frames, FirstFailureOfAnyStageEndsTheJob) {
    constexpr size_t kFailing = 5;
    for (const char* stage : {"read", "render", "write"}) {
        for (bool ordered : {true, false}) {
            SCOPED_TRACE(std::string(stage) + (ordered ? " ordered" : ""));
            const FramePlan plan = PlanFrames(1000, 4, 1, ordered);
            const std::thread::id caller = std::this_thread::get_id();
            Gate failure_recorded;
            std::atomic<size_t> started{0};
            FrameStages s;
            auto step = [&, stage](const char* name, size_t i) {
                if (std::string(name) != stage || i != kFailing) return;
                // An ordered write fails on the calling thread, which records
                // it before it returns to any frame.
                if (std::this_thread::get_id() == caller) {
                    failure_recorded.Open();
                } else {
                    open_when_thread_ends.gate = &failure_recorded;
                }
                throw Failure(std::string(stage) + " 5");
            };
            std::atomic<int> reads_of_5{0};
            s.read = [&](size_t i, size_t) {
                if (i == kFailing) ++reads_of_5;
                step("read", i);
            };
            s.render = [&](size_t i, size_t) {
                ++started;
                if (i > kFailing) failure_recorded.Wait();
                step("render", i);
            };
            s.write = [&](size_t i, size_t) { step("write", i); };
            Progress progress(1000, false);
            try {
                RunFrames(plan, s, progress);
                ADD_FAILURE() << "did not fail";
            } catch (const Failure& f) {
                EXPECT_EQ(std::string(f.what()), std::string(stage) + " 5");
            }
            EXPECT_LE(started.load(), kFailing + plan.slots);
            EXPECT_EQ(reads_of_5.load(), 1);
        }
    }
}

TEST(ChildProcess, ReadsWholeFramesThenTheEnd) {
    ChildProcess child({"head", "-c", "10", "/dev/zero"}, ChildProcess::Pipe::kStdout);
    unsigned char frame[5] = {1, 1, 1, 1, 1};
    EXPECT_TRUE(child.Read(frame, 5));
    EXPECT_EQ(frame[4], 0);
    EXPECT_TRUE(child.Read(frame, 5));
    EXPECT_FALSE(child.Read(frame, 5));
    child.Finish();
}

TEST(ChildProcess, PartialFrameAndFailuresAreOneLine) {
    std::signal(SIGPIPE, SIG_IGN);  // as the tool's main does
    {
        ChildProcess child({"head", "-c", "7", "/dev/zero"}, ChildProcess::Pipe::kStdout);
        unsigned char frame[5];
        EXPECT_TRUE(child.Read(frame, 5));
        EXPECT_THROW(child.Read(frame, 5), Failure);
    }
    {
        ChildProcess child({"head", "-c", "1"}, ChildProcess::Pipe::kStdin);
        const std::vector<unsigned char> lots(1 << 20);
        try {
            for (int i = 0; i < 64; ++i) child.Write(lots.data(), lots.size());
            ADD_FAILURE() << "writing on after the reader left";
        } catch (const Failure& f) {
            EXPECT_STREQ(f.what(), "head stopped reading");
        }
    }
    {
        ChildProcess child({"ls", "/nonexistent-folder"}, ChildProcess::Pipe::kStdout);
        char c;
        EXPECT_FALSE(child.Read(&c, 1));
        try {
            child.Finish();
            ADD_FAILURE() << "ls of a missing folder succeeded";
        } catch (const Failure& f) {
            const std::string text = f.what();
            EXPECT_EQ(text.rfind("ls failed: ", 0), 0u) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        }
    }
    EXPECT_THROW(ChildProcess({"no-such-program-here"}, ChildProcess::Pipe::kStdin), Failure);
}

// A failure quotes the child's last line that says something.
TEST(ChildProcess, FailureQuotesTheLastMeaningfulLine) {
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"echo first >&2; echo 'the reason' >&2; exit 1", "sh failed: the reason"},
        {"echo '  the reason  ' >&2; echo '    Last message repeated 15 times' >&2; echo >&2; "
         "exit 1",
         "sh failed: the reason"},
        {"echo '    Last message repeated 2 times' >&2; exit 1", "sh failed"},
    };
    for (const auto& c : cases) {
        try {
            RunForOutput({"sh", "-c", c.script});
            ADD_FAILURE() << c.script;
        } catch (const Failure& f) {
            EXPECT_STREQ(f.what(), c.message) << c.script;
        }
    }
}

// The limit is set as the child starts; the children here wait a moment
// first, as a real one's start takes longer than that.
TEST(ChildProcess, ChildrenRunWithinTheMemoryLimit) {
    LimitChildMemory(uint64_t{64} << 20);
    const std::string limited = RunForOutput({"sh", "-c", "sleep 0.5; ulimit -d"});
    // More than the limit cannot be had.
    EXPECT_THROW(
        RunForOutput({"sh", "-c", "sleep 0.5; x=$(head -c 100000000 /dev/zero | tr '\\0' a)"}),
        Failure);
    LimitChildMemory(0);
    EXPECT_EQ(limited, std::to_string(64 * 1024) + "\n");
    EXPECT_NE(RunForOutput({"sh", "-c", "ulimit -d"}), limited);
}

}  // namespace
}  // namespace dravelin::tool
