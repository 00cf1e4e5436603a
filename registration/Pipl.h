// The property-list resource's bytes, encoded at compile time from the
// effect's identity. The build writes them into a file that the resource
// script embeds as type "PIPL", id 16000.
//
// Layout (every number little-endian): a 16-bit 1, a 32-bit version 0, the
// 32-bit count of properties; then per property the vendor code and the key
// (four-character codes as 32-bit numbers, first character most significant),
// a 32-bit id, the 32-bit length of the data, and the data padded with zeros
// to a multiple of four bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "entry/Identity.h"

namespace dravelin::pipl {

inline constexpr int kResourceId = 16000;
inline constexpr int kLanguage = 1033;  // US English

constexpr uint32_t FourCC(const char (&code)[5]) {
    return (uint32_t{static_cast<unsigned char>(code[0])} << 24) |
           (uint32_t{static_cast<unsigned char>(code[1])} << 16) |
           (uint32_t{static_cast<unsigned char>(code[2])} << 8) |
           uint32_t{static_cast<unsigned char>(code[3])};
}

// Two 16-bit version numbers in one 32-bit value.
constexpr uint32_t Versions(int32_t major, int32_t minor) {
    return (static_cast<uint32_t>(major) << 16) | (static_cast<uint32_t>(minor) & 0xFFFFu);
}

enum class Form {
    Number32,
    Number16,
    LengthPrefixed,  // one length byte, then the characters
    Terminated,      // the characters, then a zero byte
};

struct Property {
    uint32_t key;
    Form form;
    uint32_t number;
    std::string_view text;
};

inline constexpr uint32_t kVendor = FourCC("8BIM");
inline constexpr uint32_t kPropertyId = 0;

namespace id = identity;
inline constexpr std::array<Property, 13> kProperties{{
    {FourCC("kind"), Form::Number32, id::kKindEffect, {}},
    {FourCC("name"), Form::LengthPrefixed, 0, id::kName},
    {FourCC("catg"), Form::LengthPrefixed, 0, id::kCategory},
    {FourCC("8664"), Form::Terminated, 0, id::kEntryPoint},
    {FourCC("ePVR"), Form::Number32, Versions(id::kPiplVersionMajor, id::kPiplVersionMinor), {}},
    {FourCC("eSVR"), Form::Number32, Versions(id::kApiMajor, id::kApiMinor), {}},
    {FourCC("eVER"), Form::Number32, id::kVersion, {}},
    {FourCC("eINF"), Form::Number16, static_cast<uint32_t>(id::kEffectInfoFlags), {}},
    {FourCC("eGLO"), Form::Number32, static_cast<uint32_t>(id::kOutFlags), {}},
    {FourCC("eGL2"), Form::Number32, static_cast<uint32_t>(id::kOutFlags2), {}},
    {FourCC("eMNA"), Form::LengthPrefixed, 0, id::kMatchName},
    {FourCC("aeFL"), Form::Number32, static_cast<uint32_t>(id::kPiplReservedInfo), {}},
    {FourCC("eURL"), Form::LengthPrefixed, 0, id::kSupportUrl},
}};

constexpr size_t DataLength(const Property& p) {
    switch (p.form) {
        case Form::Number32:
            return 4;
        case Form::Number16:
            return 2;
        case Form::LengthPrefixed:
        case Form::Terminated:
            return p.text.size() + 1;
    }
    return 0;
}

constexpr size_t Padded(size_t n) { return (n + 3) & ~size_t{3}; }

constexpr bool TextsFit() {
    for (const Property& p : kProperties) {
        if (p.form == Form::LengthPrefixed && p.text.size() > 255) {
            return false;
        }
        if (p.form == Form::Number16 && p.number > 0xFFFFu) {
            return false;
        }
    }
    return true;
}
static_assert(TextsFit(), "a length-prefixed text or a 16-bit number is out of range");

inline constexpr size_t kHeaderSize = 2 + 4 + 4;
inline constexpr size_t kPropertyHeaderSize = 4 * 4;

constexpr size_t EncodedSize() {
    size_t size = kHeaderSize;
    for (const Property& p : kProperties) {
        size += kPropertyHeaderSize + Padded(DataLength(p));
    }
    return size;
}

using Bytes = std::array<unsigned char, EncodedSize()>;

constexpr Bytes Encode() {
    Bytes out{};
    size_t at = 0;
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out[at++] = static_cast<unsigned char>(value >> (8 * i));
        }
    };
    put(1, 2);
    put(0, 4);
    put(static_cast<uint32_t>(kProperties.size()), 4);
    for (const Property& p : kProperties) {
        const size_t length = DataLength(p);
        put(kVendor, 4);
        put(p.key, 4);
        put(kPropertyId, 4);
        put(static_cast<uint32_t>(length), 4);
        const size_t start = at;
        switch (p.form) {
            case Form::Number32:
                put(p.number, 4);
                break;
            case Form::Number16:
                put(p.number, 2);
                break;
            case Form::LengthPrefixed:
                put(static_cast<uint32_t>(p.text.size()), 1);
                for (char c : p.text) {
                    put(static_cast<unsigned char>(c), 1);
                }
                break;
            case Form::Terminated:
                for (char c : p.text) {
                    put(static_cast<unsigned char>(c), 1);
                }
                put(0, 1);
                break;
        }
        at = start + Padded(length);  // the array starts zeroed
    }
    return out;
}

inline constexpr Bytes kResource = Encode();

}  // namespace dravelin::pipl
