// The colours of a join, decided once for the whole edit: the output's
// description and bit depth, the depth the frames are rendered at, and
// what --dry-run says of them and of each clip brought into them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "minihost/World.h"
#include "tool/commands/JoinPlan.h"
#include "tool/media/OutputColour.h"

namespace dravelin::tool {

// The output's colours from the items; `depth` is --depth, if given: 8
// keeps the output at 8 bits. An output that states no colours (a .gif)
// is 8-bit BT.709 SDR, which its sRGB frames are taken as.
OutputColour EditColour(const std::vector<EditItem>& items, std::optional<minihost::Depth> depth,
                        const std::string& output);

// --depth if given, else 16 bits where the output has more than 8.
minihost::Depth RenderDepth(const OutputColour& colour, std::optional<minihost::Depth> depth);

// The lines --dry-run prints: the output's description, each item
// converted into it and how, and each item's Dolby Vision metadata left out.
std::string ColourReport(const OutputColour& colour, const std::vector<EditItem>& items);

}  // namespace dravelin::tool
