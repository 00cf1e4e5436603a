// The video codecs an output is written in, one row each: the containers
// that hold it, how a whole output is encoded in it, what of a clip's stream
// can be copied into it, how a stretch between copied pieces is encoded to
// match them, and how its packets show keyframes and parameter sets.
// Another codec is one more row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tool/cli/VideoNames.h"
#include "tool/media/NalUnits.h"
#include "tool/media/Packets.h"

namespace dravelin::tool {

struct CodecRow {
    VideoCodec codec;
    EncoderTakes takes;                   // the containers that hold it, and its settings
    std::optional<Container> default_in;  // the container it is written in unless asked
    // libavcodec's name, and the command line's.
    const char* name() const { return NameOf(codec); }

    // A whole output encoded by ffmpeg.
    std::vector<std::string> encoder;     // its arguments after the inputs
    const char* filters;                  // before the conversion to YUV; may be empty
    const char* yuv_format;               // null: the codec takes RGB (a GIF's palette)
    const char* yuv_format_10;            // the same at 10 bits
    bool alpha;                           // keeps transparent pixels
    const char* default_crf;              // given unless a CRF or a bitrate is; may be null
    std::vector<std::string> sound_args;  // the sound beside it; empty: none

    // Clips' streams copied into it.
    CodedUnits units;
    std::vector<std::string> pix_fmts;  // that can be copied; empty: none is
    std::vector<std::string> profiles;  // libavcodec's names; empty: any
    bool one_profile;                   // every copied clip in the first's (one sample entry)
    // ffmpeg's codec arguments for a stretch encoded between copied streams
    // like `like`, at about `bits_per_second`, so that the seam does not
    // show and one decoder reads through it.
    std::vector<std::string> (*stretch)(const VideoTrack& like, int64_t bits_per_second);
};

const std::vector<CodecRow>& Codecs();
// The row of libavcodec's name, or null.
const CodecRow* CodecNamed(const std::string& name);

const CodecRow& CodecOf(VideoCodec codec);

// The codec an output at `path` is written in, by the container of its
// extension: `asked`, or unasked `first_clip` (libavcodec's name of the
// first video clip's codec, or empty) when the container holds it and else
// the container's own; null for a container no row holds. An asked codec
// the container cannot hold fails (the command line's check comes first).
const CodecRow* OutputCodec(const std::string& path, std::optional<VideoCodec> asked,
                            const std::string& first_clip);

}  // namespace dravelin::tool
