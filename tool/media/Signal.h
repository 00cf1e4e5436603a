// What a clip's samples carry beyond the colour tags: their bit depth,
// where chroma sits, and the HDR metadata of a PQ clip (its mastering
// display and content light), as ffprobe reads them from the container and
// the first frame; and the Dolby Vision metadata that rides along.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tool/media/Flat.h"

namespace dravelin::tool {

// In the units of HEVC's SEI and of x265's master-display: chromaticities
// in 0.00002, luminance in 0.0001 cd/m².
struct MasteringDisplay {
    int64_t green_x = 0, green_y = 0, blue_x = 0, blue_y = 0, red_x = 0, red_y = 0;
    int64_t white_x = 0, white_y = 0;
    int64_t max_luminance = 0, min_luminance = 0;
    bool operator==(const MasteringDisplay&) const = default;
};
struct ContentLight {
    int32_t max_cll = 0;   // cd/m² of the brightest pixel
    int32_t max_fall = 0;  // cd/m² of the brightest frame's average
    bool operator==(const ContentLight&) const = default;
};
struct HdrMetadata {
    std::optional<MasteringDisplay> display;
    std::optional<ContentLight> light;
    bool empty() const { return !display && !light; }
    bool operator==(const HdrMetadata&) const = default;
};

// A Dolby Vision stream's configuration, as its container's record (an
// .mp4's dvcC or dvvC box) states it. A stream whose frames alone show
// Dolby Vision states none: its base layer is taken as playing alone.
struct DolbyVision {
    bool configured = false;  // the record was there
    int32_t profile = -1;     // -1: none that can be read
    // dv_bl_signal_compatibility_id: what the base layer shows as without
    // Dolby Vision; -1: none that can be read.
    int32_t compatibility = -1;
    bool base_layer = true;
    bool operator==(const DolbyVision&) const = default;
};

// Whether a player without Dolby Vision shows the stream's base layer in
// its own colours, as the colour tags say: HDR10 (1, and a Blu-ray's 6),
// SDR (2) or HLG (4). Profile 5's base (0) holds IPTPQc2, which only its
// metadata turns into colours.
bool PlaysWithoutDolbyVision(const DolbyVision& dv);

struct ClipSignal {
    int32_t bits = 8;  // of the first component
    std::string pix_fmt;
    std::string chroma_location;  // ffmpeg's name; "unspecified" when the file says none
    HdrMetadata hdr;
    std::optional<DolbyVision> dolby_vision;
    bool operator==(const ClipSignal&) const = default;
};

// Bits of the first component of a pixel format libavutil names; 8 for a
// name it does not know.
int32_t BitsOf(const std::string& pix_fmt);

// Reads a video stream's pix_fmt, chroma_location and side data in
// ffprobe's flat output, and the side data of its first frame, if ffprobe
// read one. A value ffprobe leaves out keeps its default; the frame's
// metadata comes after the container's, which it fills in where that says
// nothing.
ClipSignal ParseSignal(const FlatFields& stream, const FlatFields* first_frame);

}  // namespace dravelin::tool
