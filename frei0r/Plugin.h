// Which of the table's plug-ins one plug-in file is.
#pragma once

#include "frei0r/PluginTable.h"

namespace dravelin::frei0r {

// Defined once in each plug-in: Filter.cpp or Mixer.cpp.
extern const PluginInfo kPlugin;

}  // namespace dravelin::frei0r
