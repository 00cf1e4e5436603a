// A PQ stream's mastering display and content light in its container: as
// stream side data, which the MP4 and QuickTime muxers write as their mdcv
// and clli boxes (ffmpeg's encoders of this FFmpeg leave them out).
#pragma once

#include <string>

#include "tool/media/Signal.h"

struct AVStream;

namespace dravelin::tool {

// Gives a stream that is about to be written the metadata as side data.
void AttachHdrMetadata(AVStream* stream, const HdrMetadata& hdr);

// Rewrites the .mp4 or .mov at path, its packets as they are, with the
// metadata on its first video stream. Fails with one line and leaves it
// as it was.
void AddHdrBoxes(const std::string& path, const HdrMetadata& hdr);

}  // namespace dravelin::tool
