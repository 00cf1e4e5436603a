// Numbers and text as the tool writes them in messages and plans.
#pragma once

#include <string>
#include <string_view>

namespace dravelin::tool {

// The shortest text that reads back as v, for messages: in plain digits
// unless that takes more than a few dozen of them (1e+308).
std::string FormatNumber(double v);

// text as it may reach a terminal: control characters (newlines, escape
// sequences) and bytes that are not UTF-8 written out as \n or \x1b, and a
// word or a line too long to read (a vast path) shortened in its middle.
std::string ForTerminal(std::string_view text);

}  // namespace dravelin::tool
