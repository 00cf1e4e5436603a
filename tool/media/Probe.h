// What ffprobe tells about a clip: the first video stream's size, rate,
// pixel aspect and length, and whether it has sound.
#pragma once

#include <cstdint>
#include <string>

#include "tool/media/Signal.h"
#include "tool/media/Video.h"

namespace dravelin::tool {

// A positive fraction such as 30000/1001.
struct Ratio {
    int64_t num = 1;
    int64_t den = 1;
    double value() const { return static_cast<double>(num) / static_cast<double>(den); }
    std::string Text(char separator = '/') const;  // "30000/1001"
    bool operator==(const Ratio&) const = default;
};

struct ClipInfo {
    int32_t width = 0;  // upright, as shown
    int32_t height = 0;
    // Degrees clockwise, 0 up to 360, that the picture is turned to be shown
    // upright (its display matrix).
    double turn = 0;
    Ratio rate;          // frames per second
    Ratio pixel_aspect;  // width over height of one pixel; 1:1 when unknown
    // Where the picture ends on the file's time line (which starts with the
    // first of its streams), else the file's length; under a year.
    double seconds = 0;
    double picture_start = 0;  // seconds the picture starts after the file
    bool has_audio = false;
    int32_t sample_rate = 0;  // of the first audio stream
    // The picture's colours as the file describes them; what it leaves out,
    // as players take it: BT.709 from 720 lines up, else BT.601, limited range.
    ColourDescription colour;
    ClipSignal signal;           // its bit depth, chroma location and HDR metadata
    int32_t channels = 0;        // of the first audio stream
    std::string channel_layout;  // of the first audio stream, as ffmpeg names it ("stereo")
};

// Seconds for messages: "1.96", "4", "3.1536e+07".
std::string FormatSeconds(double seconds);

// Reads ffprobe's flat output (-of flat, streams and format). `name` names
// the clip in the one-line failures: no video stream, no size, no rate, no
// length, and values outside what a real clip has (a length of a year or
// more, a rate outside 1/1001..1000 fps, a sample rate above 768 kHz), which
// a crafted file may claim.
ClipInfo ParseProbe(const std::string& flat, const std::string& name);

// A file as ffmpeg's inputs name it, so that no part of its name reads as a
// protocol or an option.
std::string MediaUrl(const std::string& path);

// Runs ffprobe on path. A missing, unreadable or corrupt file fails with one
// line naming it.
ClipInfo ProbeClip(const std::string& path);

// Whether path is an ISO media file (.mp4, .mov) in fragments: a moof box
// among its top-level boxes.
bool IsFragmented(const std::string& path);

}  // namespace dravelin::tool
