// The colours of a join, decided once for the whole edit: the output's
// description and bit depth, the depth the frames are rendered at, and
// what --dry-run says of them and of each clip brought into them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "minihost/World.h"
#include "tool/cli/VideoNames.h"
#include "tool/commands/JoinPlan.h"
#include "tool/media/OutputColour.h"

namespace dravelin::tool {

// The edit's colours: the output's description, and the depth every frame
// is decoded and rendered at.
struct EditColours {
    OutputColour output;
    minihost::Depth render = minihost::Depth::k8;
};

// From the items; `depth` is --depth, if given. Frames are rendered at 16
// bits where the output would have more than 8, which --depth 8 keeps at 8
// where its format has a choice (.mov's ProRes has 10 whatever it is
// given). An output that states no colours (a .gif) is 8-bit BT.709 SDR,
// which its sRGB frames are taken as. `codec`: the output's, unset for
// its container's own.
EditColours EditColour(const std::vector<EditItem>& items, std::optional<minihost::Depth> depth,
                       const std::string& output, std::optional<VideoCodec> codec = std::nullopt);

// The lines --dry-run prints: the output's description, each item
// converted into it and how, and each item's Dolby Vision metadata left out.
std::string ColourReport(const OutputColour& colour, const std::vector<EditItem>& items);

}  // namespace dravelin::tool
