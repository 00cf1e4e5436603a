// A clip as raw frames: the frame's format and size in bytes, where the
// picture sits in the frame, and the ffmpeg arguments that decode it so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/media/Probe.h"

namespace dravelin::tool {

// Whole frames at rate in `seconds`, rounded to nearest; counts too large
// for any job come out as one such count.
int64_t FramesIn(double seconds, const Ratio& rate);

// Where a picture lands in the output's frame: as large as fits with its
// shape on screen kept, centred.
struct Placement {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
Placement FitInside(const ClipInfo& frame, const ClipInfo& clip);

// Straight RGBA, 8 bits or 16 (little-endian) per channel: what the encoder
// takes, and what the render's worlds are made from.
enum class FrameFormat { kRgba8, kRgba16 };
// Bytes of one decoded frame.
size_t FrameBytes(FrameFormat format, int32_t width, int32_t height);

// Fails with one line naming `what` when ffmpeg cannot take raw frames of
// width x height: it holds pictures of fewer than 2^28 pixels, counting a
// margin of 128 on each side (16255x16255 at most when square).
void CheckFfmpegFrame(const std::string& what, int32_t width, int32_t height);

// Frames at rate that a decoder adds at most, holding the last, to a clip
// that runs short of its stated length.
int64_t HeldFrames(const Ratio& rate);

// The filters (ffmpeg's -vf syntax) that turn a clip's decoded pictures into
// the output's frames: turned upright, scaled and placed as FitInside says on
// black, their colours read by the clip's own description and converted into
// the output's signal (ConversionFilters). The join's decoder runs them
// after picking frames at the output's rate, the preview's after seeking.
std::string FitFilters(const ClipInfo& clip, const ClipInfo& frame, FrameFormat format);

// ffmpeg's arguments (program name first) to decode `clip` at path into
// exactly `frames` raw frames on its standard output: at `frame`'s rate and
// size from `in` seconds on the file's time line, fitted by FitFilters, the
// last frame held when the clip runs short by at most HeldFrames.
std::vector<std::string> DecoderArgs(const std::string& path, const ClipInfo& clip,
                                     const ClipInfo& frame, FrameFormat format, int64_t frames,
                                     double in = 0);

// ffmpeg's arguments to pass one raw frame, read from descriptor 3, through
// filters to its standard output in the same format.
std::vector<std::string> ConverterArgs(FrameFormat format, int32_t width, int32_t height,
                                       const std::string& filters);

}  // namespace dravelin::tool
