/*
 * Turns numbers and arbitrary bytes into text fit for a message. ForTerminal works in stages:
 * Escaped writes control characters and invalid bytes as visible escapes, then Shortened cuts the
 * middle out of long words and at last out of the whole line. Escaping comes first because it
 * lengthens the text, so the limits apply to what is printed. CharacterBytes and CharacterStart
 * keep these steps from splitting a UTF-8 character.
 */
#include "tool/base/Text.h"

#include <charconv>
#include <cstdio>

namespace dravelin::tool {

namespace {

// Longer words (a path without spaces) and lines are shortened to about this.
constexpr size_t kLongestWord = 160;
constexpr size_t kLongestLine = 1000;

// The bytes of the UTF-8 character that starts text[at], or 0 when none
// starts there.
size_t CharacterBytes(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // C0 and C1 could only begin overlong forms of ASCII, and nothing from F5 up is a lead byte,
    // so these count as invalid, as does a continuation byte 80..BF.
    const size_t n = lead < 0x80   ? 1
                     : lead < 0xC2 ? 0
                     : lead < 0xE0 ? 2
                     : lead < 0xF0 ? 3
                     : lead < 0xF5 ? 4
                                   : 0;
    if (n == 0 || at + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
    }
    return n;
}

std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const size_t n = CharacterBytes(text, at);
        // C1 controls are U+0080..U+009F, C2 80..C2 9F in UTF-8.
        const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (n == 1 && c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
        } else if (n > 1 && !c1) {
            out.append(text.substr(at, n));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
        // An invalid byte or a C1 control advances by one byte only. For C2 9B that writes \xc2,
        // then finds 9B alone on the next pass and writes \x9b.
        at += n == 0 || c1 ? 1 : n;
    }
    return out;
}

// Where a UTF-8 character starts at or before `at`.
size_t CharacterStart(std::string_view text, size_t at) {
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

// text with its middle left out when it is longer than `longest`.
std::string Shortened(std::string_view text, size_t longest) {
    if (text.size() <= longest) return std::string(text);
    const size_t head = CharacterStart(text, longest / 2);
    // The end kept is shorter than the start, which makes room for the note: at 160, a word of 200
    // bytes keeps 80 and 60 and says that 60 are left out.
    const size_t tail = CharacterStart(text, text.size() - longest / 2 + longest / 8);
    return std::string(text.substr(0, head)) + "[... " + std::to_string(tail - head) +
           " bytes ...]" + std::string(text.substr(tail));
}

}  // namespace

std::string FormatNumber(double v) {
    char text[400];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
    // 1e308 in fixed form has 309 digits, past the 24 allowed here, so it takes the second form,
    // 1e+308; 0.1 stays 0.1.
    if (ec == std::errc() && end - text <= 24) return std::string(text, end);
    const auto [short_end, short_ec] = std::to_chars(text, text + sizeof text, v);
    return short_ec == std::errc() ? std::string(text, short_end) : std::to_string(v);
}

std::string ForTerminal(std::string_view text) {
    const std::string escaped = Escaped(text);
    std::string words;
    words.reserve(escaped.size());
    for (size_t at = 0; at < escaped.size();) {
        const size_t space = escaped.find(' ', at);
        const size_t end = space == std::string::npos ? escaped.size() : space;
        words += Shortened(std::string_view(escaped).substr(at, end - at), kLongestWord);
        if (end < escaped.size()) words += ' ';
        at = end + 1;
    }
    return Shortened(words, kLongestLine);
}

}  // namespace dravelin::tool
