// The checks every input file passes before anything reads it.
#pragma once

#include <string>

namespace dravelin::tool {

// Fails with one line unless path names a regular file the tool may read:
// devices, FIFOs and sockets may never end or never answer. `noun` says what
// a folder is not ("an image", "a video").
void CheckInputFile(const std::string& path, const std::string& noun);

}  // namespace dravelin::tool
