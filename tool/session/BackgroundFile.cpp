#include "tool/session/BackgroundFile.h"

#include <filesystem>

#include "tool/base/Failure.h"
#include "tool/imageio/ImageFiles.h"
#include "tool/imageio/Resize.h"

namespace dravelin::tool {

Background LoadBackground(const BackgroundName& name, int32_t width, int32_t height,
                          uint64_t memory_limit) {
    Background bg = BackgroundOf(name);
    if (name.kind != Background::Kind::kFile) return bg;
    std::error_code ec;
    if (std::filesystem::is_regular_file(name.file, ec)) {
        const Picture file = ReadImage(name.file, memory_limit);
        bg.picture = file.width == width && file.height == height ? Convert(file, FileDepth::kFloat)
                                                                  : Resize(file, width, height);
        return bg;
    }
    throw UsageError("--background " + name.text + ": not " +
                     ListNames(NamesOf(kBackgroundWords), ", ", ", ") +
                     ", a colour (#RRGGBB, black, ...) or an existing file");
}

}  // namespace dravelin::tool
