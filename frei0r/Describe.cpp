/*
 * Replaces the placeholders in a set of templates with facts about one plug-in and its parameters.
 * FillTemplates runs the whole set twice: the first pass records which parameters are named by id,
 * the second repeats the blocks over the others. Fill scans a text and passes each marker to
 * Placeholder or Block, and Block calls Fill again on its body. The set of named parameters is
 * shared by both passes and all Fillers, and settles at the end whether one was left out. Errors
 * are exceptions that gain the line in Fill and the template's name in FillTemplates.
 */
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

// Uses to_chars because it ignores the locale, so the decimal point stays a point, and writes the
// shortest text that reads back as the same double: 0.5 becomes "0.5" and 1.0 becomes "1".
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
    // For a flag the comparison is converted to a number, so its default is written as 1 or 0,
    // while "checked" gives the same fact as true or false.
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

// Capitals, digits and dots are refused. Fill splits at the first dot, so a second one lands in
// the field and is refused here.
bool IsName(std::string_view s) {
    return !s.empty() &&
           s.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string_view::npos;
}

// One template filled in. `rest` holds the parameters that no template of
// the set names by id, which blocks repeat over; inside a block `alias`
// names the parameter at hand.
struct Filler {
    const PluginInfo& plugin;
    const ParamList& params;
    const std::set<int>& rest;
    // A reference, so that the copies made for blocks record into the same set as the Filler they
    // were copied from.
    std::set<int>& named;
    std::string_view alias = {};
    int alias_index = -1;

    std::string Fill(std::string_view text, long first_line) const;
    std::string Block(std::string_view kind, std::string_view body, long first_line) const;
    std::string Placeholder(std::string_view name, std::string_view field) const;
};

// The value of one placeholder, NAME.FIELD; the index of a parameter it
// names is added to `named`.
std::string Filler::Placeholder(std::string_view name, std::string_view field) const {
    if (name == "plugin") {
        return Checked(PluginField(plugin, field));
    }
    for (int i = 0; i < params.count(); ++i) {
        const ParamInfo& param = params.params()[static_cast<size_t>(i)];
        // Inside a block the alias wins over a parameter whose id happens to be the same word.
        // Outside one the alias is empty and matches nothing, since Fill has already refused empty
        // names.
        if (name == alias ? i == alias_index : param.id == name) {
            named.insert(i);
            return Checked(ParamField(param, i, field));
        }
    }
    throw std::runtime_error(std::string(plugin.file) + " has no parameter '" + std::string(name) +
                             "'");
}

// The body once for each parameter of `kind` (numbers or flags) in `rest`.
std::string Filler::Block(std::string_view kind, std::string_view body, long first_line) const {
    std::string out;
    for (const int i : rest) {
        if (params.params()[static_cast<size_t>(i)].number == (kind == "numbers")) {
            // The copy keeps the alias out of the enclosing text. The set's ascending order is
            // what puts the repetitions in the parameters' order. With no parameter of this kind
            // the block vanishes, and its body is not checked at all.
            Filler each = *this;
            each.alias = kind == "numbers" ? "number" : "flag";
            each.alias_index = i;
            out += each.Fill(body, first_line);
        }
    }
    return out;
}

std::string Filler::Fill(std::string_view text, long first_line) const {
    std::string out;
    size_t at = 0;
    while (true) {
        const size_t open = text.find('@', at);
        out.append(text.substr(at, open == std::string_view::npos ? open : open - at));
        if (open == std::string_view::npos) {
            return out;
        }
        const size_t close = text.find('@', open + 1);
        // A lone '@' leaves this empty, which fails the test for a dot below, so close is a real
        // position wherever it is used after that.
        const std::string_view inside = close == std::string_view::npos
                                            ? std::string_view()
                                            : text.substr(open + 1, close - open - 1);
        const size_t dot = inside.find('.');
        const long line = first_line + std::count(text.begin(), text.begin() + open, '\n');
        const std::string where = "line " + std::to_string(line) + ": ";
        if (dot == std::string_view::npos || !IsName(inside.substr(0, dot)) ||
            !IsName(inside.substr(dot + 1))) {
            throw std::runtime_error(where + "'@' starts no @NAME.FIELD@");
        }
        const std::string_view name = inside.substr(0, dot);
        const std::string_view field = inside.substr(dot + 1);
        at = close + 1;
        if ((name == "numbers" || name == "flags") && field == "each") {
            std::string end(1, '@');
            end.append(name).append(".end@");
            // A closing tag met without its opening one does not get here; it goes to Placeholder
            // as a parameter called "numbers" or "flags".
            const size_t body_end = text.find(end, at);
            if (body_end == std::string_view::npos) {
                throw std::runtime_error(where + "@" + std::string(inside) + "@ has no " + end);
            }
            // The body is everything between the tags, including a line break right after the
            // opening one, so that break is repeated with each parameter.
            const std::string_view body = text.substr(at, body_end - at);
            if (body.find("@numbers.each@") != std::string_view::npos ||
                body.find("@flags.each@") != std::string_view::npos) {
                throw std::runtime_error(where + "a block inside a block");
            }
            // The body's own placeholders say their lines.
            out +=
                Block(name, body, line + std::count(text.begin() + open, text.begin() + at, '\n'));
            at = body_end + end.size();
            continue;
        }
        // Only Placeholder needs the line added. Block is called outside this try because the Fill
        // inside it has already put the line in its messages.
        try {
            out += Placeholder(name, field);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(where + e.what());
        }
    }
}

}  // namespace

std::vector<std::string> FillTemplates(const PluginInfo& plugin, const ParamList& params,
                                       const std::vector<Template>& templates) {
    std::set<int> named;
    const auto fill = [&](const std::set<int>& rest) {
        std::vector<std::string> filled;
        for (const Template& t : templates) {
            try {
                filled.push_back(Filler{plugin, params, rest, named}.Fill(t.text, 1));
            } catch (const std::runtime_error& e) {
                throw std::runtime_error(t.name + ": " + e.what());
            }
        }
        return filled;
    };
    // Blocks repeat over what the templates leave out by name, so the names
    // come first, from a pass with nothing for the blocks.
    fill({});
    // Block bodies were skipped in the first pass, so a parameter whose id appears only inside a
    // body still counts as unnamed here and the blocks repeat over it.
    std::set<int> rest;
    for (int i = 0; i < params.count(); ++i) {
        if (named.count(i) == 0) rest.insert(i);
    }
    std::vector<std::string> filled = fill(rest);
    // By now named also holds what the blocks covered. Templates that mention no parameter at all
    // pass; one that uses a single parameter makes all the others compulsory. A set with only a
    // numbers block therefore fails for a plug-in that has both numbers and flags.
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
