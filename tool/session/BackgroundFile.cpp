/*
 * Turns the text of --background into a Background: a word or colour is tried first, then an
 * existing regular file is decoded and brought to the wanted size, and other text ends in a usage
 * error.
 */
#include "tool/session/BackgroundFile.h"

#include <filesystem>
#include <optional>

#include "tool/base/Failure.h"
#include "tool/imageio/ImageFiles.h"
#include "tool/imageio/Resize.h"

namespace dravelin::tool {

Background LoadBackground(const std::string& text, int32_t width, int32_t height,
                          uint64_t memory_limit) {
    if (std::optional<Background> word = BackgroundWord(text)) {
        return *word;
    }
    Background bg;
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing, so it too ends
    // in the usage error below.
    if (std::filesystem::is_regular_file(text, ec)) {
        bg.kind = Background::Kind::kFile;
        const Picture file = ReadImage(text, memory_limit);
        bg.picture = file.width == width && file.height == height ? Convert(file, FileDepth::kFloat)
                                                                  : Resize(file, width, height);
        return bg;
    }
    throw UsageError("--background " + text +
                     ": not none, checker, a colour (#RRGGBB, black, ...) or an existing file");
}

}  // namespace dravelin::tool
