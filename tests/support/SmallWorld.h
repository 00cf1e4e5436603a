// The small padded worlds of the tests that probe the host and the effect
// with values no sane host sends.
#pragma once

#include "tests/support/TestHost.h"

namespace dravelin::test::small {

inline constexpr int32_t kW = 10, kH = 8;
// Bytes after every row, a whole number of pixels at each depth.
inline constexpr int32_t kPadding = 16;
// What the host leaves in an output world before the call.
inline constexpr unsigned char kFill = 0x5A;

inline minihost::World Pattern(minihost::Depth depth) {
    return PatternWorld(kW, kH, depth, kPadding);
}

}  // namespace dravelin::test::small
