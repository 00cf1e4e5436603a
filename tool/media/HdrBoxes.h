// The output's colours in its container: the stream's tags, and a PQ
// stream's mastering display and content light as stream side data, which
// the MP4 and QuickTime muxers write as their mdcv and clli boxes (ffmpeg's
// encoders of this FFmpeg leave those out).
#pragma once

#include <string>

#include "tool/media/OutputColour.h"

struct AVStream;

namespace dravelin::tool {

// Gives a video stream that is about to be written the colours: its tags
// and chroma location in its parameters, the HDR metadata as side data.
void StateColour(AVStream* stream, const OutputColour& colour);

// Rewrites the .mp4 or .mov at path, its packets as they are, with the
// colours on its first video stream. Fails with one line and leaves it as
// it was.
void AddHdrBoxes(const std::string& path, const OutputColour& colour);

}  // namespace dravelin::tool
