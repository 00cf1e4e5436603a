/*
 * Wraps the Windows loader or dlopen in three helpers of the same shape and looks up two exported
 * entry points by name. The constructor ends with an open handle and a non-null main entry, or
 * throws. The destructor closes the handle, so entry points taken from the object must not be
 * called after it is gone.
 */
#include "minihost/EffectLibrary.h"

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace minihost {

namespace {

#if defined(_WIN32)
void* Open(const std::string& path, std::string* why) {
    HMODULE h = LoadLibraryA(path.c_str());
    if (h == nullptr) {
        *why = "LoadLibrary failed with error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void*>(h);
}
void* Symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void Close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* Open(const std::string& path, std::string* why) {
    // A bare name would make dlopen search the system's library path.
    const std::string p = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes unresolved functions fail here, not in the middle of a later call.
    void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        // dlerror clears its message when read, so one result serves both the test and the text.
        const char* e = dlerror();
        *why = e != nullptr ? e : "dlopen failed";
    }
    return h;
}
void* Symbol(void* handle, const char* name) { return dlsym(handle, name); }
void Close(void* handle) { dlclose(handle); }
#endif

}  // namespace

EffectLibrary::EffectLibrary(const std::string& path) : path_(path) {
    std::string why;
    handle_ = Open(path, &why);
    if (handle_ == nullptr) {
        throw std::runtime_error("cannot load effect library " + path + ": " + why);
    }
    main_entry_ = reinterpret_cast<PF_MainEntryFunc>(Symbol(handle_, "MainEntry"));
    plugin_data_entry_ =
        reinterpret_cast<PF_PluginDataEntryFunc>(Symbol(handle_, "PluginDataEntryFunction2"));
    // The destructor does not run for a constructor that throws, so the handle has to be closed
    // here.
    if (main_entry_ == nullptr) {
        Close(handle_);
        handle_ = nullptr;
        throw std::runtime_error("effect library " + path + " has no MainEntry");
    }
}

EffectLibrary::~EffectLibrary() {
    if (handle_ != nullptr) {
        Close(handle_);
    }
}

}  // namespace minihost
