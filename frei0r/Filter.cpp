/*
 * Makes the shared entry points a one-input filter by defining kPlugin as kFilter.
 */
#include "frei0r/Plugin.h"

namespace dravelin::frei0r {

const PluginInfo kPlugin = kFilter;

}  // namespace dravelin::frei0r
