#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "tool/base/Failure.h"
#include "tool/cli/EncoderOptions.h"

namespace dravelin::tool {
namespace {

// Codecs as their rows state them: one that takes everything, one that
// takes a quality but no preset, one that takes neither.
const EncoderTakes kX264{{Container::kMp4, Container::kMov}, "x264", true, 51, true};
const EncoderTakes kVp9{{Container::kWebm}, "libvpx-vp9", true, 63, false};
const EncoderTakes kProRes{{Container::kMov}, "prores_ks", false, 0, false};

// The usage line a check fails with; empty when it passes.
std::string UsageLine(const std::function<void()>& check) {
    try {
        check();
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), FailureKind::kUsage) << f.what();
        return f.what();
    }
    return "";
}

TEST(CheckEncoderOptions, NamesTheOptionTheOutputsCodecDoesNotTake) {
    const struct {
        const char* output;
        std::optional<int> crf;
        std::optional<int64_t> bitrate;
        std::optional<Preset> preset;
        VideoCodec codec;
        const EncoderTakes& takes;
        const char* error;
    } kCases[] = {
        {"o.mp4", 51, {}, Preset::kFast, VideoCodec::kH264, kX264, ""},
        {"o.mp4", 52, {}, {}, VideoCodec::kH264, kX264, "--crf 52 is above x264's 51"},
        {"o.mp4",
         20,
         4000000,
         {},
         VideoCodec::kH264,
         kX264,
         "--crf and --bitrate each set the quality; give one"},
        {"o.mov",
         20,
         {},
         {},
         VideoCodec::kProRes,
         kProRes,
         "--crf is for H.264, HEVC and VP9, not .mov in prores"},
        {"o.MOV",
         {},
         4000000,
         {},
         VideoCodec::kProRes,
         kProRes,
         "--bitrate is for H.264, HEVC and VP9, not .mov in prores"},
        {"o.webm", 63, {}, {}, VideoCodec::kVp9, kVp9, ""},
        {"o.webm",
         {},
         {},
         Preset::kFast,
         VideoCodec::kVp9,
         kVp9,
         "--preset is for x264 and x265, not .webm in vp9"},
    };
    for (const auto& c : kCases) {
        Options o;
        o.output = c.output;
        o.crf = c.crf;
        o.bitrate = c.bitrate;
        o.preset = c.preset;
        EXPECT_EQ(UsageLine([&] { CheckEncoderOptions(o, c.codec, c.takes); }), c.error)
            << c.output;
    }
}

TEST(CheckCodecOption, NamesTheCodecAContainerCannotHold) {
    EXPECT_EQ(UsageLine([] { CheckCodecOption("o.MOV", VideoCodec::kH264, kX264); }), "");
    EXPECT_EQ(UsageLine([] { CheckCodecOption("o.webm", VideoCodec::kH264, kX264); }),
              "--codec h264: a .webm output cannot hold it");
    EXPECT_EQ(UsageLine([] { CheckCodecOption("o.mkv", VideoCodec::kH264, kX264); }),
              "--codec h264: a .mkv output cannot hold it");
}

}  // namespace
}  // namespace dravelin::tool
