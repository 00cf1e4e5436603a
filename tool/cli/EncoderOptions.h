// The options that ask things of an output's encoder (--codec, --crf,
// --bitrate, --preset) checked against what its codec takes.
#pragma once

#include <string>

#include "tool/cli/Options.h"
#include "tool/cli/VideoNames.h"

namespace dravelin::tool {

// Fails with one usage line when the container of `output` cannot hold the
// codec --codec asks for.
void CheckCodecOption(const std::string& output, VideoCodec asked, const EncoderTakes& takes);

// Fails with one usage line when the output's codec takes not what the
// options ask of it, or they ask twice.
void CheckEncoderOptions(const Options& options, VideoCodec codec, const EncoderTakes& takes);

}  // namespace dravelin::tool
