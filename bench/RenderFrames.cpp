// Renders a transition's sweep of frames (completion k / (frames + 1)) and
// prints the seconds per frame, the render alone: frames are painted first.
//   dravelin_render_frames [--size WxH] [--depth 8bit|16bit|float]
//                          [--quality high|low] [--reverse] [--frames N]
//                          [--threads N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "bench/BenchSupport.h"

namespace {

using dravelin::bench::FrameSet;
using dravelin::bench::Now;
using dravelin::bench::Session;
using minihost::Depth;

// Without arguments: 30 forward, high-quality 8-bit frames at 3840x2160, with 0 threads asking for
// all of them.
struct Options {
    int32_t width = 3840, height = 2160;
    Depth depth = Depth::k8;
    bool high = true;
    bool reverse = false;
    int frames = 30;
    int threads = 0;
};

// Ends the process with status 2, which tells a bad command line from the 1 that main returns for
// a failed run. Since it does not return, Parse needs no code to recover after calling it.
[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr, "dravelin_render_frames: %s\n", why.c_str());
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i on to the value, so the loop's own increment then steps past it. Call it once
        // per option: a second call would swallow the next argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--size") {
            const std::string v = value();
            // Both numbers must convert and be positive: "1920" converts only one, and "0x1080"
            // reads as width 0, so both are refused.
            if (std::sscanf(v.c_str(), "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 ||
                o.height <= 0)
                Usage("bad size " + v);
        } else if (a == "--depth") {
            const std::string v = value();
            if (v == "8bit")
                o.depth = Depth::k8;
            else if (v == "16bit")
                o.depth = Depth::k16;
            else if (v == "float")
                o.depth = Depth::kFloat;
            else
                Usage("bad depth " + v);
        } else if (a == "--quality") {
            const std::string v = value();
            if (v != "high" && v != "low") Usage("bad quality " + v);
            o.high = v == "high";
        } else if (a == "--reverse") {
            o.reverse = true;
        } else if (a == "--frames") {
            // atoi gives 0 for text that does not start with a number, so such text is refused
            // along with zero and negative counts.
            o.frames = std::atoi(value().c_str());
            if (o.frames <= 0) Usage("bad frame count");
        } else if (a == "--threads") {
            // Zero is a valid request here, unlike for the frame count.
            o.threads = std::atoi(value().c_str());
            if (o.threads < 0) Usage("bad thread count");
        } else {
            Usage("unknown argument " + a);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = Parse(argc, argv);
        Session session(o.threads);
        FrameSet frames(o.width, o.height, o.depth);
        minihost::RenderSettings settings;
        settings.quality = o.high ? PF_Quality_HI : PF_Quality_LOW;
        double total = 0;
        for (int k = 1; k <= o.frames; ++k) {
            // Starts at frame 1 and wraps: with 16 frames in the set, k = 16 uses frame 0.
            const size_t i = static_cast<size_t>(k) % frames.count();
            // Set before the clock starts, so it is not timed. Dividing by frames + 1 leaves out
            // both ends of the transition: 30 frames run from 1/31, about 0.032, to 30/31, about
            // 0.968.
            dravelin::bench::SetWipe(session.instance, static_cast<double>(k) / (o.frames + 1),
                                     o.width, o.height, o.reverse);
            const double t0 = Now();
            const PF_Err err = session.host.Render(session.instance, settings, frames.inputs[i],
                                                   frames.outputs[i]);
            total += Now() - t0;
            // One failed render ends the run without a result, so a printed average covers
            // successful frames only.
            if (err != PF_Err_NONE) {
                std::fprintf(stderr, "dravelin_render_frames: render failed: %s\n",
                             minihost::ErrorName(err));
                return 1;
            }
        }
        // Prints the host's own thread count, because the option may be 0.
        std::printf("frames %d threads %d seconds_per_frame %.6f\n", o.frames,
                    session.host.threads(), total / o.frames);
        return 0;
    } catch (const std::exception& e) {
        // Catches what the set-up throws, such as Session's error when the effect's parameters
        // cannot be set up.
        std::fprintf(stderr, "dravelin_render_frames: %s\n", e.what());
        return 1;
    }
}
