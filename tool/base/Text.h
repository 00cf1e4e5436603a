// Numbers as the tool writes them in messages and plans.
#pragma once

#include <string>

namespace dravelin::tool {

// The shortest text that reads back as v, for messages.
std::string FormatNumber(double v);

}  // namespace dravelin::tool
