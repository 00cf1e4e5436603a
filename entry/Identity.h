// The effect's identity, written once: global set-up, the about text, the
// registration call and the generated property list all read it from here.
#pragma once

#include <cstdint>

#include "entry/Version.h"
#include "host/HostInterface.h"

namespace dravelin::identity {

inline constexpr const char* kFamily = "Ombrelle 1.8.9";
inline constexpr const char* kName = "Quav Dravelin";
inline constexpr const char* kMatchName = "Quav Dravelin";
inline constexpr const char* kCategory = "Transition";
inline constexpr const char* kEntryPoint = "MainEntry";

// Macros, because kNotice joins them by literal concatenation, which does not work on constexpr
// pointers.
#define DRAVELIN_DESCRIPTION "Radially warps the layer off."
#define DRAVELIN_COPYRIGHT "Copyright 2026 the Ombrelle effects team."
inline constexpr const char* kDescription = DRAVELIN_DESCRIPTION;
inline constexpr const char* kCopyright = DRAVELIN_COPYRIGHT;
// The about text's notice: copyright, an empty line, the description.
inline constexpr const char* kNotice = DRAVELIN_COPYRIGHT "\r\r" DRAVELIN_DESCRIPTION;

inline constexpr const char* kSupportUrl = "https://updates.example.org/host";

#if defined(_WIN32)
inline constexpr const char* kPlatform = "Win x64";
#else
inline constexpr const char* kPlatform = "Linux x64";
#endif

inline constexpr int kMajorVersion = DRAVELIN_VERSION_MAJOR;
inline constexpr int kMinorVersion = DRAVELIN_VERSION_MINOR;
inline constexpr int kFixVersion = DRAVELIN_VERSION_PATCH;

// The host's packing of a version into 32 bits, the one place it is written:
// build bits 0-8, stage 9-10, fix 11-14, minor 15-18, major 19-21.
struct VersionParts {
    uint32_t major, minor, fix, stage, build;
    bool operator==(const VersionParts&) const = default;
};
// Names one member of VersionParts and its place in the packed word. Packing and unpacking both
// walk the table of these, so a change to the layout is made once and reaches both directions.
struct VersionField {
    uint32_t VersionParts::*part;
    int shift;
    int bits;
};
// Fields must not overlap. Each shift is the previous shift plus its width: 0 + 9 = 9, 9 + 2 = 11,
// 11 + 4 = 15, 15 + 4 = 19.
inline constexpr VersionField kVersionFields[] = {
    {&VersionParts::build, 0, 9},  {&VersionParts::stage, 9, 2},  {&VersionParts::fix, 11, 4},
    {&VersionParts::minor, 15, 4}, {&VersionParts::major, 19, 3},
};

// A value too large for its field loses its high bits without an error: a minor version of 16
// would pack as 0.
inline constexpr uint32_t PackVersion(const VersionParts& v) {
    uint32_t packed = 0;
    for (const VersionField& f : kVersionFields) {
        packed |= (v.*f.part & ((1u << f.bits) - 1)) << f.shift;
    }
    return packed;
}
inline constexpr VersionParts UnpackVersion(uint32_t packed) {
    VersionParts v{};
    for (const VersionField& f : kVersionFields) {
        v.*f.part = (packed >> f.shift) & ((1u << f.bits) - 1);
    }
    return v;
}
inline constexpr uint32_t kStageRelease = 3;
// Pins the layout to a worked value: major 1 << 19 is 0x80000, minor 10 << 15 is 0x50000 and stage
// 3 << 9 is 0x600, together 0xD0600.
static_assert(PackVersion({1, 10, 0, kStageRelease, 0}) == 0x000D0600);
inline constexpr VersionParts kVersionParts{kMajorVersion, kMinorVersion, kFixVersion,
                                            kStageRelease, 0};
// Catches the bits that packing masks away: major 8 would come back as 0, compare unequal and stop
// the build.
static_assert(UnpackVersion(PackVersion(kVersionParts)) == kVersionParts,
              "the version does not fit the host's fields");
inline constexpr uint32_t kVersion = PackVersion(kVersionParts);

inline constexpr int32_t kOutFlags = PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_DEEP_COLOR_AWARE;
// Lets the host render on several threads at once, so render code must not keep unguarded mutable
// state between calls.
inline constexpr int32_t kOutFlags2 = PF_OutFlag2_SUPPORTS_THREADED_RENDERING;

inline constexpr uint32_t kKindEffect = 0x65464B54;  // "eFKT"
inline constexpr int32_t kApiMajor = 13;
inline constexpr int32_t kApiMinor = 28;
inline constexpr int32_t kRegistrationReservedInfo = 8;
inline constexpr int32_t kPiplReservedInfo = 0;
inline constexpr int32_t kPiplVersionMajor = 2;
inline constexpr int32_t kPiplVersionMinor = 0;
inline constexpr int32_t kEffectInfoFlags = 0;

}  // namespace dravelin::identity
