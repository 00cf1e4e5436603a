// What makes one frei0r plug-in file differ from the other.
#pragma once

namespace dravelin::frei0r {

struct PluginIdentity {
    const char* name;
    int plugin_type;  // F0R_PLUGIN_TYPE_FILTER or F0R_PLUGIN_TYPE_MIXER2
    const char* explanation;
};

// Defined once in each plug-in: Filter.cpp or Mixer.cpp.
extern const PluginIdentity kPlugin;

}  // namespace dravelin::frei0r
