// A rendered world as a file or an encoder takes it: read at the render's
// file depth, laid over the background, and for an encoder turned into its
// bytes, in one pass over each row, rows in parallel on the host's pool.
#pragma once

#include <cstdint>

#include "minihost/ThreadPool.h"
#include "minihost/World.h"
#include "tool/composite/Background.h"
#include "tool/image/Picture.h"

namespace dravelin::tool {

// What stays the same for every frame of a job. A background image must be
// of the frames' size.
struct FrameOutput {
    FileDepth samples = FileDepth::k8;  // the render's file kind
    const Background* background = nullptr;
    // Reset each row of the world once read (World::ResetRow), for a world
    // that is rendered into again.
    bool clear = false;
};

// The picture at the render's file depth; `into` is made of the world's
// size once and then reused.
void WorldToPicture(minihost::World& world, const FrameOutput& output, Picture& into,
                    minihost::ThreadPool& pool);

// The encoder's raw frame: 8-bit RGBA, straight alpha when the format keeps
// it, else the picture over black, opaque. into holds width * height * 4.
void WorldToBytes(minihost::World& world, const FrameOutput& output, bool keeps_alpha,
                  uint8_t* into, minihost::ThreadPool& pool);
// The same at 16 bits: little-endian RGBA at 65535. into holds width *
// height * 8.
void WorldToBytes16(minihost::World& world, const FrameOutput& output, bool keeps_alpha,
                    uint8_t* into, minihost::ThreadPool& pool);

}  // namespace dravelin::tool
