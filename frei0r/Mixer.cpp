#include "frei0r/Frei0r.h"
#include "frei0r/Plugin.h"

namespace dravelin::frei0r {

const PluginIdentity kPlugin = {"Quav Dravelin Mix", F0R_PLUGIN_TYPE_MIXER2,
                                "Radially warps the first input off the second."};

}  // namespace dravelin::frei0r
