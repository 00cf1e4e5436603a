// Videos through ffmpeg, run as a process with an argument vector (never a
// shell) and fed raw RGBA frames through a pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tool/base/Process.h"
#include "tool/cli/VideoNames.h"
#include "tool/media/OutputColour.h"
#include "tool/media/SoundMix.h"

namespace dravelin::tool {

// A path of one of kContainers.
bool IsVideoPath(const std::string& path);
// Whether the format of path holds sound.
bool HoldsSound(const std::string& path);
// Whether the format of path states how its samples are read as colours: a
// .gif holds sRGB and says nothing. True for a path of no known format.
// `codec`: unset for the container's own.
bool StatesColours(const std::string& path, std::optional<VideoCodec> codec = std::nullopt);
// The bits of the samples the format of path is written with when `wanted`
// are asked for: .mov's ProRes 4444 is 10 whatever is asked, a .gif 8.
int32_t EncodedBits(const std::string& path, int32_t wanted,
                    std::optional<VideoCodec> codec = std::nullopt);

// Encoder settings for the codecs that take them (tool/cli/EncoderOptions.h
// checks them); unset, each codec's own default (x264's CRF 23 and preset
// medium, VP9's CRF 32).
struct EncoderSettings {
    std::optional<int> crf;
    std::optional<Preset> preset;    // x264's and x265's
    std::optional<int64_t> bitrate;  // bits per second: a target instead of a quality
};
// What an encoder makes: frames of this size and rate, and, unless it is
// empty, the sound of the mix.
struct VideoStream {
    std::optional<VideoCodec> codec;  // unset: the container's own
    int32_t width = 0;
    int32_t height = 0;
    std::string rate;        // frames per second, "25" or "30000/1001"
    int64_t aspect_num = 1;  // the frames' pixel aspect, width over height
    int64_t aspect_den = 1;
    bool deep = false;          // frames of 16-bit little-endian RGBA instead of 8-bit
    bool clear_pixels = false;  // frames may hold transparent pixels
    SoundMix sound;
    // What the file says of its colours, and what its samples are made
    // with from the frames' RGB, at its bit depth (formats of RGB, .gif,
    // ignore it).
    OutputColour colour;
    EncoderSettings settings;
    // A filter that turns the frames before they are encoded (a stretch
    // stored as the copied frames beside it are); empty: none.
    std::string turn;
    // ffmpeg's video codec arguments after the format's own, which they
    // override (a stretch encoded to match a copied stream). The colour
    // arguments follow the encoder its -c:v names, and its -x265-params
    // are merged with theirs.
    std::vector<std::string> video_args;
};

// Writes only the sound of an ffmpeg filter graph (its output labelled
// [sound]) over inputs (each its input options, "-i" and the file) to path,
// in the codec the format of `like` gives sound beside the video codec
// `codec`. Fails with ffmpeg's own last message.
void EncodeSound(const std::string& path, const std::string& like, VideoCodec codec,
                 const std::vector<std::vector<std::string>>& inputs, const std::string& graph);
// The same for the sound of a mix.
void EncodeSound(const std::string& path, const std::string& like, VideoCodec codec,
                 const SoundMix& mix);

class VideoEncoder {
public:
    // Starts ffmpeg writing `path` (its extension picks the codec).
    // sRGB frames, described as BT.709.
    VideoEncoder(const std::string& path, int32_t width, int32_t height, double fps,
                 bool clear_pixels, const EncoderSettings& settings = {});
    VideoEncoder(const std::string& path, const VideoStream& stream);
    // Stops an unfinished ffmpeg; its partial file is the caller's to remove.
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Whether the format keeps alpha; without it, frames go over black.
    bool keeps_alpha() const { return keeps_alpha_; }
    size_t frame_bytes() const { return static_cast<size_t>(width_) * height_ * pixel_bytes_; }
    // One frame of frame_bytes() RGBA, 8-bit unless deep, in order (see
    // WorldToBytes). A frame larger than the pipe goes to ffmpeg without a
    // copy, so its bytes must stay unchanged until the next Write has
    // returned, or Close.
    void Write(const uint8_t* rgba);
    // Ends the input and waits; fails with ffmpeg's own last message.
    void Close();

private:
    bool keeps_alpha_;
    bool clear_gif_frames_ = false;
    // A PQ output's colours, for its container's boxes.
    std::optional<OutputColour> hdr_;
    std::string path_;
    int32_t width_, height_;
    size_t pixel_bytes_;
    // Before ffmpeg_, which must end first (see MixFeed).
    std::unique_ptr<MixFeed> sound_;
    std::unique_ptr<ChildProcess> ffmpeg_;
};

}  // namespace dravelin::tool
