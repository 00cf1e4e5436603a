/*
 * Turns the text of a background option into a kind with its colour or path. ParseBackground asks
 * BackgroundWord first, which tries the fixed words, then the named colours, then hex digits, and
 * takes whatever is left as a file path. The same two tables also supply the names for error
 * messages and menus, so a row added there is both accepted and listed.
 */
#include "tool/base/BackgroundName.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "pixel/Scales.h"

namespace dravelin::tool {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
    // which a plain char may hold.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool ParseHexColor(const std::string& text, float color[4]) {
    if (text.size() < 2 || text[0] != '#') return false;
    const std::string hex = text.substr(1);
    // Every digit is checked before color is written, so a refusal leaves it as it was.
    for (char c : hex) {
        if (HexDigit(c) < 0) return false;
    }
    const bool short_form = hex.size() == 3;
    if (!short_form && hex.size() != 6 && hex.size() != 8) return false;
    const int digits = short_form ? 1 : 2;
    // Six digits give n = 3, so alpha falls to the opaque default in the loop; eight give n = 4
    // and set it.
    const size_t n = hex.size() / digits;
    for (size_t c = 0; c < 4; ++c) {
        if (c >= n) {
            color[c] = 1.0f;
            continue;
        }
        // A single digit over 15 equals the doubled digit over 255: the 8 of "#f80" gives 8 / 15,
        // as 0x88 / 255 does.
        int v = 0;
        for (int d = 0; d < digits; ++d) v = v * 16 + HexDigit(hex[c * digits + d]);
        color[c] =
            short_form ? v / 15.0f : pixel::ConvertSample(static_cast<float>(v), pixel::kFull8, 0);
    }
    return true;
}

struct Rgb {
    float r, g, b;
};
constexpr NameRow<Rgb> kColors[] = {{"black", {0, 0, 0}},         {"white", {1, 1, 1}},
                                    {"grey", {0.5f, 0.5f, 0.5f}}, {"gray", {0.5f, 0.5f, 0.5f}},
                                    {"red", {1, 0, 0}},           {"green", {0, 1, 0}},
                                    {"blue", {0, 0, 1}}};

}  // namespace

std::optional<BackgroundName> BackgroundWord(const std::string& text) {
    BackgroundName bg;
    bg.text = text;
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (const std::optional<BackgroundName::Kind> kind = FindNamed(kBackgroundWords, lower)) {
        bg.kind = *kind;
        return bg;
    }
    if (const std::optional<Rgb> c = FindNamed(kColors, lower)) {
        bg.kind = BackgroundName::Kind::kColor;
        bg.color[0] = c->r;
        bg.color[1] = c->g;
        bg.color[2] = c->b;
        bg.color[3] = 1.0f;
        return bg;
    }
    // The text goes in as given, since HexDigit folds case itself.
    if (ParseHexColor(text, bg.color)) {
        bg.kind = BackgroundName::Kind::kColor;
        return bg;
    }
    return std::nullopt;
}

std::string BackgroundWords() {
    std::vector<std::string> names = NamesOf(kBackgroundWords);
    names.push_back("a colour");
    return ListNames(names);
}

std::vector<std::string> BackgroundChoices() {
    std::vector<std::string> names = NamesOf(kBackgroundWords);
    // The loop variable must stay a reference: &row is the end of the range searched, so each row
    // is compared with the earlier ones only.
    for (const NameRow<Rgb>& row : kColors) {
        // A second name for a colour listed already ("gray") stays off the menu.
        const bool listed = std::any_of(kColors, &row, [&](const NameRow<Rgb>& earlier) {
            return earlier.value.r == row.value.r && earlier.value.g == row.value.g &&
                   earlier.value.b == row.value.b;
        });
        if (!listed) names.push_back(row.name);
    }
    return names;
}

// Text that merely resembles a colour, such as "#12345" with its five digits, ends up as a file
// path here, not as an error.
BackgroundName ParseBackground(const std::string& text) {
    if (std::optional<BackgroundName> word = BackgroundWord(text)) return *word;
    BackgroundName bg;
    bg.kind = BackgroundName::Kind::kFile;
    bg.file = text;
    bg.text = text;
    return bg;
}

bool MayLeaveClearPixels(const BackgroundName& background) {
    return background.kind == BackgroundName::Kind::kNone ||
           background.kind == BackgroundName::Kind::kFile ||
           (background.kind == BackgroundName::Kind::kColor && background.color[3] < 1.0f);
}

}  // namespace dravelin::tool
