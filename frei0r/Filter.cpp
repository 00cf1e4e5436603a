#include "entry/Identity.h"
#include "frei0r/Frei0r.h"
#include "frei0r/Plugin.h"

namespace dravelin::frei0r {

const PluginIdentity kPlugin = {identity::kName, F0R_PLUGIN_TYPE_FILTER, identity::kDescription};

}  // namespace dravelin::frei0r
