/*
 * Sorts out why a path cannot be used as input and fails with the first reason that fits: missing,
 * a folder, some other special file, or unreadable. Symbolic links are followed, so the target is
 * what gets judged.
 */
#include "tool/InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "tool/Failure.h"

namespace dravelin::tool {

void CheckInputFile(const std::string& path, const std::string& noun) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        throw Failure("input " + path + " does not exist");
    }
    if (fs::is_directory(status)) {
        throw Failure("input " + path + " is a folder, not " + noun);
    }
    if (!fs::is_regular_file(status)) {
        throw Failure("input " + path + " is not a regular file");
    }
    if (access(path.c_str(), R_OK) != 0) {
        throw Failure("cannot read " + path + ": permission denied");
    }
}

}  // namespace dravelin::tool
