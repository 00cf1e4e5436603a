/*
 * Turns the --copy word into its enum value by exact, case-sensitive match; any other text, even
 * an empty one, throws.
 */
#include "tool/cli/CopyMode.h"

#include "tool/base/Failure.h"

namespace dravelin::tool {

CopyMode ParseCopyMode(const std::string& text) {
    if (text == "auto") return CopyMode::kAuto;
    if (text == "never") return CopyMode::kNever;
    if (text == "always") return CopyMode::kAlways;
    throw UsageError("--copy: '" + text + "' is not auto, never or always");
}

}  // namespace dravelin::tool
