// What messages show of the text and numbers they quote.
#include <gtest/gtest.h>

#include "tool/base/Text.h"

namespace dravelin::tool {
namespace {

TEST(ForTerminal, WritesOutWhatATerminalWouldObey) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain a.mp4: does not exist", "plain a.mp4: does not exist"},
        {"two\nlines\r", "two\\nlines\\r"},
        {"\x1b]0;title\x07\x1b[31mred", "\\x1b]0;title\\x07\\x1b[31mred"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\tdel\x7f", "tab\\tdel\\x7f"},
        // UTF-8 passes; C1 controls (U+009B is a CSI) and stray bytes do not.
        {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},
        {"cut \xe2\x9c", "cut \\xe2\\x9c"},
        {"\xff\xfe", "\\xff\\xfe"},
    };
    for (const auto& c : cases) EXPECT_EQ(ForTerminal(c.in), c.out) << c.in;
}

TEST(ForTerminal, ShortensVastWordsAndLinesInTheirMiddle) {
    const std::string path = "/" + std::string(50000, 'a') + "/end.png";
    const std::string shown = ForTerminal("input " + path + " does not exist");
    EXPECT_LT(shown.size(), 200u) << shown;
    EXPECT_EQ(shown.rfind("input /aaa", 0), 0u) << shown;
    EXPECT_NE(shown.find("a/end.png does not exist"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[... "), std::string::npos) << shown;
    // Many short words make a long line, shortened as a whole.
    std::string words;
    for (int k = 0; k < 2000; ++k) words += "word ";
    EXPECT_LT(ForTerminal(words + "last").size(), 1100u);
    EXPECT_NE(ForTerminal(words + "last").find("word last"), std::string::npos);
    // A cut never splits a character.
    std::string accents;
    for (int k = 0; k < 400; ++k) accents += "\xc3\xa9";
    const std::string cut = ForTerminal(accents);
    EXPECT_EQ(ForTerminal(cut), cut);
    EXPECT_LT(cut.size(), accents.size());
}

TEST(FormatNumber, IsShortForEveryDouble) {
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},        {2, "2"},           {1234.25, "1234.25"},
        {-32768, "-32768"},  {0.0001, "0.0001"}, {1e308, "1e+308"},
        {-1e300, "-1e+300"}, {1e-300, "1e-300"}, {123456789012345678.0, "123456789012345680"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.v), c.text) << c.text;
}

}  // namespace
}  // namespace dravelin::tool
