// The names of videos' containers, codecs and encoder presets, one row each:
// the command line, its help and the encoders all read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tool/base/Names.h"

namespace dravelin::tool {

// The containers a video is written in, by the extension of its path.
enum class Container { kMp4, kMov, kWebm, kGif };
inline constexpr NameRow<Container> kContainers[] = {
    {".mp4", Container::kMp4},
    {".mov", Container::kMov},
    {".webm", Container::kWebm},
    {".gif", Container::kGif},
};
// The container of path's extension (in any case), or none.
std::optional<Container> ContainerOf(const std::string& path);
// ".mp4, .mov, .webm or .gif"
std::string ContainerNames();

// libavcodec's names of the codecs an output is written in (the rows of
// tool/media/Codecs.h say how).
enum class VideoCodec { kH264, kHevc, kProRes, kVp9, kGif };
inline constexpr NameRow<VideoCodec> kVideoCodecs[] = {
    {"h264", VideoCodec::kH264}, {"hevc", VideoCodec::kHevc}, {"prores", VideoCodec::kProRes},
    {"vp9", VideoCodec::kVp9},   {"gif", VideoCodec::kGif},
};
inline const char* NameOf(VideoCodec codec) { return NameOf(kVideoCodecs, codec); }
// What --codec takes: auto (none), or a codec other than a .gif's own.
std::optional<VideoCodec> ParseCodecChoice(const std::string& text);
// "auto|h264|hevc|prores|vp9"
std::string CodecChoices();

// What a codec takes of the options that ask things of its encoder
// (tool/cli/EncoderOptions.h checks them); each codec's row in
// tool/media/Codecs.h holds its own.
struct EncoderTakes {
    std::vector<Container> containers;  // that hold it
    const char* encoder;                // its name in messages ("x264")
    bool quality;                       // a CRF or a bitrate
    int32_t max_crf;                    // with quality
    bool preset;                        // x264's and x265's presets
};

// x264's and x265's speed presets, fastest first.
enum class Preset {
    kUltrafast,
    kSuperfast,
    kVeryfast,
    kFaster,
    kFast,
    kMedium,
    kSlow,
    kSlower,
    kVeryslow
};
inline constexpr NameRow<Preset> kPresets[] = {
    {"ultrafast", Preset::kUltrafast}, {"superfast", Preset::kSuperfast},
    {"veryfast", Preset::kVeryfast},   {"faster", Preset::kFaster},
    {"fast", Preset::kFast},           {"medium", Preset::kMedium},
    {"slow", Preset::kSlow},           {"slower", Preset::kSlower},
    {"veryslow", Preset::kVeryslow},
};
// The encoders' own, when none is given.
inline constexpr Preset kDefaultPreset = Preset::kMedium;

}  // namespace dravelin::tool
