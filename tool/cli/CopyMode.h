// What --copy asks of a join's clips: which keep their coded video.
#pragma once

#include <string>

namespace dravelin::tool {

enum class CopyMode { kAuto, kNever, kAlways };
// "auto", "never" or "always"; a usage Failure otherwise.
CopyMode ParseCopyMode(const std::string& text);

}  // namespace dravelin::tool
