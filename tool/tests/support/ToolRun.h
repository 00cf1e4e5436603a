// Helpers for tests that run the real dravelin binary on real files.
#pragma once

#include <OpenImageIO/typedesc.h>

#include <filesystem>
#include <string>
#include <vector>

namespace dravelin::tool::test {

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the tool with args; env entries ("PATH=...") replace the inherited ones.
// command, when given, runs instead of the built tool: a launcher and the
// tool's path, the args following.
RunResult RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  const std::vector<std::string>& command = {});
// The environment RunTool gives the tool.
std::vector<std::string> ToolEnvironment(const std::vector<std::string>& env);
// Pointers to the strings' characters, null-terminated, for exec.
std::vector<char*> CStrings(std::vector<std::string>& strings);

// The tool running in the background, as RunTool runs it.
class ToolProcess {
public:
    // Where the tool's stderr goes: to a file, read at the end, or held: into
    // a pipe of one page that only ReadErr and Wait empty. A job that keeps
    // reporting progress then halts at a report soon after the test stops
    // reading, so the test holds it wherever it has seen it get to.
    enum class Err { kFile, kHeld };
    explicit ToolProcess(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {},
                         const std::vector<std::string>& command = {}, Err err = Err::kFile);
    ~ToolProcess();  // waits
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    void Signal(int sig);
    // Of a held stderr: all the tool has written to it so far, without waiting.
    const std::string& ReadErr();
    // Waits for the end; a death by signal N gives exit code 128 + N.
    RunResult Wait();

private:
    std::filesystem::path io_;
    int pid_ = -1;
    int held_err_ = -1;  // the pipe's end we read
    std::string err_;    // read from it so far
};

// A fresh folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::vector<std::string> Names() const;  // sorted, hidden files included

private:
    std::filesystem::path path_;
};

// An image's samples as stored: integers for 8 and 16 bits, floats otherwise.
struct RawImage {
    int width = 0, height = 0, channels = 0;
    OIIO::TypeDesc format;
    std::vector<double> values;
    int orientation = 1;  // EXIF's, written by WriteRaw
    double at(int x, int y, int c) const {
        return values[(static_cast<size_t>(y) * width + x) * channels + c];
    }
};
RawImage ReadRaw(const std::string& path);
void WriteRaw(const std::string& path, const RawImage& image);

}  // namespace dravelin::tool::test
