/*
 * Fetches the effect's about message and splits it at carriage returns, keeping empty lines.
 */
#include "tool/session/About.h"

#include <cstring>

#include "tool/base/Failure.h"

namespace dravelin::tool {

std::vector<std::string> AboutLines(Effect& effect, minihost::Instance& instance) {
    PF_OutData about{};
    if (PF_Err err = effect.host().About(instance, &about)) {
        throw Failure(EffectError(err, "for the about text"));
    }
    const std::string text(about.return_msg, strnlen(about.return_msg, sizeof about.return_msg));
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t cr = text.find('\r', start);
        // With no CR left, cr is npos and the huge count makes substr take the rest; empty text
        // gives one empty line.
        lines.push_back(text.substr(start, cr - start));
        if (cr == std::string::npos) break;
        start = cr + 1;
    }
    return lines;
}

}  // namespace dravelin::tool
