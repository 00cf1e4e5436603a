// A table of renders whose output must be the same, byte for byte, from the
// Linux library and from Dravelin.aex under Wine. The native build writes the
// outputs to a reference file; the Windows tests render again and compare.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "minihost/Host.h"

namespace dravelin::scenes {

struct Scene {
    std::string name;
    minihost::Depth depth;
    bool reverse;
    int32_t quality;
    double completion;
    double cx, cy;       // the centre as a fraction of the layer's width and height
    int32_t downsample;  // 1: full resolution, 2: half
};

// Test names and messages show a scene by its name.
inline void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

const std::vector<Scene>& Table();

// The output's pixel bytes, rows without padding. Throws std::runtime_error
// when the render fails.
std::vector<unsigned char> Render(minihost::Host& host, const Scene& scene);

// The reference file: for each scene its name and its output bytes.
using Outputs = std::map<std::string, std::vector<unsigned char>>;
void WriteOutputs(const std::string& path, const Outputs& outputs);
Outputs ReadOutputs(const std::string& path);

}  // namespace dravelin::scenes
