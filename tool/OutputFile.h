// An output written under a temporary name beside its final path and renamed
// into place on success, so that a failed run leaves nothing behind.
#pragma once

#include <string>
#include <vector>

namespace dravelin::tool {

// Lower-case extension with its dot (".png"), or "" when there is none.
std::string ExtensionOf(const std::string& path);
// Fails with one line when the folder that would hold path does not exist.
void CheckOutputFolder(const std::string& path);

// Fails with one line, before anything is opened for writing, when the
// output names the same file as one of the inputs (by another spelling or
// link too): renaming the finished output into place would replace it.
void CheckNotAnInput(const std::string& output, const std::vector<std::string>& inputs);

// For a job stuck where it cannot be interrupted from inside (a library call
// that does not return): stops the child processes, removes the temporary
// files, prints "dravelin: " and the line, and exits with 1 at once.
[[noreturn]] void AbandonJob(const std::string& line);

// Makes SIGINT, SIGTERM and SIGHUP stop the child processes and remove the
// temporary files of unfinished outputs before the tool dies of them.
void RemoveTemporariesOnInterrupt();

class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Same folder and extension as the final path, so tools that go by the
    // extension pick the same format.
    const std::string& temp_path() const { return temp_; }
    const std::string& path() const { return path_; }
    void Commit();

private:
    std::string path_;
    std::string temp_;
    bool committed_ = false;
    int slot_ = -1;  // in the interrupt handler's list
};

}  // namespace dravelin::tool
