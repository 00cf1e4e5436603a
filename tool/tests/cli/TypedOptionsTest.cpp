// Each typed option parses once into its value, and its errors list the
// names from the rows.
#include <gtest/gtest.h>

#include <functional>

#include "tool/base/Failure.h"
#include "tool/cli/Options.h"

namespace dravelin::tool {
namespace {

std::vector<std::string> Join(std::vector<std::string> more) {
    std::vector<std::string> args = {"join", "a.mp4", "b.mp4", "--output", "c.mp4"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

Options Parsed(const std::vector<std::string>& args) { return ParseCommandLine(args).options; }

TEST(TypedOptions, NamedValuesParseToTheirRows) {
    for (const NameRow<CopyMode>& row : kCopyModes) {
        EXPECT_EQ(Parsed(Join({"--copy", row.name})).copy, row.value) << row.name;
    }
    for (const NameRow<Preset>& row : kPresets) {
        EXPECT_EQ(Parsed(Join({"--preset", row.name})).preset, row.value) << row.name;
    }
    for (const NameRow<Ease>& row : kEases) {
        EXPECT_EQ(Parsed(Join({"--ease", row.name})).ease, row.value) << row.name;
    }
    for (const NameRow<VideoCodec>& row : kVideoCodecs) {
        if (row.value == VideoCodec::kGif) continue;
        EXPECT_EQ(Parsed(Join({"--codec", row.name})).codec, row.value) << row.name;
    }
    const Options unset = Parsed(Join({}));
    EXPECT_EQ(unset.copy, CopyMode::kAuto);
    EXPECT_FALSE(unset.codec);
    EXPECT_FALSE(unset.preset);
    EXPECT_FALSE(unset.bitrate);
    EXPECT_EQ(unset.ease, Ease{});
    EXPECT_FALSE(Parsed(Join({"--codec", "auto"})).codec);
}

TEST(TypedOptions, ValuesWithUnitsAndForms) {
    const std::pair<const char*, int64_t> rates[] = {
        {"4M", 4000000}, {"800k", 800000}, {"123", 123}, {"999999999M", 999999999000000}};
    for (const auto& [text, bits] : rates) {
        EXPECT_EQ(Parsed(Join({"--bitrate", text})).bitrate, bits) << text;
    }
    const Ease bezier = Parsed(Join({"--ease", "cubic-bezier(0.1, -2, 0.9,3)"})).ease;
    EXPECT_EQ(bezier, (Ease{false, 0.1, -2, 0.9, 3}));
    EXPECT_EQ(EaseText(bezier), "cubic-bezier(0.1,-2,0.9,3)");

    using Depth = minihost::Depth;
    const std::pair<const char*, Depth> depths[] = {
        {"8", Depth::k8}, {"16", Depth::k16}, {"float", Depth::kFloat}};
    for (const auto& [text, depth] : depths) {
        EXPECT_EQ(Parsed({"render", "--output", "a.png", "--depth", text}).depth, depth) << text;
    }
    EXPECT_EQ(Parsed(Join({"--depth", "16"})).depth, Depth::k16);
}

TEST(TypedOptions, BackgroundsAreWordsColoursOrFiles) {
    using Kind = BackgroundName::Kind;
    struct Case {
        const char* text;
        Kind kind;
        float alpha;
        const char* file;
    };
    const Case cases[] = {
        {"none", Kind::kNone, 0, ""},         {"CHECKER", Kind::kChecker, 0, ""},
        {"red", Kind::kColor, 1, ""},         {"#00ff0080", Kind::kColor, 128 / 255.0f, ""},
        {"bg.png", Kind::kFile, 0, "bg.png"}, {"#12345", Kind::kFile, 0, "#12345"},
    };
    for (const Case& c : cases) {
        const BackgroundName bg =
            Parsed({"render", "--output", "a.png", "--background", c.text}).background;
        EXPECT_EQ(bg.kind, c.kind) << c.text;
        EXPECT_FLOAT_EQ(bg.color[3], c.alpha) << c.text;
        EXPECT_EQ(bg.file, c.file) << c.text;
        EXPECT_EQ(bg.text, c.text);
    }
    EXPECT_EQ(Parsed({"render", "--output", "a.png"}).background.kind, Kind::kNone);
    EXPECT_EQ(Parsed({"preview"}).background.kind, Kind::kChecker);
    EXPECT_TRUE(MayLeaveClearPixels(ParseBackground("#ffffff80")));
    EXPECT_FALSE(MayLeaveClearPixels(ParseBackground("white")));
    EXPECT_TRUE(MayLeaveClearPixels(ParseBackground("bg.png")));
}

// Each bad value fails on one line that names the option and lists every
// name it takes, from the rows.
TEST(TypedOptions, BadValuesNameTheOptionAndItsChoices) {
    struct Case {
        std::vector<std::string> args;
        std::string option;
        std::vector<std::string> names;
    };
    const std::vector<std::string> codecs = {"auto", "h264", "hevc", "prores", "vp9"};
    std::vector<std::string> eases = NamesOf(kEases);
    eases.push_back("cubic-bezier(x1,y1,x2,y2)");
    const Case cases[] = {
        {Join({"--copy", "sometimes"}), "--copy: 'sometimes'", NamesOf(kCopyModes)},
        {Join({"--copy", "Auto"}), "--copy: 'Auto'", NamesOf(kCopyModes)},
        {Join({"--codec", "av1"}), "--codec: 'av1'", codecs},
        {Join({"--codec", "gif"}), "--codec: 'gif'", codecs},
        {Join({"--preset", "quick"}), "--preset: 'quick'", {"ultrafast", "veryslow"}},
        {Join({"--ease", "bounce"}), "--ease: 'bounce'", eases},
        {Join({"--ease", "cubic-bezier(1,2,3)"}), "--ease: 'cubic-bezier(1,2,3)'", eases},
        {Join({"--ease", "cubic-bezier(2,0,1,1)"}), "--ease: cubic-bezier(2,0,1,1) has an x", {}},
        {Join({"--depth", "float"}), "--depth: join renders at 8 or 16", {}},
        {Join({"--depth", "32"}), "--depth: '32'", {"8", "16", "float"}},
        {Join({"--audio-curve", "log"}), "--audio-curve: 'log'", {"equal-power", "linear"}},
        {Join({"--quality", "best"}), "--quality: 'best'", {"high", "low"}},
        {{"preview", "--background", "bg.png"}, "--background bg.png: the preview takes", {}},
    };
    for (const Case& c : cases) {
        try {
            ParseCommandLine(c.args);
            ADD_FAILURE() << "accepted: " << testing::PrintToString(c.args);
        } catch (const Failure& f) {
            const std::string message = f.what();
            EXPECT_EQ(f.kind(), FailureKind::kUsage) << message;
            EXPECT_EQ(message.rfind(c.option, 0), 0u) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            for (const std::string& name : c.names) {
                EXPECT_NE(message.find(name), std::string::npos) << name << " in " << message;
            }
        }
    }
    for (const char* bad : {"", "0", "04M", "4G", "4m", "1.5M", "1000000000", "4MM", "-4M"}) {
        EXPECT_THROW(ParseCommandLine(Join({"--bitrate", bad})), Failure) << bad;
    }
}

// A help text lists what the rows hold, so a new row reaches it.
TEST(TypedOptions, HelpListsTheRows) {
    const std::string help = ParseCommandLine({"join", "--help"}).text;
    for (const std::string& shown :
         {NameChoices(kCopyModes), CodecChoices(), EaseChoices(), ContainerNames()}) {
        EXPECT_NE(help.find(shown), std::string::npos) << shown;
    }
    EXPECT_EQ(ContainerOf("A.MOV"), Container::kMov);
    EXPECT_FALSE(ContainerOf("a.mkv"));
}

}  // namespace
}  // namespace dravelin::tool
