// The options that ask things of an output's encoder (--codec, --crf,
// --bitrate, --preset) checked against what its codec takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/cli/Options.h"
#include "tool/cli/VideoNames.h"

namespace dravelin::tool {

// What a codec takes of those options; each codec's row in
// tool/media/Codecs.h holds its own.
struct EncoderTakes {
    std::vector<Container> containers;  // that hold it
    const char* encoder;                // its name in messages ("x264")
    bool quality;                       // a CRF or a bitrate
    int32_t max_crf;                    // with quality
    bool preset;                        // x264's and x265's presets
};

// Fails with one usage line when the container of `output` cannot hold the
// codec --codec asks for.
void CheckCodecOption(const std::string& output, VideoCodec asked, const EncoderTakes& takes);

// Fails with one usage line when the output's codec takes not what the
// options ask of it, or they ask twice.
void CheckEncoderOptions(const Options& options, VideoCodec codec, const EncoderTakes& takes);

}  // namespace dravelin::tool
