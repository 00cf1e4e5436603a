// What --background names: none, checker, a colour (a name, #RGB, #RRGGBB or
// #RRGGBBAA) or an image file. The command line reads it, the preview's
// queries too, and the compositing lays pictures over it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tool/base/Names.h"

namespace dravelin::tool {

struct BackgroundName {
    enum class Kind { kNone, kChecker, kColor, kFile } kind = Kind::kNone;
    float color[4] = {0, 0, 0, 0};  // kColor: straight RGBA, 0..1
    std::string file;               // kFile: the image's path
    std::string text;               // as it was given
};
// The words that are neither a colour nor a file.
inline constexpr NameRow<BackgroundName::Kind> kBackgroundWords[] = {
    {"none", BackgroundName::Kind::kNone},
    {"checker", BackgroundName::Kind::kChecker},
};
// "none, checker or a colour", for the errors of what takes no file.
std::string BackgroundWords();
// The words, then one name for each named colour: what a menu offers.
std::vector<std::string> BackgroundChoices();
// A word, or a colour, in any case; nothing for any other text.
std::optional<BackgroundName> BackgroundWord(const std::string& text);
// A word, else the path of an image file (read, and found missing, when a
// job loads it).
BackgroundName ParseBackground(const std::string& text);
// Whether a picture over the background may keep clear or partly clear
// pixels: none, a colour with alpha, or a file (its alpha is known only once
// read).
bool MayLeaveClearPixels(const BackgroundName& background);

}  // namespace dravelin::tool
