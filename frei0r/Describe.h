// Templates filled in from a plug-in's row of the plug-in table and its
// parameters, for the build tool of DescriptionGen.cpp. A template names a
// fact as @plugin.FIELD@ or @PARAMETER.FIELD@, PARAMETER being one of the
// plug-in's parameter ids; every '@' starts one. Templates that name
// parameters must name all of the plug-in's between them, so a setting added
// to a plug-in cannot be left out of an editor's files.
#pragma once

#include <string>
#include <vector>

#include "frei0r/PluginTable.h"
#include "frei0r/Settings.h"

namespace dravelin::frei0r {

struct Template {
    std::string name;  // for messages
    std::string text;
};

// The templates filled in, in their order. Throws std::runtime_error, naming
// the template and line, when one does not fill in.
std::vector<std::string> FillTemplates(const PluginInfo& plugin, const ParamList& params,
                                       const std::vector<Template>& templates);

}  // namespace dravelin::frei0r
