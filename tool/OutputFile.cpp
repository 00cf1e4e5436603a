/*
 * Builds the hidden temporary name an output is written under. Commit renames that file over the
 * final path, and the destructor deletes it when Commit did not succeed.
 */
#include "tool/OutputFile.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tool/Failure.h"

namespace dravelin::tool {

namespace fs = std::filesystem;

std::string ExtensionOf(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext;
}

void CheckOutputFolder(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    std::error_code ec;
    // A bare file name has an empty parent, meaning the current folder, and passes. With ec, a
    // failed lookup counts as no folder instead of throwing.
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
        throw Failure("output folder " + parent.string() + " does not exist");
    }
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    static std::atomic<unsigned> counter{0};
    const fs::path p(path_);
    std::string name(".");
    name += p.stem().string();
    // The process id keeps two running tools apart, the counter two outputs of one process:
    // "a/x.png" may become "a/.x.part812-0.png".
    name += ".part" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    name += p.extension().string();
    temp_ = (p.parent_path() / name).string();
}

OutputFile::~OutputFile() {
    if (!committed_) {
        std::remove(temp_.c_str());
    }
}

void OutputFile::Commit() {
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        throw Failure("cannot write " + path_ + ": " + std::strerror(errno));
    }
    committed_ = true;
}

}  // namespace dravelin::tool
