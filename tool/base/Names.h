// Names a value goes by on the command line and in edit files, one row each,
// and the texts that list them: a help text or an error reads the rows, so a
// new name is one more row.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tool/base/Failure.h"

namespace dravelin::tool {

template <typename T>
struct NameRow {
    const char* name;
    T value;
};

// "a, b or c" with `last` as "or", or "a|b|c" with `between` and `last` "|".
std::string ListNames(const std::vector<std::string>& names, const std::string& between = ", ",
                      const std::string& last = " or ");

template <typename T, size_t N>
std::vector<std::string> NamesOf(const NameRow<T> (&rows)[N]) {
    std::vector<std::string> names;
    for (const NameRow<T>& row : rows) names.push_back(row.name);
    return names;
}

// "a|b|c", as an option's argument in its help.
template <typename T, size_t N>
std::string NameChoices(const NameRow<T> (&rows)[N]) {
    return ListNames(NamesOf(rows), "|", "|");
}

template <typename T, size_t N>
std::optional<T> FindNamed(const NameRow<T> (&rows)[N], const std::string& text) {
    for (const NameRow<T>& row : rows) {
        if (text == row.name) return row.value;
    }
    return std::nullopt;
}

template <typename T, size_t N>
const char* NameOf(const NameRow<T> (&rows)[N], T value) {
    for (const NameRow<T>& row : rows) {
        if (row.value == value) return row.name;
    }
    return "";
}

// The value named by text; else a usage Failure "what: 'text' is not a, b
// or c".
template <typename T, size_t N>
T ParseNamed(const NameRow<T> (&rows)[N], const std::string& text, const std::string& what) {
    if (const std::optional<T> value = FindNamed(rows, text)) return *value;
    throw UsageError(what + ": '" + text + "' is not " + ListNames(NamesOf(rows)));
}

}  // namespace dravelin::tool
