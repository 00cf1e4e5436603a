// The 64-bit FNV-1a hash that the hash tables pin bytes with. h carries a
// hash on, for data hashed in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dravelin::test {

inline constexpr uint64_t kFnv1aBasis = 0xCBF29CE484222325ull;

inline uint64_t Fnv1a(const void* data, size_t n, uint64_t h = kFnv1aBasis) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        h = (h ^ bytes[i]) * 0x100000001B3ull;
    }
    return h;
}

inline uint64_t Fnv1a(const std::vector<unsigned char>& bytes) {
    return Fnv1a(bytes.data(), bytes.size());
}

}  // namespace dravelin::test
