/*
 * Makes the shared entry points a two-input mixer by defining kPlugin as kMixer.
 */
#include "frei0r/Plugin.h"

namespace dravelin::frei0r {

const PluginInfo kPlugin = kMixer;

}  // namespace dravelin::frei0r
