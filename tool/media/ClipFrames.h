// One clip's frames in any order, decoded with FFmpeg's libraries: the frame
// the join's decoder gives as its n-th, found by seeking to the nearest
// keyframe at or before it and decoding forward. The pictures decoded on the
// way are kept, up to a budget, so that a scrub back and forth over a few
// seconds decodes each of them once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tool/media/RawFrames.h"

namespace dravelin::tool {

class ClipFrames {
public:
    // The clip at path as ClipDecoder would decode it from `in` seconds on,
    // at frame's rate and size in 8-bit RGBA; keeps at most cache_bytes of
    // decoded pictures. Fails with one line naming the clip.
    ClipFrames(const std::string& path, const ClipInfo& clip, const ClipInfo& frame, double in,
               size_t cache_bytes);
    ~ClipFrames();
    ClipFrames(const ClipFrames&) = delete;
    ClipFrames& operator=(const ClipFrames&) = delete;

    // What a decoder of the clip holds beside the pictures kept, about: its
    // reference pictures and those on its threads.
    static size_t HeldBytes(const ClipInfo& clip);

    size_t frame_bytes() const;
    // Frame n (0 at `in`) into frame_bytes() bytes; past the clip's end its
    // last frame. From one thread at a time.
    void Read(int64_t n, uint8_t* into);
    // The same frame scaled down to width x height (a preview's size), into
    // width * height * 4 bytes.
    void Read(int64_t n, uint8_t* into, int32_t width, int32_t height);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dravelin::tool
