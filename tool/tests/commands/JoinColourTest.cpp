// What join decides of its colours for the whole edit, and says of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/commands/JoinColour.h"

namespace dravelin::tool {
namespace {

EditItem Item(const char* name, const char* transfer, int bits, bool dolby_vision = false) {
    EditItem item;
    item.name = name;
    item.info.colour.transfer = transfer;
    item.info.colour.primaries = std::string(transfer) == "bt709" ? "bt709" : "bt2020";
    item.info.colour.matrix = std::string(transfer) == "bt709" ? "bt709" : "bt2020nc";
    item.info.signal.bits = bits;
    item.info.signal.dolby_vision = dolby_vision;
    return item;
}
EditItem Still(const char* name) {
    EditItem item;
    item.name = name;
    item.still = true;
    return item;
}

TEST(JoinColour, DepthAndReportFollowTheEdit) {
    const struct {
        const char* name;
        std::vector<EditItem> items;
        std::optional<minihost::Depth> depth;
        minihost::Depth render;
        std::vector<std::string> lines;  // each in the report
        std::vector<std::string> absent;
    } kCases[] = {
        {"an iPhone's HLG with a still",
         {Item("A", "arib-std-b67", 10, true), Still("B")},
         std::nullopt,
         minihost::Depth::k16,
         {"colour: HLG; primaries bt2020, transfer arib-std-b67, matrix bt2020nc, limited "
          "range; 10 bits\n",
          "  A: its Dolby Vision metadata is left out; the output is plain bt2020 HLG\n",
          "  B: converted from bt709 SDR to bt2020 HLG, SDR white at 203 cd/m²"},
         {"  A: converted"}},
        {"--depth 8 on 10-bit SDR",
         {Item("A", "bt709", 10), Item("B", "bt709", 8)},
         minihost::Depth::k8,
         minihost::Depth::k8,
         {"colour: SDR; primaries bt709, transfer bt709, matrix bt709, limited range; 8 bits\n"},
         {"converted", "Dolby"}},
        {"PQ in an SDR edit",
         {Item("A", "bt709", 8), Item("B", "smpte2084", 10)},
         std::nullopt,
         minihost::Depth::k16,
         {"  B: converted from bt2020 PQ to bt709 SDR, tone-mapped into SDR\n"},
         {"  A: converted"}},
        {"--depth 16 on 8-bit SDR",
         {Item("A", "bt709", 8)},
         minihost::Depth::k16,
         minihost::Depth::k16,
         {"; 8 bits\n"},
         {}},
    };
    for (const auto& c : kCases) {
        const OutputColour colour = EditColour(c.items, c.depth);
        EXPECT_EQ(RenderDepth(colour, c.depth), c.render) << c.name;
        const std::string report = ColourReport(colour, c.items);
        for (const std::string& line : c.lines) {
            EXPECT_NE(report.find(line), std::string::npos) << c.name << ": " << report;
        }
        for (const std::string& text : c.absent) {
            EXPECT_EQ(report.find(text), std::string::npos) << c.name << ": " << report;
        }
    }
}

}  // namespace
}  // namespace dravelin::tool
