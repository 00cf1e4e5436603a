#include <gtest/gtest.h>

#include "tests/support/AddedSettings.h"
#include "tool/base/Failure.h"
#include "tool/cli/Options.h"

namespace dravelin::tool {
namespace {

using test::kIdFocus;
using test::kIdGrain;
using test::kIdMirror;

TEST(ParseCompletion, FractionsAndPercentages) {
    const std::pair<const char*, double> good[] = {{"0", 0.0},   {"1", 1.0},    {"0.25", 0.25},
                                                   {"50%", 0.5}, {"100%", 1.0}, {"12.5%", 0.125}};
    for (const auto& [text, v] : good) {
        EXPECT_DOUBLE_EQ(ParseCompletion(text), v) << text;
    }
    // Out of range, not a number, empty, and a good number with something left over are all
    // refused; "inf" is no completion either.
    for (const char* bad : {"1.5", "-0.1", "101%", "abc", "", "50%%", "0.5x", "inf"}) {
        EXPECT_THROW(ParseCompletion(bad), Failure) << bad;
    }
}

TEST(ParseSetting, APointInPixelsOrPercentagesPerAxis) {
    const SettingRow& center = *FindSetting(kSettingRows, kIdCenter);
    const Point a = std::get<Point>(ParseSetting(center, "10.5,-20", "--center"));
    EXPECT_DOUBLE_EQ(a.x.Pixels(1000), 10.5);
    EXPECT_DOUBLE_EQ(a.y.Pixels(1000), -20);
    const Point b = std::get<Point>(ParseSetting(center, "25%,200", "--center"));
    EXPECT_DOUBLE_EQ(b.x.Pixels(640), 160);
    EXPECT_DOUBLE_EQ(b.y.Pixels(640), 200);
    EXPECT_EQ(SettingText(b), "25%,200");
    for (const char* bad : {"10", "a,b", "1,2,3", "", ",", "5%,"}) {
        EXPECT_THROW(ParseSetting(center, bad, "--center"), Failure) << bad;
    }
}

TEST(ParseSize, WidthByHeight) {
    int32_t w = 0, h = 0;
    ParseSize("640x360", &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    // Both sides have to be positive decimal numbers joined by one small x. "0x10" is a width of 0
    // here, not a hexadecimal number, and 40000 is too large for a side.
    for (const char* bad : {"0x10", "10x", "x10", "10x10x10", "40000x10", "10X10", "-5x5"}) {
        EXPECT_THROW(ParseSize(bad, &w, &h), Failure) << bad;
    }
}

TEST(ParseCommandLine, OptionForms) {
    const Options o =
        ParseCommandLine({"render", "--output=a.png", "--completion", "50%", "--downsample", "2,3",
                          "--reverse", "--depth", "float", "--threads", "3"})
            .options;
    EXPECT_EQ(o.output, "a.png");
    EXPECT_EQ(Given<double>(o.settings, kIdCompletion), 0.5);
    EXPECT_EQ(o.downsample_x, 2);
    EXPECT_EQ(o.downsample_y, 3);
    EXPECT_EQ(Given<bool>(o.settings, kIdReverse), true);
    EXPECT_EQ(o.depth, minihost::Depth::kFloat);
    EXPECT_EQ(o.threads, 3);
    EXPECT_EQ(ParseCommandLine({"sequence", "--output", "a.mov"}).options.threads, 0);
    EXPECT_EQ(ParseCommandLine({"sheet", "--output", "s.png"}).options.background.kind,
              BackgroundName::Kind::kChecker);
    const Invocation help = ParseCommandLine({"sequence", "--output", "a.mov", "--help"});
    EXPECT_FALSE(help.text.empty());
}

// Given clips, preview reads join's options as join does; --size is then the
// output frame's, not the testcard's.
TEST(ParseCommandLine, APreviewOfClipsTakesJoinsOptions) {
    const Options o = ParseCommandLine({"preview", "a.mp4", "b.png", "--duration", "1.5", "--size",
                                        "1280x720", "--ease", "ease-in", "--port", "8080"})
                          .options;
    EXPECT_EQ(o.command, Command::kPreview);
    EXPECT_EQ(o.clips, (std::vector<std::string>{"a.mp4", "b.png"}));
    EXPECT_DOUBLE_EQ(o.duration, 1.5);
    EXPECT_TRUE(o.size_set);
    EXPECT_EQ(o.width, 1280);
    EXPECT_EQ(o.ease, ParseEase("ease-in", "--ease"));
    EXPECT_EQ(o.port, 8080);
    EXPECT_FALSE(ParseCommandLine({"preview", "--size", "640x360"}).options.size_set);
}

// A row added to a copy of the table is an option of each command that does
// not set that setting itself, in its help, and read by the row's kind.
TEST(ParseCommandLine, AnAddedSettingIsAnOptionOfItsRow) {
    const std::vector<SettingRow> rows = test::RowsWith();
    ASSERT_TRUE(RowsAreWhole(rows));
    struct Case {
        std::vector<std::string> given;
        int32_t id;
        SettingInput value;
        const char* help;
    };
    const Case cases[] = {
        {{"--grain", "150%"},
         kIdGrain,
         1.5,
         "  --grain V                   how much film grain shows; 0..2 or a percentage such as "
         "50% "
         "(default 0.25)\n"},
        {{"--focus=10,20%"},
         kIdFocus,
         Point{{10, false}, {20, true}},
         "  --focus X,Y                 where the grain is finest, in full-resolution layer pixels "
         "or percentages (default 25%,25%)\n"},
        {{"--mirror"},
         kIdMirror,
         true,
         "  --mirror                    the wipe mirrored left to right\n"},
    };
    for (const char* command : {"render", "sequence", "sheet", "join"}) {
        for (const Case& c : cases) {
            std::vector<std::string> args = {command, "--output", "o.mp4"};
            if (args[0] == "join") args.insert(args.end(), {"a.mp4", "b.mp4"});
            args.insert(args.end(), c.given.begin(), c.given.end());
            const Options o = ParseCommandLine(args, rows).options;
            EXPECT_EQ(o.settings, (GivenSettings{{c.id, c.value}})) << command << " " << c.help;
            args.push_back("--help");
            EXPECT_NE(ParseCommandLine(args, rows).text.find(c.help), std::string::npos)
                << command << " " << c.help;
        }
    }
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"render", "--output", "o.png", "--grain", "3"}, "--grain: 3 is outside 0..2 (0..200%)"},
        {{"render", "--output", "o.png", "--focus", "1"}, "--focus: '1' is not of the form X,Y"},
        {{"render", "--output", "o.png", "--mirror=1"}, "--mirror takes no value"},
        {{"info", "--mirror"}, "unknown option '--mirror'"},
    };
    for (const auto& [args, message] : bad) {
        try {
            ParseCommandLine(args, rows);
            ADD_FAILURE() << "accepted: " << testing::PrintToString(args);
        } catch (const Failure& f) {
            EXPECT_NE(std::string(f.what()).find(message), std::string::npos) << f.what();
        }
    }
    EXPECT_THROW(ParseCommandLine({"render", "--output", "o.png", "--grain", "1"}), Failure)
        << "an option of the copy only";
}

TEST(ParseCommandLine, MistakesAreUsageErrorsNamingTheOption) {
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"draw"}, "unknown command 'draw'"},
        {{"render"}, "--output is required"},
        {{"render", "--output"}, "--output needs a value"},
        {{"render", "--output", "a.png", "--reverse=yes"}, "--reverse takes no value"},
        {{"render", "--output", "a.png", "--frames", "3"}, "unknown option '--frames'"},
        {{"preview", "--duration", "2"}, "--duration is an option of a join"},
        {{"preview", "a.mp4"}, "dravelin preview takes two clips or more, not 1"},
        {{"preview", "a.mp4", "b.mp4", "--input", "c.png"}, "an --input picture or a join's"},
        {{"preview", "a.mp4", "--edit", "e.json"}, "from --edit or from the command line"},
        {{"preview", "a.mp4", "b.mp4", "--frames", "3"}, "unknown option '--frames'"},
        {{"sequence", "--output", "a.mp4", "--completion", "1"}, "use --from and --to"},
        {{"sequence", "--output", "a.mp4", "--range", "5-2"}, "--range: 5-2"},
        {{"sequence", "--output", "a.mp4", "--to", "2"}, "--to: 2 is outside 0..1"},
        {{"sequence", "--output", "a.mp4", "--from", "x"}, "--from: 'x' is not a number"},
        {{"sequence", "--output", "a.mp4", "--fps", "0"}, "--fps: 0 is outside 0.01..1000"},
        {{"join", "a.mp4", "b.mp4", "--output", "c.mp4", "--fps", "5555555555555555328"},
         "--fps: 5555555555555555328 is outside 1/1001..1000"},
        {{"join", "a.mp4", "b.mp4", "--output", "c.mp4", "--fps", "0.0009"},
         "--fps: 0.0009 is outside 1/1001..1000"},
        {{"sequence", "--output", "a.mp4", "--frames", "1000001"},
         "--frames: 1000001 is outside 1..1000000"},
        {{"sheet", "--output", "a.png", "--tile", "8"}, "--tile: 8 is outside 16..4096"},
        {{"sequence", "--output", "a.mov", "--threads", "-2"}, "--threads: -2 is outside 0..1024"},
        {{"info", "--threads", "2"}, "unknown option '--threads'"},
        {{"render", "--output", "a.png", "--completion", "2"}, "--completion: 2 is outside 0..1"},
        {{"render", "--output", "a.png", "--pixel-aspect", "200"},
         "--pixel-aspect: 200 is outside 0.01..100"},
        {{"render", "--output", "a.png", "--downsample", "0"}, "--downsample: '0'"},
        {{"render", "--output", "a.png", "--quality", "best"}, "--quality: 'best'"},
        {{"render", "--output", "a.png", "--depth", "12"}, "--depth: '12'"},
    };
    for (const auto& [args, message] : bad) {
        try {
            ParseCommandLine(args);
            ADD_FAILURE() << "accepted: " << testing::PrintToString(args);
        } catch (const Failure& f) {
            EXPECT_EQ(f.kind(), FailureKind::kUsage) << f.what();
            EXPECT_NE(std::string(f.what()).find(message), std::string::npos) << f.what();
        }
    }
}

}  // namespace
}  // namespace dravelin::tool
