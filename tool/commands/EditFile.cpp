/*
 * Turns an edit file's JSON into an Edit: the clips in order and one transition fewer than clips.
 * ReadEdit checks the file and loads its text, then ParseEdit parses it and has a Reader check and
 * convert each item. The Reader keeps only the file's name, the folder and the setting rows, so
 * its methods may run in any order; whatever they refuse goes out through Fail as a UsageError
 * that names the place. Nothing is returned until the whole file has passed.
 */
#include "tool/commands/EditFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tool/base/Failure.h"
#include "tool/base/InputFile.h"
#include "tool/base/Text.h"
#include "tool/cli/Options.h"

namespace dravelin::tool {

namespace {

using Json = nlohmann::json;

// Line and column (from 1) of the byte at `offset` in text.
std::pair<size_t, size_t> LineAndColumn(const std::string& text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// Reads a text through to where the parser gives up, for the place of a
// failure its exception does not give (a number too large for a double).
class WhereItFails : public nlohmann::json_sax<Json> {
public:
    // Counted from 1, like the byte of nlohmann's parse_error, so that NotJson takes either.
    size_t position = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(size_t) override { return true; }
    bool end_array() override { return true; }
    // At the token's first byte.
    bool parse_error(size_t at, const std::string& token,
                     const nlohmann::detail::exception&) override {
        // `at` counts the bytes read through the token's end. In {"a":1e999} the number ends at
        // byte 10 and is 5 long, so the position is 10 + 1 - 5 = 6, its first digit. The min keeps
        // the unsigned subtraction from wrapping when the token is longer than what was read.
        position = at + 1 - std::min(at, token.size());
        return false;
    }
};

[[noreturn]] void NotJson(const std::string& text, const std::string& name, size_t byte,
                          const std::string& why) {
    // `byte` counts from 1 and LineAndColumn takes an offset from 0; a byte of 0 stays 0 instead
    // of wrapping round.
    const auto [line, column] = LineAndColumn(text, byte == 0 ? 0 : byte - 1);
    throw UsageError(name + ":" + std::to_string(line) + ":" + std::to_string(column) +
                     ": not JSON: " + why);
}

// Checks and converts single parts of the edit. Its methods are const and hand back values, so one
// item's reading leaves nothing behind for the next.
class Reader {
public:
    Reader(std::string file, std::string folder, SettingRows settings)
        : file_(std::move(file)), folder_(std::move(folder)), settings_(settings) {}

    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw UsageError(file_ + ": " + where + ": " + what);
    }

    // Keys of `object` must be among `known`.
    void OnlyKeys(const Json& object, const std::string& where,
                  const std::vector<std::string>& known) const {
        // The other methods look up just the keys they know, so without this check a misspelt key
        // would be passed over in silence.
        for (const auto& [key, value] : object.items()) {
            if (std::find(known.begin(), known.end(), key) == known.end()) {
                std::string list;
                for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
                Fail(where, "unknown key \"" + key + "\" (known: " + list + ")");
            }
        }
    }

    // Gives nullopt when the key is absent, so that callers can tell "not given" from 0. A key
    // that is there with null or a string fails.
    std::optional<double> Seconds(const Json& object, const std::string& where, const char* key,
                                  bool zero_allowed) const {
        const auto it = object.find(key);
        if (it == object.end()) return std::nullopt;
        if (!it->is_number())
            Fail(where, std::string("\"") + key + "\" must be a number of seconds");
        const double v = it->get<double>();
        constexpr double kYear = 365.0 * 24 * 3600;
        // The year itself, 31536000 seconds, is already refused. With zero_allowed false, 0 is
        // refused too: "in": 0 passes, "out": 0 does not.
        if (!std::isfinite(v) || v < 0 || (!zero_allowed && v == 0) || v >= kYear) {
            Fail(where, std::string("\"") + key + "\" " + FormatNumber(v) + " is not " +
                            (zero_allowed ? "0 or more" : "more than 0") + " and under a year");
        }
        return v;
    }

    std::string Text(const Json& object, const std::string& where, const char* key) const {
        // The key must be present, as at() throws json's own exception otherwise; callers test for
        // it first.
        const Json& v = object.at(key);
        if (!v.is_string()) Fail(where, std::string("\"") + key + "\" must be a string");
        return v.get<std::string>();
    }

    EditEntry Clip(const Json& clip, size_t k) const {
        // Messages count clips from 1, the array from 0.
        const std::string where = "clip " + std::to_string(k + 1);
        if (!clip.is_object()) Fail(where, "must be an object such as {\"file\": \"a.mp4\"}");
        OnlyKeys(clip, where, {"file", "in", "out", "length"});
        if (!clip.contains("file")) Fail(where, "has no \"file\"");
        EditEntry e;
        const std::string file = Text(clip, where, "file");
        if (file.empty()) Fail(where, "\"file\" is empty");
        if (file.find('\0') != std::string::npos) Fail(where, "\"file\" holds a NUL character");
        const std::filesystem::path p(file);
        // With the folder "cuts", "a.mp4" becomes "cuts/a.mp4". An absolute name, or one with no
        // folder to start from, stays as it is written.
        e.path = p.is_absolute() || folder_.empty() ? file
                                                    : (std::filesystem::path(folder_) / p).string();
        e.name = where + " (" + ForTerminal(file) + ")";
        e.in = Seconds(clip, e.name, "in", true);
        e.out = Seconds(clip, e.name, "out", false);
        e.length = Seconds(clip, e.name, "length", false);
        // This asks whether the keys were given, not what they hold: "in": 0 beside "length": 4
        // fails as well.
        if (e.length && (e.in || e.out)) {
            Fail(e.name, "\"length\" is for a still, \"in\" and \"out\" for a video; not both");
        }
        return e;
    }

    TransitionSettings Transition(const Json& t, size_t k,
                                  const TransitionSettings& defaults) const {
        const std::string where = "transition " + std::to_string(k + 1);
        if (!t.is_object()) Fail(where, "must be an object such as {\"duration\": 1}");
        std::vector<std::string> keys = {"duration", "ease"};
        // The allowed keys come from the same rows and the same kInEdit test as the loop that
        // reads them below. If the two tests differed, a key could be accepted and then ignored.
        for (const SettingRow& row : settings_) {
            if ((row.places & kInEdit) != 0) keys.emplace_back(row.name);
        }
        keys.emplace_back("quality");
        OnlyKeys(t, where, keys);
        // Starts from a copy of the defaults and overwrites just what the file gives; a setting it
        // leaves out keeps the default's entry, if there is one.
        TransitionSettings s = defaults;
        if (const std::optional<double> d = Seconds(t, where, "duration", true)) {
            s.duration = *d;
            // The name changes only along with the duration, so a duration taken from the defaults
            // keeps the name it had there.
            s.name = where + "'s duration " + FormatNumber(*d);
        }
        try {
            if (t.contains("ease")) s.ease = ParseEase(Text(t, where, "ease"), "\"ease\"");
        } catch (const Failure& f) {
            Fail(where, f.what());
        }
        for (const SettingRow& row : settings_) {
            if ((row.places & kInEdit) != 0 && t.contains(row.name)) {
                s.settings[row.id] = Setting(t, where, row);
            }
        }
        if (t.contains("quality")) {
            // The optional tells whether the name was found, the bool inside which quality it is;
            // a found false is a valid answer, so test the optional and not its value.
            const std::optional<bool> low = FindNamed(kQualities, Text(t, where, "quality"));
            if (!low) {
                Fail(where, "\"quality\" must be " + ListNames(NamesOf(kQualities), ", ", " or "));
            }
            s.low_quality = *low;
        }
        return s;
    }

private:
    // A flag as true or false; a fraction as a number or a text such as
    // "50%", a point as "X,Y", read as their options are.
    SettingInput Setting(const Json& t, const std::string& where, const SettingRow& row) const {
        const std::string key = std::string(1, '"') + row.name + '"';
        const Json& v = t.at(row.name);
        // Only JSON's true and false pass; 1 or "true" is refused.
        if (row.kind == SettingKind::kFlag) {
            if (!v.is_boolean()) Fail(where, key + " must be true or false");
            return v.get<bool>();
        }
        // A number given for a point does not come in here; it goes on to Text, which refuses it
        // as not a string.
        if (row.kind == SettingKind::kFraction && v.is_number()) {
            const double x = v.get<double>();
            // Both bounds are allowed. The negated test would refuse a NaN too, which x < min || x
            // > max would let through.
            if (!(x >= row.min && x <= row.max)) {
                Fail(where, key + " " + FormatNumber(x) + " is outside " + FormatNumber(row.min) +
                                ".." + FormatNumber(row.max));
            }
            return x;
        }
        const std::string text = Text(t, where, row.name);
        try {
            return ParseSetting(row, text, "--" + std::string(row.name));
        } catch (const Failure& f) {
            // Thrown again through Fail, so that the message also names the file and the
            // transition.
            Fail(where, f.what());
        }
    }

    std::string file_, folder_;
    SettingRows settings_;
};

}  // namespace

void CheckClipCount(size_t n, const std::string& where) {
    // The limit itself is allowed: 10000 clips pass, 10001 do not.
    if (n > kMostClips) {
        throw UsageError(where + ": " + std::to_string(n) + " clips are more than a join takes, " +
                         std::to_string(kMostClips));
    }
}

Edit ParseEdit(const std::string& text, const std::string& name, const std::string& folder,
               const TransitionSettings& defaults, SettingRows settings) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& e) {
        // nlohmann's own words, after its prefix and its own position.
        std::string why = e.what();
        const size_t at = why.find(": ", why.find("parse error"));
        if (at != std::string::npos) why = why.substr(at + 2);
        NotJson(text, name, e.byte, why);
    } catch (const Json::out_of_range&) {
        // The second pass only finds the place. Its handlers accept every value, so it stops at
        // the number that stopped the first.
        WhereItFails where;
        Json::sax_parse(text, &where);
        NotJson(text, name, where.position, "a number too large for a double");
    }
    const Reader r(name, folder, settings);
    if (!root.is_object()) r.Fail("the file", "must be an object such as {\"clips\": [...]}");
    r.OnlyKeys(root, "the file", {"clips", "transitions"});
    if (!root.contains("clips") || !root.at("clips").is_array()) {
        r.Fail("the file", "needs \"clips\", an array of clips");
    }
    const Json& clips = root.at("clips");
    // At least two clips also keeps clips.size() - 1, used below, from wrapping at zero.
    if (clips.size() < 2) {
        r.Fail("\"clips\"",
               "has " + std::to_string(clips.size()) + " clips; a join takes two or more");
    }
    CheckClipCount(clips.size(), name + ": \"clips\"");
    Edit edit;
    for (size_t k = 0; k < clips.size(); ++k) edit.clips.push_back(r.Clip(clips[k], k));
    edit.transitions.assign(clips.size() - 1, defaults);
    if (root.contains("transitions")) {
        const Json& t = root.at("transitions");
        if (!t.is_array()) r.Fail("\"transitions\"", "must be an array");
        // Transition k lies between clips k and k + 1, so the counts must match exactly: three
        // clips take two transitions. To leave one at the defaults, the file gives an empty
        // object.
        if (t.size() != clips.size() - 1) {
            r.Fail("\"transitions\"", "has " + std::to_string(t.size()) + " for " +
                                          std::to_string(clips.size()) + " clips, which have " +
                                          std::to_string(clips.size() - 1) + " between them");
        }
        for (size_t k = 0; k < t.size(); ++k) edit.transitions[k] = r.Transition(t[k], k, defaults);
    }
    return edit;
}

Edit ReadEdit(const std::string& path, const TransitionSettings& defaults) {
    CheckInputFile(path, "an edit file");
    // Room for the most clips with long names; a larger file is not an edit.
    constexpr uintmax_t kLargestEdit = uintmax_t{16} << 20;
    std::error_code ec;
    // Exactly 16777216 bytes still pass. If the size cannot be had, the check is skipped and the
    // reading below decides.
    if (const uintmax_t bytes = std::filesystem::file_size(path, ec); !ec && bytes > kLargestEdit) {
        throw UsageError(path + ": " + std::to_string(bytes) +
                         " bytes are more than an edit file holds, 16 MB");
    }
    // Binary, so that no line ending is translated and the parser's byte positions are those of
    // the file.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // A stream that could not be opened has failed without reaching an end, so it is neither good
    // nor at eof.
    if (!in.good() && !in.eof()) throw Failure("cannot read " + path);
    // For a bare "edit.json" the parent path is empty, and Clip then leaves relative names as they
    // are.
    return ParseEdit(text, path, std::filesystem::path(path).parent_path().string(), defaults);
}

}  // namespace dravelin::tool
