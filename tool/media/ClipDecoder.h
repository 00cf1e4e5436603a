// One clip decoded by an ffmpeg child process into raw frames, frame by
// frame, at the join's rate and frame size; and those frames as the host's
// worlds.
#pragma once

#include <cstdint>
#include <string>

#include "minihost/ThreadPool.h"
#include "minihost/World.h"
#include "tool/base/Process.h"
#include "tool/media/RawFrames.h"

namespace dravelin::tool {

class ClipDecoder {
public:
    // Starts decoding `frames` frames of clip (at path) from `in` seconds on,
    // as DecoderArgs says.
    ClipDecoder(const std::string& path, const ClipInfo& clip, const ClipInfo& frame,
                FrameFormat format, int64_t frames, double in = 0);

    size_t frame_bytes() const { return frame_bytes_; }
    // The next frame into frame_bytes() bytes. Fails with one line naming the
    // clip when ffmpeg does or the clip ends well before its stated length
    // (a truncated file), and with the same line on every later call; after
    // the last frame, waits for ffmpeg to end.
    void Read(uint8_t* into);

private:
    ChildProcess child_;
    std::string path_;
    size_t frame_bytes_;
    int64_t left_;
    int64_t read_ = 0;
    Ratio rate_;
    double stated_seconds_;
    std::string failure_;
};

// A decoded frame as the host's world of the same size: the 8-bit format into
// an 8-bit world, the 16-bit one into a 16-bit world. Rows in parallel.
void RawToWorld(const uint8_t* raw, FrameFormat format, minihost::World& world,
                minihost::ThreadPool& pool);

// The colours of a frame of width x height in format brought through
// ffmpeg's filters (ConversionFilters), in place; its alpha as it was.
// Fails with ffmpeg's own last line.
void ConvertFrame(uint8_t* raw, FrameFormat format, int32_t width, int32_t height,
                  const std::string& filters);

// Whether every pixel of a decoded frame is opaque.
bool Opaque(const uint8_t* raw, FrameFormat format, size_t bytes);

}  // namespace dravelin::tool
