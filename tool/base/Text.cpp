/*
 * Formats doubles in fixed notation, without an exponent: 0.25 gives 0.25, and 1e21 gives 22
 * digits.
 */
#include "tool/base/Text.h"

#include <charconv>

namespace dravelin::tool {

std::string FormatNumber(double v) {
    char text[400];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
    return ec == std::errc() ? std::string(text, end) : std::to_string(v);
}

}  // namespace dravelin::tool
