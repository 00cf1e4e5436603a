// The edit file of `dravelin join --edit`: the clips in order, each with an
// optional trim or a still's length, and the transitions between them, as
// JSON:
//
//   {"clips": [{"file": "a.mp4", "in": 2, "out": 8.5},
//              {"file": "title.png", "length": 4},
//              {"file": "b.mp4"}],
//    "transitions": [{"duration": 1.5, "ease": "ease-in-out"},
//                    {"duration": 0, "reverse": true, "center": "30%,50%",
//                     "quality": "low"}]}
//
// Files are named relative to the edit file's folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tool/commands/JoinPlan.h"

namespace dravelin::tool {

// One clip as the file gives it, before it is probed.
struct EditEntry {
    std::string path;  // as the tool opens it
    std::optional<double> in, out;
    std::optional<double> length;  // a still's
    std::string name;              // "clip 2 (b.mp4)"
};

// The most clips a join takes, from an edit file or the command line; more
// are refused before any is read.
constexpr size_t kMostClips = 10000;
// Fails with one line, naming `where`, when n clips are too many.
void CheckClipCount(size_t n, const std::string& where);

struct Edit {
    std::vector<EditEntry> clips;
    std::vector<TransitionSettings> transitions;  // one between each pair
};

// Reads the edit file at path; transitions take `defaults` (the command
// line's) where the file says nothing. Fails with one line naming the file:
// with the line and column where it is not JSON, else with the item and the
// key that is unknown, of the wrong type or out of range.
Edit ReadEdit(const std::string& path, const TransitionSettings& defaults);
// The same over the file's text; `folder` is where relative names start.
// The transitions' keys of the effect's settings are the rows' with kInEdit.
Edit ParseEdit(const std::string& text, const std::string& name, const std::string& folder,
               const TransitionSettings& defaults, SettingRows settings = kSettingRows);

}  // namespace dravelin::tool
