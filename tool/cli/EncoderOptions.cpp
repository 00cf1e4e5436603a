/*
 * Checks the encoder options against the EncoderTakes of the chosen codec and throws a UsageError
 * at the first that does not fit. CheckCodecOption asks whether the output's container can hold
 * the codec; CheckEncoderOptions goes on to quality, bitrate and preset.
 */
#include "tool/cli/EncoderOptions.h"

#include <algorithm>

#include "tool/base/Failure.h"
#include "tool/base/OutputFile.h"

namespace dravelin::tool {

void CheckCodecOption(const std::string& output, VideoCodec asked, const EncoderTakes& takes) {
    const std::optional<Container> container = ContainerOf(output);
    if (!container || std::find(takes.containers.begin(), takes.containers.end(), *container) ==
                          takes.containers.end()) {
        throw UsageError(std::string("--codec ") + NameOf(asked) + ": a " + ExtensionOf(output) +
                         " output cannot hold it");
    }
}

void CheckEncoderOptions(const Options& o, VideoCodec codec, const EncoderTakes& takes) {
    const std::string in = ExtensionOf(o.output) + " in " + NameOf(codec);
    if (o.crf && !takes.quality) {
        throw UsageError("--crf is for H.264, HEVC and VP9, not " + in);
    }
    if (o.bitrate && !takes.quality) {
        throw UsageError("--bitrate is for H.264, HEVC and VP9, not " + in);
    }
    // The option's parser accepts 0..63 whatever the codec, so the codec's own limit applies here:
    // with a max_crf of 51, 60 was parsed but fails now.
    if (o.crf && *o.crf > takes.max_crf) {
        throw UsageError("--crf " + std::to_string(*o.crf) + " is above " + takes.encoder + "'s " +
                         std::to_string(takes.max_crf));
    }
    if (o.crf && o.bitrate) {
        throw UsageError("--crf and --bitrate each set the quality; give one");
    }
    if (o.preset && !takes.preset) {
        throw UsageError("--preset is for x264 and x265, not " + in);
    }
}

}  // namespace dravelin::tool
