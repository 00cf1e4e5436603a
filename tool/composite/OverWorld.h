// One world laid over another in the host's own integer pixels: the wiped
// frame of one clip over the frame of the next.
#pragma once

#include "minihost/ThreadPool.h"
#include "minihost/World.h"

namespace dravelin::tool {

// top over bottom into top, straight alpha, rounded to nearest; where bottom
// is opaque the result is top's colour weighted by its alpha plus bottom's
// by the rest. Both worlds have the same size and an integer depth. Rows are
// shared out on the pool.
void OverWorld(minihost::World& top, const minihost::World& bottom, minihost::ThreadPool& pool);

}  // namespace dravelin::tool
