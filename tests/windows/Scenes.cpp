/*
 * Renders a fixed list of scenes on a computed test image and stores the results in a binary file
 * or reads them back. Table() supplies the scenes, Render() turns one into pixel bytes through a
 * host, and WriteOutputs() and ReadOutputs() share one record layout, so a change to either needs
 * the same change in the other. The input depends only on position, size and depth, which lets two
 * builds be compared byte for byte. Failures surface as std::runtime_error.
 */
#include "tests/windows/Scenes.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "minihost/effect/EffectParams.h"

namespace dravelin::scenes {

namespace {

using minihost::Depth;

// The size at full resolution; Render() divides it by the scene's downsample factor.
constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;

// Every channel a different value, alpha included, so that no kernel path
// can be mistaken for another by chance.
uint32_t Noise(uint32_t x, uint32_t y, uint32_t c) {
    // Unsigned arithmetic wraps by definition, so each platform gets the same value.
    uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Channel 0 is alpha and stays within 0.5 to 1. The others mix three parts ramp with one part
// noise: channel 1 rises with x, channel 2 with y, and channel 3 stays between 0.375 and 0.625.
// Results lie within 0 to 1, as the conversions in Input() need. Width and height must exceed 1,
// or the ramps divide by zero.
double Channel(int32_t x, int32_t y, int c, int32_t width, int32_t height) {
    const double ramp = c == 1 ? double(x) / (width - 1) : c == 2 ? double(y) / (height - 1) : 0.5;
    const double noise = (Noise(x, y, c) & 0xFFFF) / 65535.0;
    return c == 0 ? 0.5 + 0.5 * noise : 0.75 * ramp + 0.25 * noise;
}

minihost::World Input(int32_t width, int32_t height, Depth depth) {
    minihost::World w(width, height, depth);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            double v[4];
            for (int c = 0; c < 4; ++c) {
                v[c] = Channel(x, y, c, width, height);
            }
            switch (depth) {
                case Depth::k8: {
                    auto q = [](double f) { return static_cast<uint8_t>(std::lround(f * 255)); };
                    w.at<PF_Pixel>(x, y) = {q(v[0]), q(v[1]), q(v[2]), q(v[3])};
                    break;
                }
                case Depth::k16: {
                    // Full scale at 16 bits is 32768, not 65535, so 0.5 becomes 16384.
                    auto q = [](double f) { return static_cast<uint16_t>(std::lround(f * 32768)); };
                    w.at<PF_Pixel16>(x, y) = {q(v[0]), q(v[1]), q(v[2]), q(v[3])};
                    break;
                }
                case Depth::kFloat:
                    w.at<PF_PixelFloat>(x, y) = {float(v[0]), float(v[1]), float(v[2]),
                                                 float(v[3])};
                    break;
            }
        }
    }
    return w;
}

// Three depths, two directions and two qualities give 12 scenes with a centred transition, named
// like "Forward8High". The six added below move the centre, and three of those also render at half
// size.
std::vector<Scene> MakeTable() {
    std::vector<Scene> table;
    const std::pair<Depth, const char*> depths[] = {
        {Depth::k8, "8"}, {Depth::k16, "16"}, {Depth::kFloat, "Float"}};
    for (const auto& [depth, depth_name] : depths) {
        for (bool reverse : {false, true}) {
            for (int32_t quality : {PF_Quality_HI, PF_Quality_LOW}) {
                table.push_back({std::string(reverse ? "Reverse" : "Forward") + depth_name +
                                     (quality == PF_Quality_HI ? "High" : "Low"),
                                 depth, reverse, quality, 0.4, 0.5, 0.5, 1});
            }
        }
    }
    table.push_back({"OffCentreForward16", Depth::k16, false, PF_Quality_HI, 0.3, 0.2, 0.8, 1});
    table.push_back(
        {"OffCentreReverseFloat", Depth::kFloat, true, PF_Quality_HI, 0.55, 0.85, 0.15, 1});
    table.push_back({"OffCentreForward8Low", Depth::k8, false, PF_Quality_LOW, 0.7, 0.1, 0.3, 1});
    table.push_back({"HalfForward8", Depth::k8, false, PF_Quality_HI, 0.35, 0.4, 0.6, 2});
    table.push_back({"HalfReverse16", Depth::k16, true, PF_Quality_HI, 0.45, 0.5, 0.5, 2});
    table.push_back(
        {"HalfForwardFloatLow", Depth::kFloat, false, PF_Quality_LOW, 0.5, 0.7, 0.4, 2});
    return table;
}

void Fail(const std::string& what) { throw std::runtime_error(what); }

}  // namespace

const std::vector<Scene>& Table() {
    static const std::vector<Scene> table = MakeTable();
    return table;
}

// Each scene gets an instance of its own, so no parameters carry over. Setup must come first,
// since SetEffectParams writes into the parameters of that instance.
std::vector<unsigned char> Render(minihost::Host& host, const Scene& scene) {
    const int32_t width = kWidth / scene.downsample;
    const int32_t height = kHeight / scene.downsample;
    minihost::Instance inst;
    if (const PF_Err err = host.Setup(inst); err != PF_Err_NONE) {
        Fail("parameter set-up failed: " + std::string(minihost::ErrorName(err)));
    }
    // The centre is scaled by the reduced size: HalfForward8 has a 48 by 32 frame, so 0.4 and 0.6
    // both become 19.2.
    minihost::SetEffectParams(inst.params, scene.completion, scene.cx * width, scene.cy * height,
                              scene.reverse);

    minihost::RenderSettings settings;
    settings.quality = scene.quality;
    settings.downsample_x = {1, static_cast<uint32_t>(scene.downsample)};
    settings.downsample_y = {1, static_cast<uint32_t>(scene.downsample)};
    minihost::World input = Input(width, height, scene.depth);
    minihost::World output(width, height, scene.depth, 12);
    // Gives the output a known content, so a pixel the render leaves untouched has the same value
    // in each run.
    output.FillBytes(0xA5);
    if (const PF_Err err = host.Render(inst, settings, input, output); err != PF_Err_NONE) {
        Fail("render of scene " + scene.name + " failed: " + minihost::ErrorName(err));
    }
    return output.Bytes();
}

void WriteOutputs(const std::string& path, const Outputs& outputs) {
    // The data goes to a temporary file that is renamed at the end, so a failed write doesn't
    // leave a partial file under the final name.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const auto& [name, bytes] : outputs) {
            // A record is a 32-bit name length, the name, a 64-bit data length and the data. The
            // numbers are in the machine's own byte order, so writer and reader must share it.
            const uint32_t name_size = static_cast<uint32_t>(name.size());
            const uint64_t size = bytes.size();
            out.write(reinterpret_cast<const char*>(&name_size), sizeof name_size);
            out.write(name.data(), name_size);
            out.write(reinterpret_cast<const char*>(&size), sizeof size);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(size));
        }
        // Stream errors stick, so this one check also catches a failure in any write above. The
        // enclosing block closes the file before the rename.
        if (!out.flush()) {
            std::remove(temporary.c_str());
            Fail("cannot write " + temporary);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        Fail("cannot rename " + temporary + " to " + path);
    }
}

Outputs ReadOutputs(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail("cannot open the reference file " + path);
    }
    Outputs outputs;
    uint32_t name_size = 0;
    // Running out of data at the start of a record is the normal end of the file; an empty file
    // yields an empty map.
    while (in.read(reinterpret_cast<char*>(&name_size), sizeof name_size)) {
        std::string name(name_size, '\0');
        uint64_t size = 0;
        in.read(name.data(), name_size);
        in.read(reinterpret_cast<char*>(&size), sizeof size);
        // Checked before the buffer is allocated, so a corrupt length can't request more than 1
        // GiB.
        if (!in || size > (uint64_t{1} << 30)) {
            Fail("the reference file " + path + " is damaged");
        }
        std::vector<unsigned char> bytes(size);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
            Fail("the reference file " + path + " is damaged");
        }
        outputs[name] = std::move(bytes);
    }
    return outputs;
}

}  // namespace dravelin::scenes
