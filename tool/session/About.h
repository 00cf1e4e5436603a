// The effect's about text, as a host shows it.
#pragma once

#include <string>
#include <vector>

#include "minihost/Host.h"
#include "tool/session/Effect.h"

namespace dravelin::tool {

// The effect's about text, split at its line breaks.
std::vector<std::string> AboutLines(Effect& effect, minihost::Instance& instance);

}  // namespace dravelin::tool
