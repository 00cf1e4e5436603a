// The effect library under test: DRAVELIN_EFFECT in the environment wins over
// the one the build made, which each target that includes this names in
// DRAVELIN_EFFECT_PATH.
#pragma once

#include <cstdlib>
#include <string>

namespace dravelin::test {

inline std::string EffectPath() {
    if (const char* env = std::getenv("DRAVELIN_EFFECT"); env != nullptr && *env != '\0') {
        return env;
    }
    return DRAVELIN_EFFECT_PATH;
}

}  // namespace dravelin::test
