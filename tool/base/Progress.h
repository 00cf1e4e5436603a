// A one-line progress bar on stderr: frames done, frames per second and the
// time left.
#pragma once

#include <chrono>

namespace dravelin::tool {

class Progress {
public:
    // Draws only when enabled; callers enable it when OnTerminal() or when
    // asked to.
    Progress(int total, bool enabled);
    static bool OnTerminal();
    void Update(int done);
    // Ends the line (once), whether or not all frames were done.
    void Finish();

private:
    int total_;
    bool enabled_;
    bool open_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace dravelin::tool
