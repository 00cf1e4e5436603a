// How `dravelin join` lays two clips end to end: which output frame comes
// from which clip, where B sits in A's frame, and the ffmpeg filters that
// decode the pictures and mix the sound to match.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tool/Probe.h"

namespace dravelin::tool {

// All in frames at A's rate. Output frame i is A's frame i before
// `offset`; frames offset .. offset + duration - 1 are the transition, A's
// frame i over B's frame i - offset; after it, B's frame i - offset.
struct JoinTiming {
    Ratio rate;  // A's
    int64_t offset = 0;
    int64_t duration = 0;
    int64_t a_frames = 0;  // A's length at its rate
    int64_t b_frames = 0;  // B's length, retimed to A's rate
    int64_t total() const { return offset + b_frames; }
    double Seconds(int64_t frames) const {
        return static_cast<double>(frames) * static_cast<double>(rate.den) /
               static_cast<double>(rate.num);
    }
};

// The transition starts `offset` seconds into A (by default where it ends
// as it ends A) and lasts `duration` seconds. A duration of no whole frame,
// longer than either clip, or an offset that ends it after A is a usage
// Failure naming the value.
JoinTiming PlanTiming(const ClipInfo& a, const ClipInfo& b, std::optional<double> offset,
                      double duration);

// Where B's picture lands in A's frame: as large as fits with its shape on
// screen kept, centred.
struct Placement {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
Placement FitInside(const ClipInfo& frame, const ClipInfo& clip);

// Straight RGBA, 8 bits or 16 (little-endian) per channel: what the encoder
// takes, and what the render's worlds are made from.
enum class FrameFormat { kRgba8, kRgba16 };
// Bytes of one decoded frame.
size_t FrameBytes(FrameFormat format, int32_t width, int32_t height);

// Frames at rate that a decoder adds at most, holding the last, to a clip
// that runs short of its stated length.
int64_t HeldFrames(const Ratio& rate);

// ffmpeg's arguments (program name first) to decode `clip` at path into
// exactly `frames` raw frames on its standard output: at `frame`'s rate and
// size from the file's start, placed as FitInside says on black, the last
// frame held when the clip runs short by at most HeldFrames.
std::vector<std::string> DecoderArgs(const std::string& path, const ClipInfo& clip,
                                     const ClipInfo& frame, FrameFormat format, int64_t frames);

// The sound of the join as an ffmpeg filter graph whose output is [sound]:
// A's sound, crossfaded to B's over the transition, then B's; a clip without
// sound counts as silence. Inputs are [a_input:a:0] and [b_input:a:0].
// Empty when neither clip has sound.
std::string SoundGraph(const JoinTiming& timing, const ClipInfo& a, const ClipInfo& b, int a_input,
                       int b_input);

}  // namespace dravelin::tool
