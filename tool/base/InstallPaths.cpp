/*
 * Finds shipped files from the running binary's own location, whatever the working directory.
 */
#include "tool/base/InstallPaths.h"

#include <filesystem>

namespace dravelin::tool {

std::string CompanionPath(const std::string& file) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return file;
    }
    const std::filesystem::path beside = self.parent_path() / file;
    if (std::filesystem::exists(beside, ec)) {
        return beside.string();
    }
    // Returned without an existence check, so a missing file shows only on use.
    return (self.parent_path() / DRAVELIN_EFFECT_FROM_TOOL / file).lexically_normal().string();
}

}  // namespace dravelin::tool
