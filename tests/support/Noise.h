// The tests' one source of noise: a hash of a pixel's position and a channel
// (or seed), the same on every platform. The hash tables pin renders of
// inputs made from it, so it never changes.
#pragma once

#include <cstdint>

namespace dravelin::test {

inline uint32_t Noise(uint32_t x, uint32_t y, uint32_t c) {
    uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return h;
}

}  // namespace dravelin::test
