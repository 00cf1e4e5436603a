// Templates filled in from a plug-in's row of the plug-in table and its
// parameters, for the build tool of DescriptionGen.cpp. A template names a
// fact as @plugin.FIELD@ or @PARAMETER.FIELD@, PARAMETER being one of the
// plug-in's parameter ids; every '@' starts one. A block,
// @numbers.each@...@numbers.end@ or @flags.each@...@flags.end@, is repeated
// for each number or flag that no template of the set names by id, in the
// parameters' order, with @number.FIELD@ or @flag.FIELD@ inside standing for
// it: where an editor lays a setting out by its kind alone, a new one needs
// no edit of its file. Templates that name parameters must name all of the
// plug-in's between them, by id or by block, so a setting added to a plug-in
// cannot be left out of an editor's files.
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
