// One frame of `dravelin preview` as the page asks for it: the 1920x1080
// testcard rendered by the host, finished over the background and encoded
// as PNG, as PreviewFrames does for each request. Downsample 2 is a frame
// while a control moves (the picture shown at about 960 pixels wide), 1 the
// full-resolution frame that follows when it rests. Completion sweeps so
// that frames differ. DownsampledLayer: the layer a frame of a new ratio
// makes first, from the 1920x1080 testcard and an 8000x8000 one.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <thread>

#include "tests/support/EffectPath.h"
#include "tool/image/Testcard.h"
#include "tool/imageio/ImageCodec.h"
#include "tool/preview/PreviewFrames.h"
#include "tool/session/Layer.h"

namespace dravelin::tool {

namespace {

PreviewFrames& Frames() {
    static PreviewFrames frames([] {
        UseImageModule(DRAVELIN_IMAGE_MODULE);
        Options options;
        options.command = Command::kPreview;
        options.lib = dravelin::test::EffectPath();
        return options;
    }());
    return frames;
}

void PreviewFrame(benchmark::State& state, int downsample, const char* background,
                  bool low_quality) {
    Options frame = Frames().options();
    frame.background = ParseBackground(background);
    frame.low_quality = low_quality;
    frame.downsample_x = frame.downsample_y = downsample;
    double render = 0, bytes = 0;
    int i = 0;
    for (auto _ : state) {
        frame.settings[kIdCompletion] = 0.05 + 0.9 * (i++ % 19) / 18.0;
        const tool::PreviewFrame f = *Frames().Render(frame);
        render += f.render_time.count();
        bytes += static_cast<double>(f.png.size());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["render_ms"] = benchmark::Counter(render * 1000.0 / n);
    state.counters["png_kB"] = benchmark::Counter(bytes / 1024.0 / n);
}

BENCHMARK_CAPTURE(PreviewFrame, 1920x1080 / downsample2 / none / high, 2, "none", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreviewFrame, 1920x1080 / downsample2 / checker / high, 2, "checker", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreviewFrame, 1920x1080 / downsample2 / none / low, 2, "none", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreviewFrame, 1920x1080 / downsample1 / none / high, 1, "none", false)
    ->Unit(benchmark::kMillisecond);

void DownsampledLayer(benchmark::State& state, int32_t size, int32_t ratio) {
    static minihost::ThreadPool pool(static_cast<int>(std::thread::hardware_concurrency()));
    static std::map<int32_t, Picture> inputs;
    if (inputs.count(size) == 0) {
        inputs.emplace(size, MakeTestcard(size == 1080 ? 1920 : size, size, pool));
    }
    Options options = Frames().options();
    options.downsample_x = options.downsample_y = ratio;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MakeLayer(inputs.at(size), options, pool));
    }
}

BENCHMARK_CAPTURE(DownsampledLayer, 1920x1080 / 2, 1080, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DownsampledLayer, 1920x1080 / 1920, 1080, 1920)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DownsampledLayer, 8000x8000 / 4000, 8000, 4000)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace dravelin::tool

BENCHMARK_MAIN();
