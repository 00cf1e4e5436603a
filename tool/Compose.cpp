/*
 * Turns background text into a Background and lays pictures over it in float RGBA with straight
 * alpha. LoadBackground tries BackgroundWord first and looks for a file only when the text is no
 * such word, bringing the image to the target size. Composite converts the picture to float and
 * hands it row by row to CompositeRow, which relies on a background image of the picture's size,
 * so Composite scales one that differs. Resize leaves straight alpha only for the filtering
 * itself: it premultiplies, scales and divides back.
 */
#include "tool/Compose.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "pixel/Over.h"
#include "tool/Failure.h"
#include "tool/ImageCodec.h"
#include "tool/ImageFiles.h"

namespace dravelin::tool {

namespace {

Picture Premultiplied(const Picture& picture) {
    Picture p = Convert(picture, Samples::kFloat);
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) p.rgba[i + c] *= p.rgba[i + 3];
    }
    return p;
}

void Unpremultiply(Picture& p) {
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        // Dividing by zero alpha would give infinities or NaN, so a pixel whose alpha is zero or
        // below gets black. Its alpha stays as it is.
        const float a = p.rgba[i + 3];
        for (int c = 0; c < 3; ++c) p.rgba[i + c] = a > 0.0f ? p.rgba[i + c] / a : 0.0f;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // tolower takes only values an unsigned char can hold, so a negative char must be cast first.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool ParseHexColor(const std::string& text, float color[4]) {
    if (text.size() < 2 || text[0] != '#') return false;
    const std::string hex = text.substr(1);
    // Digits and length are both checked before color is written, so a false result leaves it
    // untouched and HexDigit's -1 never enters the sum below.
    for (char c : hex) {
        if (HexDigit(c) < 0) return false;
    }
    const bool short_form = hex.size() == 3;
    if (!short_form && hex.size() != 6 && hex.size() != 8) return false;
    const int digits = short_form ? 1 : 2;
    const size_t n = hex.size() / digits;
    // #f80 gives 15/15, 8/15 and 0/15; #FF800080 gives 1, 128/255, 0 and 128/255. With three or
    // six digits n is 3, so the missing alpha becomes 1.
    for (size_t c = 0; c < 4; ++c) {
        if (c >= n) {
            color[c] = 1.0f;
            continue;
        }
        int v = 0;
        for (int d = 0; d < digits; ++d) v = v * 16 + HexDigit(hex[c * digits + d]);
        color[c] = short_form ? v / 15.0f : v / 255.0f;
    }
    return true;
}

struct NamedColor {
    const char* name;
    float r, g, b;
};
// Names must be in lower case here, because BackgroundWord lowers the text before it compares.
// Alpha is not listed; it is set to 1 there.
constexpr NamedColor kColors[] = {
    {"black", 0, 0, 0}, {"white", 1, 1, 1}, {"grey", 0.5f, 0.5f, 0.5f}, {"gray", 0.5f, 0.5f, 0.5f},
    {"red", 1, 0, 0},   {"green", 0, 1, 0}, {"blue", 0, 0, 1}};

}  // namespace

Picture Resize(const Picture& picture, int32_t width, int32_t height) {
    const Picture src = Premultiplied(picture);
    Picture result(width, height, Samples::kFloat);
    std::string error;
    if (!Codec().resize(src.rgba.data(), src.width, src.height, result.rgba.data(), width, height,
                        &error)) {
        throw Failure("cannot scale the picture: " + error);
    }
    Unpremultiply(result);
    return result;
}

std::optional<Background> BackgroundWord(const std::string& text) {
    Background bg;
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An optional holding kNone means the word "none" was given; an empty optional means no word
    // matched, and LoadBackground then tries the text as a path. A file called red is therefore
    // reached only as ./red or the like.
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
    // "checker" and "#ff0000" give false; "none", "#ff000080" (alpha 128/255) and "photo.png" give
    // true.
    return !word || word->kind == Background::Kind::kNone ||
           (word->kind == Background::Kind::kColor && word->color[3] < 1.0f);
}

Background LoadBackground(const std::string& text, int32_t width, int32_t height,
                          uint64_t memory_limit) {
    if (std::optional<Background> word = BackgroundWord(text)) {
        return *word;
    }
    Background bg;
    std::error_code ec;
    if (std::filesystem::is_regular_file(text, ec)) {
        bg.kind = Background::Kind::kFile;
        const Picture file = ReadImage(text, memory_limit);
        // An image that already fits is only converted, which spares its pixels the filter.
        bg.picture = file.width == width && file.height == height ? Convert(file, Samples::kFloat)
                                                                  : Resize(file, width, height);
        return bg;
    }
    throw UsageError("--background " + text +
                     ": not none, checker, a colour (#RRGGBB, black, ...) or an existing file");
}

void CompositeRow(float* rgba, int32_t y, int32_t width, int32_t height,
                  const Background& background) {
    // Squares are a 24th of the shorter side: 45 pixels for 1920 x 1080. The floor of 4 keeps
    // small pictures from getting tiny squares or a cell of 0, which would divide by zero below.
    const int32_t cell = std::max(4, std::min(width, height) / 24);
    const float* image =
        background.kind == Background::Kind::kFile ? background.picture.pixel(0, y) : nullptr;
    for (int32_t x = 0; x < width; ++x, rgba += 4) {
        float bg[4] = {0, 0, 0, 0};
        // kNone has no case of its own and image is null for it, so callers must deal with it
        // beforehand, as Composite does.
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
            default:
                std::copy(image + 4 * x, image + 4 * x + 4, bg);
                break;
        }
        pixel::OverFloat(rgba, bg, rgba);
    }
}

Picture Composite(const Picture& picture, const Background& background) {
    if (background.kind == Background::Kind::kNone) {
        return picture;
    }
    Picture out = Convert(picture, Samples::kFloat);
    const Picture& file = background.picture;
    // The nested call goes one level deep, since the scaled copy has the picture's size and fails
    // this test.
    if (background.kind == Background::Kind::kFile &&
        (file.width != out.width || file.height != out.height)) {
        Background scaled = background;
        scaled.picture = Resize(file, out.width, out.height);
        return Composite(out, scaled);
    }
    for (int32_t y = 0; y < out.height; ++y) {
        CompositeRow(out.pixel(0, y), y, out.width, out.height, background);
    }
    return out;
}

}  // namespace dravelin::tool
