// Sizes every part of the system shares.
#pragma once

#include <cstdint>

namespace dravelin::pixel {

// The host's largest layer, on either side.
inline constexpr int32_t kMaxLayerSide = 32768;

// Rows of a picture per piece of work on a thread pool: enough that a piece
// outweighs handing it out, few enough that the pieces of a small frame
// still spread over every thread.
inline constexpr int32_t kRowsPerPiece = 8;

}  // namespace dravelin::pixel
