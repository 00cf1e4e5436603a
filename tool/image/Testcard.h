// The built-in test picture: colour bars, grey and colour ramps, a grid and a
// circle, drawn at any size. Its straight lines and circle show the warp; its
// ramps show banding and depth.
#pragma once

#include "minihost/ThreadPool.h"
#include "tool/image/Picture.h"

namespace dravelin::tool {

// 8-bit, opaque; drawn on the pool.
Picture MakeTestcard(int32_t width, int32_t height, minihost::ThreadPool& pool);

}  // namespace dravelin::tool
