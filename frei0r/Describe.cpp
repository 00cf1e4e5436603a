#include "frei0r/Describe.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace dravelin::frei0r {

namespace {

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
    if (field == "author") return kAuthor;
    throw std::runtime_error("a plug-in has no field '" + std::string(field) + "'");
}

std::string ParamField(const ParamInfo& param, int index, std::string_view field) {
    const SettingRow& row = *param.row;
    if (field == "index") return std::to_string(index);
    if (field == "title") return param.title;
    if (field == "default") return Number(param.number ? row.initial : row.initial >= 0.5);
    if (field == "min") return Number(row.min);
    if (field == "max") return Number(row.max);
    if (param.number && field == "min_percent") return Number(row.min * 100);
    if (param.number && field == "max_percent") return Number(row.max * 100);
    if (!param.number && field == "checked") return row.initial >= 0.5 ? "true" : "false";
    throw std::runtime_error(param.id + " has no field '" + std::string(field) + "'");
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

// The value of one placeholder, NAME.FIELD; the index of a parameter it
// names is added to `named`.
std::string Placeholder(const PluginInfo& plugin, const ParamList& params, std::string_view name,
                        std::string_view field, std::set<int>& named) {
    if (name == "plugin") {
        return Checked(PluginField(plugin, field));
    }
    for (int i = 0; i < params.count(); ++i) {
        const ParamInfo& param = params.params()[static_cast<size_t>(i)];
        if (param.id == name) {
            named.insert(i);
            return Checked(ParamField(param, i, field));
        }
    }
    throw std::runtime_error(std::string(plugin.file) + " has no parameter '" + std::string(name) +
                             "'");
}

std::string Fill(const PluginInfo& plugin, const ParamList& params, const std::string& text,
                 std::set<int>& named) {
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
        try {
            out +=
                Placeholder(plugin, params, inside.substr(0, dot), inside.substr(dot + 1), named);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("line " + line + ": " + e.what());
        }
        at = close + 1;
    }
}

}  // namespace

std::vector<std::string> FillTemplates(const PluginInfo& plugin, const ParamList& params,
                                       const std::vector<Template>& templates) {
    std::set<int> named;
    std::vector<std::string> filled;
    for (const Template& t : templates) {
        try {
            filled.push_back(Fill(plugin, params, t.text, named));
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(t.name + ": " + e.what());
        }
    }
    if (!named.empty()) {
        for (int i = 0; i < params.count(); ++i) {
            if (named.count(i) == 0) {
                throw std::runtime_error(std::string("the templates of ") + plugin.file +
                                         " leave out its parameter " +
                                         params.params()[static_cast<size_t>(i)].id);
            }
        }
    }
    return filled;
}

}  // namespace dravelin::frei0r
