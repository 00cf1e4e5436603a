/*
 * Checks how command line text becomes values and options: single values first (completion,
 * centre, size), then whole command lines. Each test feeds accepted text and compares the result,
 * then feeds text that has to be refused. Refusals surface as a Failure, and for whole command
 * lines its kind has to be kUsage as well.
 */
#include <gtest/gtest.h>

#include "tool/Failure.h"
#include "tool/Options.h"

namespace dravelin::tool {
namespace {

TEST(ParseCompletion, FractionsAndPercentages) {
    const std::pair<const char*, double> good[] = {{"0", 0.0},   {"1", 1.0},    {"0.25", 0.25},
                                                   {"50%", 0.5}, {"100%", 1.0}, {"12.5%", 0.125}};
    for (const auto& [text, v] : good) {
        EXPECT_DOUBLE_EQ(ParseCompletion(text), v) << text;
    }
    // The first three are numbers outside 0..1, where 101% would be 1.01; "50%%" and "0.5x" start
    // with a good number but leave text behind it.
    for (const char* bad : {"1.5", "-0.1", "101%", "abc", "", "50%%", "0.5x", "inf"}) {
        EXPECT_THROW(ParseCompletion(bad), Failure) << bad;
    }
}

TEST(ParseCenter, PixelsOrPercentagesPerAxis) {
    Coordinate x, y;
    ParseCenter("10.5,-20", &x, &y);
    // Pixels takes the length of the axis. A pixel value ignores it and may lie outside the frame,
    // as -20 does, while 25% of 640 gives 160.
    EXPECT_DOUBLE_EQ(x.Pixels(1000), 10.5);
    EXPECT_DOUBLE_EQ(y.Pixels(1000), -20);
    ParseCenter("25%,200", &x, &y);
    EXPECT_DOUBLE_EQ(x.Pixels(640), 160);
    EXPECT_DOUBLE_EQ(y.Pixels(640), 200);
    for (const char* bad : {"10", "a,b", "1,2,3", "", ",", "5%,", "1e9,0"}) {
        EXPECT_THROW(ParseCenter(bad, &x, &y), Failure) << bad;
    }
}

TEST(ParseSize, WidthByHeight) {
    int32_t w = 0, h = 0;
    ParseSize("640x360", &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    for (const char* bad : {"0x10", "10x", "x10", "10x10x10", "40000x10", "10X10", "-5x5"}) {
        EXPECT_THROW(ParseSize(bad, &w, &h), Failure) << bad;
    }
}

TEST(ParseCommandLine, OptionForms) {
    const Options o = ParseCommandLine({"render", "--output=a.png", "--completion", "50%",
                                        "--downsample", "2,3", "--reverse", "--depth", "float"})
                          .options;
    EXPECT_EQ(o.output, "a.png");
    EXPECT_DOUBLE_EQ(*o.completion, 0.5);
    EXPECT_EQ(o.downsample_x, 2);
    EXPECT_EQ(o.downsample_y, 3);
    EXPECT_TRUE(o.reverse);
    EXPECT_EQ(o.depth, minihost::Depth::kFloat);
    // A sheet given no --background gets the checker.
    EXPECT_EQ(ParseCommandLine({"sheet", "--output", "s.png"}).options.background, "checker");
    // Asking for help yields text even though --output, which a sequence otherwise needs, is
    // absent.
    EXPECT_FALSE(ParseCommandLine({"sequence", "--help"}).text.empty());
}

TEST(ParseCommandLine, MistakesAreUsageErrors) {
    const std::vector<std::vector<std::string>> bad = {
        {"draw"},
        {"render"},                                        // no --output
        {"render", "--output"},                            // no value
        {"render", "--output", "a.png", "--reverse=yes"},  // a flag with a value
        {"render", "--output", "a.png", "--frames", "3"},  // not a render option
        {"sequence", "--output", "a.mp4", "--completion", "1"},
        {"sequence", "--output", "a.mp4", "--range", "5-2"},
        {"render", "--output", "a.png", "--downsample", "0"},
        {"render", "--output", "a.png", "--quality", "best"},
    };
    for (const auto& args : bad) {
        try {
            ParseCommandLine(args);
            // Reached only when nothing was thrown; it records the failure and lets the loop go on
            // to the other cases.
            ADD_FAILURE() << "accepted: " << testing::PrintToString(args);
        } catch (const Failure& f) {
            EXPECT_EQ(f.kind(), FailureKind::kUsage) << f.what();
        }
    }
}

}  // namespace
}  // namespace dravelin::tool
