/*
 * Turns requests for a join's preview into calls on an EditSession and its results into HTTP
 * answers. Parameters are checked first for unknown keys, repeats and NUL bytes, then read as
 * numbers or passed through join's own command line parser, so that the page and the command line
 * accept the same values. A bad value is thrown as a UsageError before the session is changed. The
 * class keeps only a reference to the session, which must outlive it and holds all the state.
 */
#include "tool/preview/EditRoutes.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "tool/base/Failure.h"
#include "tool/commands/JoinEdit.h"
#include "tool/preview/EditPage.h"
#include "tool/preview/PreviewFrames.h"

namespace dravelin::tool {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The largest downsample ratio the page asks for: a 4K frame in a 240-pixel
// strip.
constexpr int64_t kMaxDownsample = 16;
// Besides the effect's settings with kInEdit and kInPreview.
constexpr std::array<std::string_view, 4> kTransitionParameters = {"index", "duration", "ease",
                                                                   "quality"};
constexpr std::array<std::string_view, 2> kFrameParameters = {"frame", "downsample"};

// Replaces NUL bytes so that a rejected key or value can be quoted whole in an error message.
std::string Printable(std::string text) {
    std::replace(text.begin(), text.end(), '\0', '?');
    return text;
}

// Each parameter known, given once, without a NUL; those of the settings
// with all of `places` are known too.
template <size_t N>
void CheckParameters(const Pairs& params, const std::array<std::string_view, N>& known,
                     unsigned places = 0) {
    for (const auto& [key, value] : params) {
        // With `places` at 0 the settings table is not consulted, so /edit/frame takes only its
        // own two keys, while /edit/transition also takes the effect's settings.
        if (std::find(known.begin(), known.end(), key) == known.end() &&
            (places == 0 || SettingOfKey(kSettingRows, key, places) == nullptr)) {
            throw UsageError("unknown parameter '" + Printable(key) + "'");
        }
        // A plain reference, because a lambda cannot capture a structured binding before C++20.
        const std::string& name = key;
        if (std::count_if(params.begin(), params.end(),
                          [&](const auto& p) { return p.first == name; }) > 1) {
            throw UsageError("parameter '" + key + "' is given more than once");
        }
        if (value.find('\0') != std::string::npos) {
            throw UsageError(key + ": '" + Printable(value) + "' has a NUL byte");
        }
    }
}

// Null when the key is absent, which keeps a missing parameter apart from an empty one. The
// pointer leads into `params` and is good only as long as they are.
const std::string* Value(const Pairs& params, std::string_view key) {
    for (const auto& [k, v] : params) {
        if (k == key) return &v;
    }
    return nullptr;
}

int64_t WholeNumber(const Pairs& params, std::string_view key, int64_t least, int64_t most) {
    const std::string* text = Value(params, key);
    if (text == nullptr) throw UsageError(std::string(key) + " is missing");
    // Eighteen digits are at most 999999999999999999, which fits in 64 bits, so std::stoll below
    // cannot overflow. Signs, spaces and an empty text fail here; leading zeros pass, so "007" is
    // 7.
    const bool digits =
        !text->empty() && text->size() <= 18 &&
        std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
    const int64_t v = digits ? std::stoll(*text) : -1;
    if (!digits || v < least || v > most) {
        throw UsageError(std::string(key) + ": '" + *text + "' is not a whole number in " +
                         std::to_string(least) + ".." + std::to_string(most));
    }
    return v;
}

// The transition a query describes, read as join reads its command line.
TransitionSettings TransitionOf(const Pairs& params) {
    // The operands and the output only fill out a join command line for the parser; from its
    // result just the transition's options are taken.
    std::vector<std::string> args = {"join", "a", "b", "--output", "joined.mp4"};
    for (const auto& [key, value] : params) {
        // The index picks the transition, and the effect's settings are read by QuerySettings
        // below. What is left becomes options: duration=0.5 is passed as "--duration" and "0.5".
        if (key == "index" || SettingOfKey(kSettingRows, key, kTransitionPlaces) != nullptr) {
            continue;
        }
        args.insert(args.end(), {"--" + key, value});
    }
    const GivenSettings given = QuerySettings(params, kSettingRows, kTransitionPlaces);
    TransitionSettings settings = CommonTransition(ParseCommandLine(args).options);
    settings.settings = given;
    return settings;
}

PreviewResponse Json(std::string body) {
    PreviewResponse res;
    res.headers.emplace_back("Content-Type", "application/json");
    res.body = std::move(body);
    return res;
}

}  // namespace

std::string_view EditRoutes::Page() {
    // A view of the embedded array, not a copy. The explicit size means that no terminating NUL is
    // relied on.
    return {reinterpret_cast<const char*>(kEditPage), kEditPageSize};
}

bool EditRoutes::Serves(const std::string& path) {
    // Answer takes a path that is neither of the first two for /edit/frame, so callers ask here
    // first.
    return path == "/edit" || path == "/edit/transition" || path == "/edit/frame";
}

bool EditRoutes::Renders(const std::string& path) { return path == "/edit/frame"; }

PreviewResponse EditRoutes::Answer(const std::string& path, const Pairs& params) {
    if (path == "/edit") {
        if (!params.empty()) throw UsageError("/edit takes no parameters");
        return Json(session_.PlanJson());
    }
    if (path == "/edit/transition") {
        CheckParameters(params, kTransitionParameters, kTransitionPlaces);
        const size_t count = session_.transitions();
        // Checked before the index is read, since count - 1 is the top of its range and there is
        // none for a count of 0.
        if (count == 0) throw UsageError("the edit has no transition");
        const auto k =
            static_cast<size_t>(WholeNumber(params, "index", 0, static_cast<int64_t>(count) - 1));
        // The query is read in full before the session is called, so a bad value leaves the
        // transition as it was.
        session_.SetTransition(k, TransitionOf(params));
        return Json(session_.PlanJson());
    }
    CheckParameters(params, kFrameParameters);
    // A coarse bound only; Render checks the frame against the plan's real total.
    const int64_t frame = WholeNumber(params, "frame", 0, int64_t{1} << 48);
    const int32_t downsample =
        Value(params, "downsample") == nullptr
            ? 1
            : static_cast<int32_t>(WholeNumber(params, "downsample", 1, kMaxDownsample));
    const PreviewFrame f = session_.Render(frame, downsample);
    PreviewResponse res;
    char ms[32];
    // Seconds to milliseconds with three decimals: 0.0125 s becomes "12.500".
    std::snprintf(ms, sizeof ms, "%.3f", f.render_time.count() * 1000.0);
    res.headers = {{"Content-Type", "image/png"},
                   {"X-Render-Time-Ms", ms},
                   {"X-Frame-Size", std::to_string(f.width) + "x" + std::to_string(f.height)}};
    res.body = f.png;
    return res;
}

}  // namespace dravelin::tool
