// Build tool: fills templates in from the plug-in table of PluginTable.h.
//   dravelin_description_gen PLUGIN TEMPLATE OUTPUT [TEMPLATE OUTPUT]...
// PLUGIN is a plug-in's file name (dravelin, dravelin_mix). A template names
// a fact as @plugin.FIELD@ or @PARAMETER.FIELD@, PARAMETER being one of the
// plug-in's parameter ids; every '@' starts one. Templates that name
// parameters must name all of the plug-in's between them, so a parameter
// added to the table cannot be left out of an editor's files. Nothing is
// written unless every template fills in.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "frei0r/PluginTable.h"

namespace {

using dravelin::frei0r::kParams;
using dravelin::frei0r::kPlugins;
using dravelin::frei0r::ParamInfo;
using dravelin::frei0r::PluginInfo;

std::string Number(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(std::begin(text), std::end(text), value);
    if (error != std::errc()) {
        throw std::runtime_error("cannot write a number");
    }
    return std::string(text, end);
}

std::string PluginField(const PluginInfo& plugin, std::string_view field) {
    if (field == "name") return plugin.name;
    if (field == "service") return std::string("frei0r.") + plugin.file;
    if (field == "explanation") return plugin.explanation;
    if (field == "author") return dravelin::frei0r::kAuthor;
    throw std::runtime_error("a plug-in has no field '" + std::string(field) + "'");
}

std::string ParamField(const ParamInfo& param, int index, std::string_view field) {
    const bool number = param.number != nullptr;
    if (field == "index") return std::to_string(index);
    if (field == "title") return param.title;
    if (field == "default") return Number(number ? param.initial : param.initial >= 0.5);
    if (field == "min") return Number(param.min);
    if (field == "max") return Number(param.max);
    if (number && field == "min_percent") return Number(param.min * 100);
    if (number && field == "max_percent") return Number(param.max * 100);
    if (!number && field == "checked") return param.initial >= 0.5 ? "true" : "false";
    throw std::runtime_error(std::string(param.id) + " has no field '" + std::string(field) + "'");
}

// Texts go into XML, QML strings and CMake strings as they are: none may
// hold a character that one of them would need escaped.
std::string Checked(std::string text) {
    if (text.find_first_of("<>&\"'\\@\n") != std::string::npos) {
        throw std::runtime_error("'" + text + "' holds a character the files would need escaped");
    }
    return text;
}

bool IsName(std::string_view s) {
    return !s.empty() &&
           s.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string_view::npos;
}

// The template with its placeholders filled in; the indexes of the
// parameters it names are added to `named`.
std::string Fill(const PluginInfo& plugin, const std::string& text, std::set<int>& named) {
    std::map<std::string_view, int> params;
    for (int i = 0; i < plugin.param_count; ++i) {
        params[kParams[i].id] = i;
    }
    std::string out;
    size_t at = 0;
    while (true) {
        const size_t open = text.find('@', at);
        out.append(text, at, open == std::string::npos ? std::string::npos : open - at);
        if (open == std::string::npos) {
            return out;
        }
        const size_t close = text.find('@', open + 1);
        const std::string_view inside =
            close == std::string::npos ? std::string_view()
                                       : std::string_view(text).substr(open + 1, close - open - 1);
        const size_t dot = inside.find('.');
        const std::string line =
            std::to_string(1 + std::count(text.begin(), text.begin() + open, '\n'));
        if (dot == std::string_view::npos || !IsName(inside.substr(0, dot)) ||
            !IsName(inside.substr(dot + 1))) {
            throw std::runtime_error("line " + line + ": '@' starts no @NAME.FIELD@");
        }
        const std::string_view name = inside.substr(0, dot);
        const std::string_view field = inside.substr(dot + 1);
        try {
            if (name == "plugin") {
                out += Checked(PluginField(plugin, field));
            } else if (const auto param = params.find(name); param != params.end()) {
                out += Checked(ParamField(kParams[param->second], param->second, field));
                named.insert(param->second);
            } else {
                throw std::runtime_error(std::string(plugin.file) + " has no parameter '" +
                                         std::string(name) + "'");
            }
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("line " + line + ": " + e.what());
        }
        at = close + 1;
    }
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || !text) {
        throw std::runtime_error("cannot read " + path);
    }
    return text.str();
}

void Write(const std::filesystem::path& path, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::filesystem::remove(temporary, error);
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw std::runtime_error("cannot write " + path.string());
    }
}

void Run(int argc, char** argv) {
    const PluginInfo* plugin = nullptr;
    for (const PluginInfo& p : kPlugins) {
        if (std::string_view(argv[1]) == p.file) plugin = &p;
    }
    if (plugin == nullptr) {
        throw std::runtime_error(std::string("no plug-in ") + argv[1]);
    }
    std::set<int> named;
    std::vector<std::string> filled;
    for (int i = 2; i < argc; i += 2) {
        try {
            filled.push_back(Fill(*plugin, Read(argv[i]), named));
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string(argv[i]) + ": " + e.what());
        }
    }
    if (!named.empty()) {
        for (int i = 0; i < plugin->param_count; ++i) {
            if (named.count(i) == 0) {
                throw std::runtime_error(std::string("the templates of ") + plugin->file +
                                         " leave out its parameter " + kParams[i].id);
            }
        }
    }
    for (int i = 2; i < argc; i += 2) {
        Write(argv[i + 1], filled[static_cast<size_t>(i / 2 - 1)]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s PLUGIN TEMPLATE OUTPUT [TEMPLATE OUTPUT]...\n", argv[0]);
        return 2;
    }
    try {
        Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
