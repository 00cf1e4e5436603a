// Many frames of one job through a bounded pipeline: a fixed set of slots
// (the caller's reusable worlds and buffers) circulates between the stages,
// so memory is bounded by the frames in flight and no frame is allocated
// afresh. How a command uses it:
//
//   struct Slot { minihost::World world; std::vector<uint8_t> bytes; };
//   const FramePlan plan = PlanFrames(count, threads, bytes_per_slot, true);
//   std::vector<Slot> slots(plan.slots);  // each made once, reused
//   FrameStages stages;
//   stages.read = [&](size_t i, size_t s) { ... };    // optional: in index order
//   stages.render = [&](size_t i, size_t s) { ... };  // several frames at once
//   stages.write = [&](size_t i, size_t s) { ... };   // in index order when ordered
//   RunFrames(plan, stages, progress);
//
// read runs one frame at a time, in index order (a decoder's pipe); render
// runs on plan.workers threads at once; write runs on the calling thread in
// index order when the plan is ordered (an encoder's pipe), so it overlaps
// the renders of later frames, and otherwise right after render on the same
// worker. An ordered write may leave the slot's bytes with the encoder (see
// VideoEncoder::Write): its slot is used again only after the next write
// has returned. The first exception of any stage stops the job: no stage starts on
// another frame, and RunFrames throws it once every stage has returned.
#pragma once

#include <cstddef>
#include <functional>

#include "tool/base/Progress.h"

namespace dravelin::tool {

struct FramePlan {
    size_t count = 0;    // frames in the job, indexed 0..count-1
    size_t workers = 1;  // frames rendered at once
    size_t slots = 1;    // frames in flight, workers included
    bool ordered = false;
};

// workers: at most `threads` (0: all hardware threads), at most count, at
// most a few, and few enough that the slots of slot_bytes each stay within a memory budget;
// an ordered job gets spare slots so that rendering goes on while one frame
// is written.
FramePlan PlanFrames(size_t count, unsigned threads, size_t slot_bytes, bool ordered);

using FrameStage = std::function<void(size_t index, size_t slot)>;

struct FrameStages {
    FrameStage read;  // may be empty
    FrameStage render;
    FrameStage write;  // may be empty
};

void RunFrames(const FramePlan& plan, const FrameStages& stages, Progress& progress);

}  // namespace dravelin::tool
