// The command line: one command and its options, checked and converted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "minihost/Depth.h"
#include "params/SettingRows.h"
#include "tool/base/BackgroundName.h"
#include "tool/base/MemoryLimit.h"
#include "tool/cli/CopyMode.h"
#include "tool/cli/Ease.h"
#include "tool/cli/SettingInput.h"
#include "tool/cli/VideoNames.h"

namespace dravelin::tool {

// A command is an enumerator here, a row of kCommands in tool/cli/Options.cpp
// and a case of Run in tool/main/Main.cpp; an option is one row of kOptions in
// tool/cli/Options.cpp. The effect's settings with kInTool are options too,
// made from their rows.
enum class Command { kRender, kSequence, kSheet, kInfo, kPreview, kJoin };

// --quality's names, which edit files and the preview take too: whether the
// render is of low quality.
inline constexpr NameRow<bool> kQualities[] = {{"high", false}, {"low", true}};

// What --input names the built-in testcard by.
inline constexpr const char* kTestcardName = "testcard";

struct Options {
    Command command = Command::kRender;
    std::string input;  // an image file; the built-in testcard if empty
    std::string output;
    int32_t width = 1920;
    int32_t height = 1080;
    GivenSettings settings;  // the effect's, by id; the effect's defaults where unset
    bool low_quality = false;
    std::optional<minihost::Depth> depth;  // the input's if unset
    int32_t downsample_x = 1;
    int32_t downsample_y = 1;
    double pixel_aspect = 1.0;
    BackgroundName background;
    std::string lib;                               // the library beside the tool if empty
    int32_t threads = 0;                           // for rendering; 0: all hardware threads
    uint64_t memory_limit = DefaultMemoryLimit();  // for pictures, checked from their sizes

    // sequence
    int32_t frames = 48;
    double fps = 24.0;
    double from = 0.0;
    double to = 1.0;
    std::optional<int32_t> range_first, range_last;
    bool progress = false;

    // sequence and join, to video
    std::optional<int> crf;
    std::optional<Preset> preset;    // the encoder's own if unset
    std::optional<int64_t> bitrate;  // bits per second, a target instead of --crf

    // sheet
    int32_t tile = 160;

    // preview
    int32_t port = 0;  // a free one if 0
    bool open = false;

    // join
    std::vector<std::string> clips;  // in order
    double duration = 1.0;           // seconds; 0: a hard cut
    std::optional<double>
        offset;             // seconds into A (two clips); A's length minus the duration if unset
    double still = 3.0;     // seconds a still picture shows
    bool size_set = false;  // --size given: the output's frame size
    std::optional<std::pair<int64_t, int64_t>> rate;  // --fps as a fraction
    Ease ease;
    bool linear_audio = false;  // crossfades of equal power unless set
    bool dry_run = false;
    CopyMode copy = CopyMode::kAuto;  // which clips keep their coded video
    std::optional<VideoCodec> codec;  // the output's video codec; auto if unset
    std::string edit;                 // an edit file, instead of clips
};

// What the command line asks for: options to run with, or a text to print.
struct Invocation {
    Options options;
    std::string text;  // help or version; printed to stdout, exit 0; else run options.command
};

// Throws a usage Failure with one line for anything wrong. The effect's
// settings' options come from `rows`.
Invocation ParseCommandLine(const std::vector<std::string>& args, SettingRows rows = kSettingRows);

// Value parsers, shared with the tests. Their errors name the option.
double ParseCompletion(const std::string& text, const std::string& option = "--completion");
// A fraction or a point as its option takes it: "V" or "V%" within the row's
// range; "X,Y", each in pixels or a percentage. A flag takes no text.
SettingInput ParseSetting(const SettingRow& row, const std::string& text, const std::string& what);
// The text ParseSetting reads back as `value`; "1" or "0" for a flag.
std::string SettingText(const SettingInput& value);
void ParseSize(const std::string& text, int32_t* width, int32_t* height);

}  // namespace dravelin::tool
