/*
 * Turns the JSON text of an edit into clips and transitions, checking it as it goes and stopping
 * at the first error with a UsageError. ReadEdit loads the file and passes its text and folder to
 * ParseEdit, which parses it, checks the top level and then has a Reader convert each array item.
 * The Reader holds the file name for messages and the folder for relative paths. Transitions start
 * as copies of the caller's defaults, and the keys present override them one by one.
 */
#include "tool/EditFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tool/Failure.h"
#include "tool/InputFile.h"
#include "tool/Options.h"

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

// Checks and converts single items of the edit. Each method takes a `where` that names the item,
// and Fail puts it after the file name, so a message reads file, item, problem. Nothing here
// changes the Reader, so one object serves all items.
class Reader {
public:
    Reader(std::string file, std::string folder)
        : file_(std::move(file)), folder_(std::move(folder)) {}

    // Does not return, so the code after a failed check can rely on what was checked.
    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw UsageError(file_ + ": " + where + ": " + what);
    }

    // Keys of `object` must be among `known`.
    void OnlyKeys(const Json& object, const std::string& where,
                  std::initializer_list<const char*> known) const {
        // An unknown key is an error so that a misspelt one is reported and not silently ignored.
        // For a clip with "start" the message ends in: unknown key "start" (known: file, in, out,
        // length).
        for (const auto& [key, value] : object.items()) {
            bool found = false;
            for (const char* k : known) found = found || key == k;
            if (!found) {
                std::string list;
                for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
                Fail(where, "unknown key \"" + key + "\" (known: " + list + ")");
            }
        }
    }

    std::optional<double> Seconds(const Json& object, const std::string& where, const char* key,
                                  bool zero_allowed) const {
        const auto it = object.find(key);
        // A missing key is told apart from 0, so that callers can keep a default or leave a trim
        // unset. A key set to null is present and fails the number check.
        if (it == object.end()) return std::nullopt;
        if (!it->is_number())
            Fail(where, std::string("\"") + key + "\" must be a number of seconds");
        const double v = it->get<double>();
        constexpr double kYear = 365.0 * 24 * 3600;
        // The value must be finite, not negative and below 31,536,000 seconds; 0 passes only with
        // zero_allowed.
        if (!std::isfinite(v) || v < 0 || (!zero_allowed && v == 0) || v >= kYear) {
            Fail(where, std::string("\"") + key + "\" " + FormatNumber(v) + " is not " +
                            (zero_allowed ? "0 or more" : "more than 0") + " and under a year");
        }
        return v;
    }

    std::string Text(const Json& object, const std::string& where, const char* key) const {
        // at throws nlohmann's own exception for a missing key, so callers check contains first.
        const Json& v = object.at(key);
        if (!v.is_string()) Fail(where, std::string("\"") + key + "\" must be a string");
        return v.get<std::string>();
    }

    EditEntry Clip(const Json& clip, size_t k) const {
        // Items are counted from 1 in messages and from 0 in the arrays.
        const std::string where = "clip " + std::to_string(k + 1);
        if (!clip.is_object()) Fail(where, "must be an object such as {\"file\": \"a.mp4\"}");
        OnlyKeys(clip, where, {"file", "in", "out", "length"});
        if (!clip.contains("file")) Fail(where, "has no \"file\"");
        EditEntry e;
        const std::string file = Text(clip, where, "file");
        if (file.empty()) Fail(where, "\"file\" is empty");
        const std::filesystem::path p(file);
        // With folder "cuts", "b.mp4" becomes cuts/b.mp4. An absolute path, or any path when the
        // folder is empty, is kept as written.
        e.path = p.is_absolute() || folder_.empty() ? file
                                                    : (std::filesystem::path(folder_) / p).string();
        // From here on errors carry the file name too, as in "clip 2 (b.mp4)". The name is set
        // before the times are read because they report under it.
        e.name = where + " (" + file + ")";
        // A clip may start at 0, but an end or a length of 0 would leave nothing to show, so those
        // two must be more than 0.
        e.in = Seconds(clip, e.name, "in", true);
        e.out = Seconds(clip, e.name, "out", false);
        e.length = Seconds(clip, e.name, "length", false);
        if (e.length && (e.in || e.out)) {
            Fail(e.name, "\"length\" is for a still, \"in\" and \"out\" for a video; not both");
        }
        return e;
    }

    TransitionSettings Transition(const Json& t, size_t k,
                                  const TransitionSettings& defaults) const {
        const std::string where = "transition " + std::to_string(k + 1);
        if (!t.is_object()) Fail(where, "must be an object such as {\"duration\": 1}");
        OnlyKeys(t, where, {"duration", "ease", "reverse", "center", "quality"});
        // Keys that are absent keep the default, and so does the name unless a duration is given
        // here.
        TransitionSettings s = defaults;
        // A duration of 0 is allowed and still counts as given, because the test is on the
        // optional and not on the number.
        if (const std::optional<double> d = Seconds(t, where, "duration", true)) {
            s.duration = *d;
            s.name = where + "'s duration " + FormatNumber(*d);
        }
        // What ParseEase and ParseCenter throw is rethrown through Fail, which adds the file and
        // the transition to the message.
        try {
            if (t.contains("ease")) s.ease = ParseEase(Text(t, where, "ease"), "\"ease\"");
            if (t.contains("center")) {
                Coordinate x, y;
                ParseCenter(Text(t, where, "center"), &x, &y);
                s.center_x = x;
                s.center_y = y;
            }
        } catch (const Failure& f) {
            Fail(where, f.what());
        }
        if (t.contains("reverse")) {
            if (!t.at("reverse").is_boolean()) Fail(where, "\"reverse\" must be true or false");
            s.reverse = t.at("reverse").get<bool>();
        }
        if (t.contains("quality")) {
            const std::string q = Text(t, where, "quality");
            if (q != "high" && q != "low") Fail(where, "\"quality\" must be \"high\" or \"low\"");
            // Assigned either way, so "high" also overrides a default of low quality.
            s.low_quality = q == "low";
        }
        return s;
    }

private:
    std::string file_, folder_;
};

}  // namespace

Edit ParseEdit(const std::string& text, const std::string& name, const std::string& folder,
               const TransitionSettings& defaults) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& e) {
        // nlohmann counts bytes from 1 and uses 0 when it has no position, while LineAndColumn
        // takes an offset from 0. Without the test for 0 the subtraction would wrap to a huge
        // offset.
        const auto [line, column] = LineAndColumn(text, e.byte == 0 ? 0 : e.byte - 1);
        // nlohmann's own words, after its prefix and its own position.
        std::string why = e.what();
        const size_t at = why.find(": ", why.find("parse error"));
        if (at != std::string::npos) why = why.substr(at + 2);
        throw UsageError(name + ":" + std::to_string(line) + ":" + std::to_string(column) +
                         ": not JSON: " + why);
    }
    const Reader r(name, folder);
    if (!root.is_object()) r.Fail("the file", "must be an object such as {\"clips\": [...]}");
    r.OnlyKeys(root, "the file", {"clips", "transitions"});
    if (!root.contains("clips") || !root.at("clips").is_array()) {
        r.Fail("the file", "needs \"clips\", an array of clips");
    }
    const Json& clips = root.at("clips");
    // This must come before the transitions are sized: with no clips, size() - 1 would wrap
    // around.
    if (clips.size() < 2) {
        r.Fail("\"clips\"",
               "has " + std::to_string(clips.size()) + " clips; a join takes two or more");
    }
    Edit edit;
    for (size_t k = 0; k < clips.size(); ++k) edit.clips.push_back(r.Clip(clips[k], k));
    // Filled with defaults first, so that an edit without "transitions" still has one for each
    // gap.
    edit.transitions.assign(clips.size() - 1, defaults);
    if (root.contains("transitions")) {
        const Json& t = root.at("transitions");
        if (!t.is_array()) r.Fail("\"transitions\"", "must be an array");
        // The count must match exactly: three clips take two transitions, and an empty array is an
        // error too.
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
    // Binary mode keeps the bytes as they are in the file, so the parser's byte positions hold for
    // it.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The buffer iterators bypass the stream's own state, so this mainly catches a file that could
    // not be opened.
    if (!in.good() && !in.eof()) throw Failure("cannot read " + path);
    // For a bare name such as edit.json the folder is empty, and clip names are then used as
    // written.
    return ParseEdit(text, path, std::filesystem::path(path).parent_path().string(), defaults);
}

}  // namespace dravelin::tool
