/*
 * Sorts key=value lines into maps by the section and index their keys name. ReadFlat makes one
 * pass over the text and hands each key to Indexed, which cuts it into a number and the rest.
 * SideDataOf uses the same cut again on a section's remaining keys, so nested pieces need no
 * parser of their own.
 */
#include "tool/media/Flat.h"

#include <charconv>
#include <optional>

namespace dravelin::tool {

namespace {

// The index that starts key after prefix and the rest of key after its
// dot; nullopt unless key is of that form.
std::optional<std::pair<int, std::string>> Indexed(const std::string& key,
                                                   const std::string& prefix) {
    if (key.rfind(prefix, 0) != 0) return std::nullopt;
    const size_t dot = key.find('.', prefix.size());
    if (dot == std::string::npos) return std::nullopt;
    int index = 0;
    const auto [ptr, ec] = std::from_chars(key.data() + prefix.size(), key.data() + dot, index);
    // The number must fill everything up to the dot: "3x." stops early at the x and an empty index
    // is an error, so both are refused.
    if (ec != std::errc() || ptr != key.data() + dot) return std::nullopt;
    return std::pair(index, key.substr(dot + 1));
}

}  // namespace

FlatOutput ReadFlat(const std::string& text) {
    FlatOutput flat;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends at the text's end; start then lands one past it and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Only the first '=' divides the line, so a value may hold more of them.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        // The size test keeps a lone quote, which is both front and back, from being cut as a
        // pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        static const std::string kFormat = "format.";
        if (const auto stream = Indexed(key, "streams.stream.")) {
            flat.streams[stream->first][stream->second] = value;
        } else if (const auto frame = Indexed(key, "frames.frame.")) {
            flat.frames[frame->first][frame->second] = value;
        } else if (key.rfind(kFormat, 0) == 0) {
            flat.format[key.substr(kFormat.size())] = value;
        }
    }
    return flat;
}

std::string FieldOf(const FlatFields& fields, const std::string& key) {
    const auto it = fields.find(key);
    // A missing key and a key with an empty value look the same to the caller.
    return it == fields.end() ? std::string() : it->second;
}

std::map<int, FlatFields> SideDataOf(const FlatFields& fields) {
    std::map<int, FlatFields> pieces;
    for (const auto& [key, value] : fields) {
        if (const auto piece = Indexed(key, "side_data_list.side_data.")) {
            pieces[piece->first][piece->second] = value;
        }
    }
    return pieces;
}

}  // namespace dravelin::tool
