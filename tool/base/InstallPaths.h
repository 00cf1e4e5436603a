// Where the files that ship with the tool are.
#pragma once

#include <string>

namespace dravelin::tool {

// A file that ships with the tool: beside the running binary (a build tree),
// else where an install puts it relative to the binary.
std::string CompanionPath(const std::string& file);

}  // namespace dravelin::tool
