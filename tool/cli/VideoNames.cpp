/*
 * Turns the command line's container and codec names into values and lists them for messages, both
 * from the header's tables, so that a new row is parsed and listed alike.
 */
#include "tool/cli/VideoNames.h"

#include <vector>

#include "tool/base/OutputFile.h"

namespace dravelin::tool {

std::optional<Container> ContainerOf(const std::string& path) {
    return FindNamed(kContainers, ExtensionOf(path));
}

std::string ContainerNames() { return ListNames(NamesOf(kContainers)); }

namespace {

// The first of --codec's choices, which leaves the codec to the output.
constexpr const char* kAutoCodec = "auto";

}  // namespace

std::optional<VideoCodec> ParseCodecChoice(const std::string& text) {
    if (text == kAutoCodec) return std::nullopt;
    const std::optional<VideoCodec> codec = FindNamed(kVideoCodecs, text);
    // The table holds gif, so the lookup finds it; it is refused here just as CodecChoices leaves
    // it out, and the two must stay alike.
    if (!codec || *codec == VideoCodec::kGif) {
        throw UsageError("--codec: '" + text + "' is not one of " + CodecChoices());
    }
    return codec;
}

std::string CodecChoices() {
    std::vector<std::string> names = {kAutoCodec};
    for (const NameRow<VideoCodec>& row : kVideoCodecs) {
        if (row.value != VideoCodec::kGif) names.push_back(row.name);
    }
    return ListNames(names, "|", "|");
}

}  // namespace dravelin::tool
