// The background a job lays its frames over, read once.
#pragma once

#include <cstdint>
#include <string>

#include "tool/composite/Background.h"

namespace dravelin::tool {

// What --background names; a file is read once and scaled to width x
// height. Fails with a usage error for a word that is neither a colour nor a
// file.
Background LoadBackground(const std::string& text, int32_t width, int32_t height,
                          uint64_t memory_limit);

}  // namespace dravelin::tool
