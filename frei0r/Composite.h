// Straight-alpha "over" on RGBA8888 pixels, for the mixer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravelin::frei0r {

// out = top over bottom, pixel by pixel; out may be either input.
void Over(const uint8_t* top, const uint8_t* bottom, uint8_t* out, size_t pixels);

}  // namespace dravelin::frei0r
