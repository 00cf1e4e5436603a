// Videos through ffmpeg, run as a process with an argument vector (never a
// shell) and fed raw RGBA frames through a pipe.
#pragma once

#include <sys/types.h>

#include <string>

#include "tool/Pixels.h"

namespace dravelin::tool {

// .mp4, .mov, .webm, .gif
bool IsVideoPath(const std::string& path);
// The full path of a program found on PATH; a Failure when there is none.
std::string FindProgram(const std::string& name);

class VideoEncoder {
public:
    // Starts ffmpeg writing `path` (its extension picks the codec).
    VideoEncoder(const std::string& path, int32_t width, int32_t height, double fps);
    // Stops an unfinished ffmpeg; its partial file is the caller's to remove.
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // One frame, in order. Formats without alpha get the picture over black.
    void Write(const Picture& picture);
    // Ends the input and waits; fails with ffmpeg's own last message.
    void Close();

private:
    std::string FailureText() const;

    bool keeps_alpha_;
    int32_t width_, height_;
    pid_t pid_ = -1;
    int pipe_ = -1;
    int log_ = -1;  // ffmpeg's stderr, read back when it fails
};

}  // namespace dravelin::tool
