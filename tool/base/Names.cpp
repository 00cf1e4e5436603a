/*
 * Joins names into one text, with `last` before the final name and `between` before other later
 * ones; no names give empty text.
 */
#include "tool/base/Names.h"

namespace dravelin::tool {

std::string ListNames(const std::vector<std::string>& names, const std::string& between,
                      const std::string& last) {
    std::string text;
    for (size_t k = 0; k < names.size(); ++k) {
        if (k > 0) text += k + 1 == names.size() ? last : between;
        text += names[k];
    }
    return text;
}

}  // namespace dravelin::tool
