// The frame pipeline and the child processes it feeds: order, bounded slots,
// and the first failure of any stage ending the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tool/Failure.h"
#include "tool/Frames.h"
#include "tool/Process.h"

namespace dravelin::tool {
namespace {

// What the traced stages saw during a run. Stages may run on several threads, so they only note a
// clash here, and the test looks at it after RunFrames has returned.
struct Trace {
    std::mutex mutex;
    std::vector<size_t> reads, writes;
    std::vector<int> owner;  // per slot: the frame holding it, -1 when free
    // Set when a slot is given to a frame while another still holds it, or when a frame is written
    // from a slot that is not its own. It is never cleared, so one clash is enough.
    bool shared_slot = false;
};

// Builds stages that record instead of working. They keep a reference to the trace, which must
// outlive the run, and need the same plan that RunFrames gets, since that sets the number of
// slots.
FrameStages Traced(Trace& t, const FramePlan& plan) {
    t.owner.assign(plan.slots, -1);
    FrameStages s;
    s.read = [&t](size_t i, size_t slot) {
        std::lock_guard lock(t.mutex);
        t.reads.push_back(i);
        // at() also checks the slot's number: one beyond plan.slots throws instead of touching
        // foreign memory.
        if (t.owner.at(slot) != -1) t.shared_slot = true;
        t.owner[slot] = static_cast<int>(i);
    };
    // Frame 0 sleeps 1400 microseconds, frame 6 only 200 and frame 7 not at all. As i % 8 is at
    // most 7, the unsigned difference cannot wrap.
    s.render = [](size_t i, size_t) {
        // Later frames finish first, so the order of writes is the pipeline's doing.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (7 - i % 8)));
    };
    s.write = [&t](size_t i, size_t slot) {
        std::lock_guard lock(t.mutex);
        t.writes.push_back(i);
        if (t.owner.at(slot) != static_cast<int>(i)) t.shared_slot = true;
        // A slot is free again only once its frame is written, not when it is rendered.
        t.owner[slot] = -1;
    };
    return s;
}

TEST(Frames, OrderedJobReadsAndWritesInOrderWithinItsSlots) {
    const FramePlan plan = PlanFrames(40, 4, 1, true);
    ASSERT_EQ(plan.workers, 4u);
    // Spare slots let finished frames wait for their turn while all workers go on rendering.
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
    // Without ordering, frames may be written as they finish, so sort first. Then 25 entries that
    // equal 0 to 24 leave no room for a lost or doubled frame.
    std::sort(t.writes.begin(), t.writes.end());
    ASSERT_EQ(t.writes.size(), 25u);
    for (size_t i = 0; i < 25; ++i) EXPECT_EQ(t.writes[i], i);
    EXPECT_FALSE(t.shared_slot);
}

TEST(Frames, PlanStaysWithinThreadsFramesAndMemory) {
    // The smallest bound wins: three frames occupy three workers even with 16 threads, and three
    // threads allow three workers for 100 frames.
    EXPECT_EQ(PlanFrames(3, 16, 1, false).workers, 3u);
    EXPECT_EQ(PlanFrames(100, 3, 1, false).workers, 3u);
    // Many threads still render only a few frames at once, but more than one.
    const size_t many = PlanFrames(100, 64, 1, false).workers;
    EXPECT_LT(many, 64u);
    EXPECT_GT(many, 1u);
    EXPECT_EQ(PlanFrames(100, 1, 1, true).workers, 1u);
    const size_t huge = size_t{1} << 29;  // two of these fill the budget
    const FramePlan big = PlanFrames(100, 16, huge, true);
    // Memory overrules the 16 threads here, but the plan must still leave one worker and two
    // slots, or the job could not go on.
    EXPECT_EQ(big.workers, 1u);
    EXPECT_GE(big.slots, 2u);
    // No thread count means all hardware threads.
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when it cannot tell, hence the lower bound of 1 above.
    EXPECT_EQ(PlanFrames(100, 0, 1, false).workers, PlanFrames(100, hw, 1, false).workers);
}

// A failing stage stops the job: its error is the one thrown, the frames
// after it are not all rendered, and a failed read is not tried again.
TEST(Frames, FirstFailureOfAnyStageEndsTheJob) {
    for (const char* stage : {"read", "render", "write"}) {
        for (bool ordered : {true, false}) {
            const FramePlan plan = PlanFrames(1000, 4, 1, ordered);
            // Atomic because several workers may render at once, and declared inside the loops so
            // that each of the six combinations starts from zero.
            std::atomic<size_t> started{0};
            FrameStages s;
            // Called by all three stages, but throws only in the one under test and only at frame
            // 5. The std::string makes the comparison one of text, not of pointers.
            auto step = [&, stage](const char* name, size_t i) {
                if (std::string(name) == stage && i == 5) throw Failure(std::string(stage) + " 5");
            };
            std::atomic<int> reads_of_5{0};
            s.read = [&](size_t i, size_t) {
                // Counted before step can throw, so a failed attempt counts too.
                if (i == 5) ++reads_of_5;
                step("read", i);
            };
            s.render = [&](size_t i, size_t) {
                ++started;
                step("render", i);
                // Gives the failure time to reach the other workers. With instant frames, all 1000
                // might be started before the job stops.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            };
            s.write = [&](size_t i, size_t) { step("write", i); };
            Progress progress(1000, false);
            try {
                RunFrames(plan, s, progress);
                ADD_FAILURE() << stage << " did not fail";
            } catch (const Failure& f) {
                // The exact text, so an error that follows from stopping the pipeline must not
                // take the place of the first one.
                EXPECT_EQ(std::string(f.what()), std::string(stage) + " 5");
            }
            EXPECT_LT(started.load(), plan.count) << stage << (ordered ? " ordered" : "");
            EXPECT_EQ(reads_of_5.load(), 1) << stage << (ordered ? " ordered" : "");
        }
    }
}

TEST(ChildProcess, ReadsWholeFramesThenTheEnd) {
    // Ten bytes make two frames of five; the third Read finds the end exactly between frames and
    // returns false.
    ChildProcess child({"head", "-c", "10", "/dev/zero"}, ChildProcess::Pipe::kStdout);
    unsigned char frame[5] = {1, 1, 1, 1, 1};
    EXPECT_TRUE(child.Read(frame, 5));
    EXPECT_EQ(frame[4], 0);
    EXPECT_TRUE(child.Read(frame, 5));
    EXPECT_FALSE(child.Read(frame, 5));
    child.Finish();
}

TEST(ChildProcess, PartialFrameAndFailuresAreOneLine) {
    // Otherwise writing to a pipe whose reader has gone would kill the test process. Ignored, the
    // signal becomes a write error, which can be reported as a Failure.
    std::signal(SIGPIPE, SIG_IGN);  // as the tool's main does
    {
        ChildProcess child({"head", "-c", "7", "/dev/zero"}, ChildProcess::Pipe::kStdout);
        unsigned char frame[5];
        EXPECT_TRUE(child.Read(frame, 5));
        // Two of the seven bytes are left, then the stream ends. A cut-off frame is an error,
        // unlike an end between frames.
        EXPECT_THROW(child.Read(frame, 5), Failure);
    }
    {
        ChildProcess child({"head", "-c", "1"}, ChildProcess::Pipe::kStdin);
        const std::vector<unsigned char> lots(1 << 20);
        try {
            // head leaves after one byte. 64 MiB is far more than a pipe buffers, so some write
            // has to meet the closed end.
            for (int i = 0; i < 64; ++i) child.Write(lots.data(), lots.size());
            ADD_FAILURE() << "writing on after the reader left";
        } catch (const Failure& f) {
            EXPECT_STREQ(f.what(), "head stopped reading");
        }
    }
    {
        ChildProcess child({"ls", "/nonexistent-folder"}, ChildProcess::Pipe::kStdout);
        char c;
        // ls prints nothing on stdout, which looks like a normal end. That it failed is known only
        // from its exit status, in Finish.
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
    // A program that cannot be started is reported by the constructor, before anything is written.
    EXPECT_THROW(ChildProcess({"no-such-program-here"}, ChildProcess::Pipe::kStdin), Failure);
}

}  // namespace
}  // namespace dravelin::tool
