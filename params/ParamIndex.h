// Where the effect's parameters sit in the host's parameter list: all a host
// needs to set their values. Nothing else of the effect.
#pragma once

#include <cstdint>

#include "params/SettingRows.h"

namespace dravelin {

// Index 0 is the input layer; the others follow the rows the host lists.
enum ParamIndex : int32_t {
    kParamInput = 0,
    kParamCompletion = HostIndex(kSettingRows, kIdCompletion),
    kParamCenter = HostIndex(kSettingRows, kIdCenter),
    kParamReverse = HostIndex(kSettingRows, kIdReverse),
    kParamCount = HostParamCount(kSettingRows),
};

}  // namespace dravelin
