// How much memory a job may take for its pictures, checked from sizes alone
// (a file's header, a sheet's layout) before any pixel is decoded or
// allocated: a tiny file may claim a vast picture.
#pragma once

#include <cstdint>
#include <string>

namespace dravelin::tool {

// Half the machine's physical memory.
uint64_t DefaultMemoryLimit();

// The most memory a child process (ffmpeg) may take, for a job of `limit`:
// enough for its own threads' buffers on this machine's cores, whatever
// the limit, so that only a runaway is stopped.
uint64_t ChildMemoryLimit(uint64_t limit);

// "512M", "4G", "1.5G" or a number of bytes; throws a usage Failure naming
// --memory-limit.
uint64_t ParseMemorySize(const std::string& text);
// "1.5 GB", for messages.
std::string FormatBytes(uint64_t bytes);

// Fails with one line naming `what` when a job on a picture of
// width x height would need more than `limit` bytes.
void CheckPictureMemory(const std::string& what, int64_t width, int64_t height, uint64_t limit);
// CheckPictureMemory, and fails when the picture is larger than the host's
// largest layer.
void CheckPictureSize(const std::string& what, int64_t width, int64_t height, uint64_t limit);

}  // namespace dravelin::tool
