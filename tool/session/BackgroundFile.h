// The background a job lays its frames over, read once.
#pragma once

#include <cstdint>

#include "tool/composite/Background.h"

namespace dravelin::tool {

// What --background names; a file is read once and scaled to width x
// height. Fails with a usage error for a file that does not exist.
Background LoadBackground(const BackgroundName& name, int32_t width, int32_t height,
                          uint64_t memory_limit);

}  // namespace dravelin::tool
