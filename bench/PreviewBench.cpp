// One frame of `dravelin preview` as the page asks for it while a control
// moves: the 1920x1080 testcard at downsample 2, rendered by the host,
// finished over the background and encoded as PNG, as PreviewFrames does for
// each request. Completion sweeps so that frames differ.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "tool/PreviewFrames.h"

namespace dravelin::tool {

namespace {

void PreviewFrame(benchmark::State& state, const char* background, bool low_quality) {
    Options options;
    options.command = Command::kPreview;
    if (const char* lib = std::getenv("DRAVELIN_EFFECT")) options.lib = lib;
    if (options.lib.empty()) options.lib = DRAVELIN_EFFECT_PATH;
    options.background = background;
    static PreviewFrames* frames = new PreviewFrames(options);
    Options frame = frames->options();
    frame.background = background;
    frame.low_quality = low_quality;
    frame.downsample_x = frame.downsample_y = 2;
    double render = 0, bytes = 0;
    int i = 0;
    for (auto _ : state) {
        frame.completion = 0.05 + 0.9 * (i++ % 19) / 18.0;
        const tool::PreviewFrame f = frames->Render(frame);
        render += f.render_time.count();
        bytes += static_cast<double>(f.png.size());
    }
    state.counters["render_ms"] = benchmark::Counter(render * 1000.0 / state.iterations());
    state.counters["png_kB"] = benchmark::Counter(bytes / 1024.0 / state.iterations());
}

BENCHMARK_CAPTURE(PreviewFrame, none / high, "none", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreviewFrame, checker / high, "checker", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreviewFrame, none / low, "none", true)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace dravelin::tool

BENCHMARK_MAIN();
