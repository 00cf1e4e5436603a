// A program run as a child process with an argument vector (never a shell),
// one end of a pipe on its stdin or its stdout, and its stderr kept so that a
// failure can quote the program's own last line.
//
// A command writing to ffmpeg:
//   ChildProcess encoder(argv, ChildProcess::Pipe::kStdin);
//   encoder.Write(bytes, n);   // as often as needed
//   encoder.Finish();          // closes the pipe, waits, throws on failure
// A command reading from ffmpeg:
//   ChildProcess decoder(argv, ChildProcess::Pipe::kStdout);
//   while (decoder.Read(frame, frame_bytes)) { ... }
//   decoder.Finish();
// Destroying an unfinished process kills it (SIGKILL, to its process group:
// whatever it started too) and waits for it.
// The program must ignore SIGPIPE, as the tool's main does, so that a child
// that stops reading shows as a Failure instead of killing the program.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dravelin::tool {

// The full path of a program found on PATH; a Failure when there is none.
std::string FindProgram(const std::string& name);

class ChildProcess {
public:
    enum class Pipe { kStdin, kStdout };

    // args[0] is looked up on PATH. The other standard stream is /dev/null.
    // With an input, the child also reads that descriptor as its 3.
    ChildProcess(const std::vector<std::string>& args, Pipe pipe, int input = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    const std::string& name() const { return name_; }
    // All n bytes into the child's stdin; a Failure with the child's own
    // message when it stopped reading.
    void Write(const void* data, size_t n);
    // The same without a copy: the pipe takes the memory pages themselves,
    // and the child reads them where they are. The bytes must stay
    // unchanged until pipe_bytes() more have been sent after them, or the
    // child has ended.
    void Lend(const void* data, size_t n);
    // What the pipe holds at most.
    size_t pipe_bytes() const { return pipe_bytes_; }
    // Exactly n bytes from the child's stdout: false at the end of its
    // output before the first byte, a Failure when it ends within the n.
    bool Read(void* data, size_t n);
    // Everything the child writes to its stdout until it ends.
    std::string ReadToEnd();
    // Closes the pipe and waits; a Failure with the child's last line when it
    // did not exit with 0.
    void Finish();

private:
    [[noreturn]] void Fail(const std::string& what);
    std::string LastLine() const;
    void Stop();

    std::string name_;
    pid_t pid_ = -1;
    int pipe_ = -1;
    size_t pipe_bytes_ = 0;
    int log_ = -1;  // the child's stderr
};

// Children started from now on may take at most `bytes` of data memory
// (RLIMIT_DATA): one that runs away fails to allocate instead of taking the
// machine's memory. 0, as at the start, sets no limit.
void LimitChildMemory(uint64_t bytes);

// Runs args to the end and returns its stdout; fails as Finish does.
std::string RunForOutput(const std::vector<std::string>& args);

// For a handler of a fatal signal (async-signal-safe): kills every child
// still running and waits for it, so that none writes a file afterwards.
void KillChildrenNow();

}  // namespace dravelin::tool
