/*
 * Settles the colours of a join and words them for a report. EditColour gathers each item's
 * colours as sources, has one output description decided from them, and derives from it the depth
 * to render at and the bits to encode. ColourReport later holds each item against that
 * description. Both read an item's colours through ColourOf, so a still counts the same in the
 * decision as in the report.
 */
#include "tool/commands/JoinColour.h"

namespace dravelin::tool {

namespace {

const ColourDescription& ColourOf(const EditItem& item) {
    static const ColourDescription still = StillColour();
    return item.still ? still : item.info.colour;
}

// What a conversion between two signals does, in a few words.
std::string HowConverted(const ColourDescription& from, const ColourDescription& to) {
    if (IsHdr(from) && !IsHdr(to)) return "tone-mapped into SDR";
    if (!IsHdr(from) && IsHdr(to)) {
        return "SDR white at 203 cd/m² (ITU-R BT.2408)";
    }
    if (IsHdr(from)) return "through display light";
    return "its primaries converted";
}

}  // namespace

EditColours EditColour(const std::vector<EditItem>& items, std::optional<minihost::Depth> depth,
                       const std::string& output, std::optional<VideoCodec> codec) {
    EditColours edit;
    if (StatesColours(output, codec)) {
        std::vector<ColourSource> sources;
        for (const EditItem& item : items) {
            sources.push_back({ColourOf(item), item.info.signal, item.still});
        }
        edit.output = DecideOutputColour(sources, depth == minihost::Depth::k8);
    }
    // The render depth must be taken from the decided bits before the next line replaces them with
    // what the output encodes. With no depth given, 10 decided bits render at k16 and 8 at k8.
    edit.render = depth.value_or(edit.output.bits > 8 ? minihost::Depth::k16 : minihost::Depth::k8);
    edit.output.bits = EncodedBits(output, edit.output.bits, codec);
    return edit;
}

std::string ColourReport(const OutputColour& colour, const std::vector<EditItem>& items) {
    std::string text = "colour: " + DescribeOutput(colour) + "\n";
    for (const EditItem& item : items) {
        const ColourDescription& c = ColourOf(item);
        if (!ConversionFilters(c, colour.colour).empty()) {
            text += "  " + item.name + ": converted from " + SignalName(c) + " to " +
                    SignalName(colour.colour) + ", " + HowConverted(c, colour.colour) + "\n";
        }
        if (item.info.signal.dolby_vision) {
            text += "  " + item.name +
                    ": its Dolby Vision metadata is left out; the output is plain " +
                    SignalName(colour.colour) + "\n";
        }
    }
    return text;
}

}  // namespace dravelin::tool
