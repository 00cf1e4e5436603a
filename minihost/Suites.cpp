// The basic suite and the named suites it serves: "PF World Suite" version 2
// and the three iterate suites, version 1. Under a test probe each acquire
// and release is counted.
#include <cstring>

#include "minihost/CallFrame.h"

namespace minihost {

namespace {

constexpr SPErr kSuiteNotFound = 1;

// Gets no effect_ref, so it finds the probe through CurrentFrame. A format set by the test is
// returned before the world is looked at, so even a null world succeeds then. Without a current
// frame the answer comes from the world alone.
PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    if (format == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (CallFrame* f = CurrentFrame();
        f != nullptr && f->probe != nullptr && f->probe->faults().world_format_override) {
        *format = f->probe->faults().world_format;
        return PF_Err_NONE;
    }
    const World* w = World::From(world);
    if (w == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *format = FormatOf(w->depth());
    return PF_Err_NONE;
}

const PF_WorldSuite2 kWorldSuite = {GetPixelFormat};

struct SuiteEntry {
    const char* name;
    int32_t version;
    const void* suite;
};

const SuiteEntry kSuites[] = {
    {PF_WORLD_SUITE_NAME, PF_WORLD_SUITE_VERSION, &kWorldSuite},
    {PF_ITERATE8_SUITE_NAME, PF_ITERATE_SUITE_VERSION, &kIterate8Suite},
    {PF_ITERATE16_SUITE_NAME, PF_ITERATE_SUITE_VERSION, &kIterate16Suite},
    {PF_ITERATEFLOAT_SUITE_NAME, PF_ITERATE_SUITE_VERSION, &kIterateFloatSuite},
};

}  // namespace

// Missing is asked before Empty. An empty suite reports success with a null pointer and is not
// counted as acquired; when nothing is found, *suite is left as it was.
SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
    CallFrame* f = CurrentFrame();
    if (f == nullptr || name == nullptr || suite == nullptr) {
        return kSuiteNotFound;
    }
    if (f->probe != nullptr) {
        if (f->probe->Missing(name)) {
            return kSuiteNotFound;
        }
        if (f->probe->Empty(name)) {
            *suite = nullptr;
            return 0;
        }
    }
    for (const SuiteEntry& e : kSuites) {
        // Both must match exactly: a known name with another version ends as not found.
        if (e.version == version && std::strcmp(e.name, name) == 0) {
            *suite = e.suite;
            if (f->probe != nullptr) {
                f->probe->Acquired(name);
            }
            return 0;
        }
    }
    return kSuiteNotFound;
}

// The suites are static tables, so there is nothing to free. The name is not checked against
// kSuites, and any non-null one succeeds while there is a current frame.
SPErr ReleaseSuite(const char* name, int32_t /*version*/) {
    CallFrame* f = CurrentFrame();
    if (f == nullptr || name == nullptr) {
        return kSuiteNotFound;
    }
    if (f->probe != nullptr) {
        f->probe->Released(name);
    }
    return 0;
}

}  // namespace minihost
