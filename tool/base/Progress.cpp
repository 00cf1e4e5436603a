/*
 * Draws a progress line on stderr, rewriting it in place at each Update. Speed and time left come
 * from the average since construction, and Finish ends the line.
 */
#include "tool/base/Progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace dravelin::tool {

Progress::Progress(int total, bool enabled)
    : total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

bool Progress::OnTerminal() { return isatty(STDERR_FILENO) != 0; }

void Progress::Update(int done) {
    if (!enabled_) {
        return;
    }
    constexpr int kWidth = 30;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double fps = seconds > 0 ? done / seconds : 0.0;
    // 50 of 200 frames fill 50 * 30 / 200 = 7 places; a total of 0 shows a full bar.
    const int filled = total_ > 0 ? done * kWidth / total_ : kWidth;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    char left[32] = "--:--";
    if (fps > 0) {
        // Adding 0.5 rounds to the nearest second: 150 frames left at 4 fps give 38, shown as
        // "0:38".
        const int s = static_cast<int>((total_ - done) / fps + 0.5);
        std::snprintf(left, sizeof left, "%d:%02d", s / 60, s % 60);
    }
    std::fprintf(stderr, "\r[%s] %d/%d frames  %.1f fps  %s left ", bar.c_str(), done, total_, fps,
                 left);
    std::fflush(stderr);
    open_ = true;
}

void Progress::Finish() {
    // No newline is printed if nothing was drawn.
    if (open_) {
        std::fputc('\n', stderr);
        open_ = false;
    }
}

}  // namespace dravelin::tool
