// Videos through ffmpeg, run as a process with an argument vector (never a
// shell) and fed raw RGBA frames through a pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tool/Process.h"

namespace dravelin::tool {

// .mp4, .mov, .webm, .gif
bool IsVideoPath(const std::string& path);

class VideoEncoder {
public:
    // Starts ffmpeg writing `path` (its extension picks the codec).
    VideoEncoder(const std::string& path, int32_t width, int32_t height, double fps);
    // Stops an unfinished ffmpeg; its partial file is the caller's to remove.
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Whether the format keeps alpha; without it, frames go over black.
    bool keeps_alpha() const { return keeps_alpha_; }
    size_t frame_bytes() const { return static_cast<size_t>(width_) * height_ * 4; }
    // One frame of frame_bytes() 8-bit RGBA, in order (see FinishBytes).
    void Write(const uint8_t* rgba);
    // Ends the input and waits; fails with ffmpeg's own last message.
    void Close();

private:
    bool keeps_alpha_;
    int32_t width_, height_;
    std::unique_ptr<ChildProcess> ffmpeg_;
};

}  // namespace dravelin::tool
