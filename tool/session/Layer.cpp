#include "tool/session/Layer.h"

#include "tool/base/OutputFile.h"
#include "tool/image/Downsample.h"
#include "tool/image/Testcard.h"
#include "tool/imageio/ImageFiles.h"

namespace dravelin::tool {

void CheckOutputIsNoInput(const std::string& output, const Options& options) {
    // A word (testcard, checker, a colour) names no file unless one of that
    // name is there, which the job would then not read; comparing it anyway
    // refuses only an output with no extension, which is refused anyway.
    CheckNotAnInput(output, {options.input, options.background.file});
}

Picture ReadInput(const Options& options, minihost::ThreadPool& pool) {
    return options.input.empty() ? MakeTestcard(options.width, options.height, pool)
                                 : ReadImage(options.input, options.memory_limit);
}

std::pair<int32_t, int32_t> Downsampled(int32_t width, int32_t height, const Options& options) {
    return {Downsampled(width, options.downsample_x), Downsampled(height, options.downsample_y)};
}

Layer MakeLayer(const Picture& input, const Options& options, minihost::ThreadPool& pool) {
    const minihost::Depth depth = options.depth.value_or(DepthOf(input.samples));
    Layer layer{minihost::World(0, 0, depth), input.width, input.height, FileDepthOf(depth)};
    if (options.downsample_x > 1 || options.downsample_y > 1) {
        layer.world = ToWorld(Downsample(input, options.downsample_x, options.downsample_y, pool),
                              depth, pool);
    } else {
        layer.world = ToWorld(input, depth, pool);
    }
    return layer;
}

Layer LoadLayer(const Options& options, minihost::ThreadPool& pool) {
    return MakeLayer(ReadInput(options, pool), options, pool);
}

std::pair<int32_t, int32_t> LayerSize(const Options& options) {
    if (options.input.empty()) {
        return Downsampled(options.width, options.height, options);
    }
    const auto [width, height] = ImageSize(options.input, options.memory_limit);
    return Downsampled(width, height, options);
}

}  // namespace dravelin::tool
