/*
 * Turns background text into a Background and lays float pictures over one. BackgroundWord tries
 * the fixed words, then the colour names, then hex; text that fits none of them counts as a
 * possible image file in MayLeaveClearPixels. OverBackground makes a float copy and hands it row
 * by row to OverBackgroundRow, which blends in place. A row depends on its own y and the full
 * picture size alone, so callers may process rows in any order and the checker still lines up.
 */
#include "tool/composite/Background.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "pixel/Over.h"
#include "pixel/Scales.h"

namespace dravelin::tool {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // tolower is undefined for negative values, which a plain char may hold, hence the cast.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Writes color only after the whole text has passed, so a rejected text leaves it untouched.
bool ParseHexColor(const std::string& text, float color[4]) {
    if (text.size() < 2 || text[0] != '#') return false;
    const std::string hex = text.substr(1);
    for (char c : hex) {
        if (HexDigit(c) < 0) return false;
    }
    const bool short_form = hex.size() == 3;
    if (!short_form && hex.size() != 6 && hex.size() != 8) return false;
    const int digits = short_form ? 1 : 2;
    // Channels given: 3 for #RGB and #RRGGBB, 4 for #RRGGBBAA. A missing alpha becomes 1, opaque.
    const size_t n = hex.size() / digits;
    for (size_t c = 0; c < 4; ++c) {
        if (c >= n) {
            color[c] = 1.0f;
            continue;
        }
        int v = 0;
        for (int d = 0; d < digits; ++d) v = v * 16 + HexDigit(hex[c * digits + d]);
        // One digit spans 0..15, so 8 becomes 8 / 15 = 0.533. Two digits make one 8-bit sample: 80
        // is 8 * 16 + 0 = 128.
        color[c] =
            short_form ? v / 15.0f : pixel::ConvertSample(static_cast<float>(v), pixel::kFull8, 0);
    }
    return true;
}

struct NamedColor {
    const char* name;
    float r, g, b;
};
constexpr NamedColor kColors[] = {
    {"black", 0, 0, 0}, {"white", 1, 1, 1}, {"grey", 0.5f, 0.5f, 0.5f}, {"gray", 0.5f, 0.5f, 0.5f},
    {"red", 1, 0, 0},   {"green", 0, 1, 0}, {"blue", 0, 0, 1}};

}  // namespace

std::optional<Background> BackgroundWord(const std::string& text) {
    Background bg;
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "none") {
        return bg;
    }
    if (lower == "checker") {
        bg.kind = Background::Kind::kChecker;
        return bg;
    }
    for (const NamedColor& c : kColors) {
        if (lower == c.name) {
            bg.kind = Background::Kind::kColor;
            bg.color[0] = c.r;
            bg.color[1] = c.g;
            bg.color[2] = c.b;
            bg.color[3] = 1.0f;
            return bg;
        }
    }
    if (ParseHexColor(text, bg.color)) {
        bg.kind = Background::Kind::kColor;
        return bg;
    }
    return std::nullopt;
}

bool MayLeaveClearPixels(const std::string& text) {
    const std::optional<Background> word = BackgroundWord(text);
    return !word || word->kind == Background::Kind::kNone ||
           (word->kind == Background::Kind::kColor && word->color[3] < 1.0f);
}

void OverBackgroundRow(float* rgba, int32_t y, int32_t width, int32_t height,
                       const Background& background) {
    // Squares scale with the shorter side: 1920x1080 gives 1080 / 24 = 45 pixels. The minimum of 4
    // also keeps the divisions below from dividing by zero.
    const int32_t cell = std::max(4, std::min(width, height) / 24);
    const float* image =
        background.kind == Background::Kind::kFile ? background.picture.pixel(0, y) : nullptr;
    for (int32_t x = 0; x < width; ++x, rgba += 4) {
        float bg[4] = {0, 0, 0, 0};
        switch (background.kind) {
            case Background::Kind::kChecker: {
                const float v = ((x / cell + y / cell) % 2 == 0) ? 0.8f : 0.55f;
                bg[0] = bg[1] = bg[2] = v;
                bg[3] = 1.0f;
                break;
            }
            case Background::Kind::kColor:
                std::copy(background.color, background.color + 4, bg);
                break;
            // Reads the image row, which is null unless the kind is kFile; callers must therefore
            // return early for kNone.
            default:
                std::copy(image + 4 * x, image + 4 * x + 4, bg);
                break;
        }
        pixel::OverFloat(rgba, bg, rgba);
    }
}

Picture OverBackground(const Picture& picture, const Background& background) {
    if (background.kind == Background::Kind::kNone) {
        return picture;
    }
    Picture out = Convert(picture, FileDepth::kFloat);
    for (int32_t y = 0; y < out.height; ++y) {
        OverBackgroundRow(out.pixel(0, y), y, out.width, out.height, background);
    }
    return out;
}

}  // namespace dravelin::tool
