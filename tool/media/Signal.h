// What a clip's samples carry beyond the colour tags: their bit depth,
// where chroma sits, and the HDR metadata of a PQ clip (its mastering
// display and content light), as ffprobe reads them from the container and
// the first frame; and whether Dolby Vision metadata rides along.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

struct ClipSignal {
    int32_t bits = 8;  // of the first component
    std::string pix_fmt;
    std::string chroma_location;  // ffmpeg's name; "unspecified" when the file says none
    HdrMetadata hdr;
    bool dolby_vision = false;
    bool operator==(const ClipSignal&) const = default;
};

// Bits of the first component of a pixel format libavutil names; 8 for a
// name it does not know.
int32_t BitsOf(const std::string& pix_fmt);

// Reads ffprobe's flat output of the first video stream's pix_fmt,
// chroma_location and side data and of its first frame's side data. A
// value ffprobe leaves out keeps its default; the frame's metadata comes
// after the container's, which it fills in where that says nothing.
ClipSignal ParseSignal(const std::string& flat);

// Runs ffprobe on the first video stream of path; fails with one line
// naming it.
ClipSignal ProbeSignal(const std::string& path);

}  // namespace dravelin::tool
