// Where the effect's parameters sit in the host's parameter list, and their
// ids: all a host needs to set their values. Nothing else of the effect.
#pragma once

#include <cstdint>

namespace dravelin {

// Parameter indices; index 0 is the input layer. The ids are stored in saved
// projects and never change.
enum ParamIndex : int32_t {
    kParamInput = 0,
    kParamCompletion = 1,
    kParamCenter = 2,
    kParamReverse = 3,
    kParamCount = 4,
};

enum ParamId : int32_t {
    kIdCompletion = 1,
    kIdCenter = 2,
    kIdReverse = 3,
};

}  // namespace dravelin
