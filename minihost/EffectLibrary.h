// Loads an effect library at run time and finds its entry points by name, as
// the real host does.
#pragma once

#include <string>

#include "host/HostInterface.h"

namespace minihost {

class EffectLibrary {
public:
    // Throws std::runtime_error with one line naming the path and the cause
    // when the file cannot be loaded or has no MainEntry.
    explicit EffectLibrary(const std::string& path);
    ~EffectLibrary();
    EffectLibrary(const EffectLibrary&) = delete;
    EffectLibrary& operator=(const EffectLibrary&) = delete;

    PF_MainEntryFunc main_entry() const { return main_entry_; }
    // Null when the library does not export it.
    PF_PluginDataEntryFunc plugin_data_entry() const { return plugin_data_entry_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    PF_MainEntryFunc main_entry_ = nullptr;
    PF_PluginDataEntryFunc plugin_data_entry_ = nullptr;
};

}  // namespace minihost
