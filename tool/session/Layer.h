// The input layer of a picture command: the input read, scaled down by the
// downsample factors and converted to the render's depth, or only its size.
#pragma once

#include <cstdint>
#include <utility>

#include "minihost/ThreadPool.h"
#include "minihost/World.h"
#include "tool/cli/Options.h"
#include "tool/image/Picture.h"

namespace dravelin::tool {

// The input layer as the host hands it to the effect.
struct Layer {
    minihost::World world;
    int32_t full_width = 0;  // before downsampling
    int32_t full_height = 0;
    FileDepth render_samples = FileDepth::k8;  // the file kind matching the depth
};

// Fails with one line when `output` names one of the files the job reads
// (the input, a background picture).
void CheckOutputIsNoInput(const std::string& output, const Options& options);
// The input file's picture, or the testcard drawn.
Picture ReadInput(const Options& options, minihost::ThreadPool& pool);
// The input scaled down by the downsample factors and converted to the
// render's depth.
Layer MakeLayer(const Picture& input, const Options& options, minihost::ThreadPool& pool);
// MakeLayer(ReadInput(options, pool), options, pool)
Layer LoadLayer(const Options& options, minihost::ThreadPool& pool);
// A layer's size scaled down by the options' downsample factors, rounded up
// as the host rounds it.
std::pair<int32_t, int32_t> Downsampled(int32_t width, int32_t height, const Options& options);
// The size of the layer's world, from the input file's header (or the
// testcard's size) alone, before the input is read.
std::pair<int32_t, int32_t> LayerSize(const Options& options);

}  // namespace dravelin::tool
