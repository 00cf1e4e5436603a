// What --copy asks of a join's clips: which keep their coded video.
#pragma once

#include <string>

#include "tool/base/Names.h"

namespace dravelin::tool {

enum class CopyMode { kAuto, kNever, kAlways };
inline constexpr NameRow<CopyMode> kCopyModes[] = {
    {"auto", CopyMode::kAuto},
    {"never", CopyMode::kNever},
    {"always", CopyMode::kAlways},
};

}  // namespace dravelin::tool
