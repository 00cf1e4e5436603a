// Videos through ffmpeg, run as a process with an argument vector (never a
// shell) and fed raw RGBA frames through a pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tool/Process.h"

namespace dravelin::tool {

// .mp4, .mov, .webm, .gif
bool IsVideoPath(const std::string& path);
// Whether the format of path holds sound.
bool HoldsSound(const std::string& path);

// What an encoder makes: frames of this size and rate, and, when sound_graph
// is set, the sound of that ffmpeg filter graph (its output labelled
// [sound]) over the files of sound_inputs, which are its inputs 1, 2...
struct VideoStream {
    int32_t width = 0;
    int32_t height = 0;
    std::string rate;        // frames per second, "25" or "30000/1001"
    int64_t aspect_num = 1;  // the frames' pixel aspect, width over height
    int64_t aspect_den = 1;
    bool deep = false;          // frames of 16-bit little-endian RGBA instead of 8-bit
    bool clear_pixels = false;  // frames may hold transparent pixels
    std::vector<std::string> sound_inputs;
    std::string sound_graph;
};

class VideoEncoder {
public:
    // Starts ffmpeg writing `path` (its extension picks the codec).
    VideoEncoder(const std::string& path, int32_t width, int32_t height, double fps,
                 bool clear_pixels);
    VideoEncoder(const std::string& path, const VideoStream& stream);
    // Stops an unfinished ffmpeg; its partial file is the caller's to remove.
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Whether the format keeps alpha; without it, frames go over black.
    bool keeps_alpha() const { return keeps_alpha_; }
    size_t frame_bytes() const { return static_cast<size_t>(width_) * height_ * pixel_bytes_; }
    // One frame of frame_bytes() RGBA, 8-bit unless deep, in order (see
    // FinishBytes). A frame larger than the pipe goes to ffmpeg without a
    // copy, so its bytes must stay unchanged until the next Write has
    // returned, or Close.
    void Write(const uint8_t* rgba);
    // Ends the input and waits; fails with ffmpeg's own last message.
    void Close();

private:
    bool keeps_alpha_;
    bool clear_gif_frames_ = false;
    std::string path_;
    int32_t width_, height_;
    size_t pixel_bytes_;
    std::unique_ptr<ChildProcess> ffmpeg_;
};

}  // namespace dravelin::tool
