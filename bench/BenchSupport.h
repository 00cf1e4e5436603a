// What the benchmarks share: the effect loaded through the stand-in host,
// frames with a picture in them, the wipe's parameters, and the floor (one
// frame copied from memory to memory).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "minihost/Host.h"
#include "minihost/World.h"

namespace dravelin::bench {

// A host on `threads` threads (0: all) with one instance set up by the effect.
struct Session {
    explicit Session(int threads);
    minihost::Host host;
    minihost::Instance instance;
};

// Completion, centre at the layer's middle, direction.
void SetWipe(minihost::Instance& inst, double completion, int32_t width, int32_t height,
             bool reverse);

// Opaque colour ramps with a grid, every frame slightly different.
void Paint(minihost::World& world, int seed);

// Input and output frames to rotate over, enough of them that a frame is
// never still in the cache when it comes round again.
struct FrameSet {
    FrameSet(int32_t width, int32_t height, minihost::Depth depth);
    int32_t width, height;
    minihost::Depth depth;
    std::vector<minihost::World> inputs, outputs;
    size_t count() const { return inputs.size(); }
};

// Copies src into dst row by row on the pool's threads.
void CopyFrame(const minihost::World& src, minihost::World& dst, minihost::ThreadPool& pool);

double Now();  // seconds, monotonic

}  // namespace dravelin::bench
