// The effect's three parameters as a host sets them for a frame without keys.
// Outside the host library, which knows parameters only by their index: this
// is where the stand-in host meets the effect's parameter list.
#pragma once

#include "host/Fixed.h"
#include "minihost/ParamStore.h"
#include "params/ParamIndex.h"

namespace minihost {

// completion runs 0..1; the centre is in layer pixels at the render's
// resolution.
inline void SetEffectParams(ParamStore& params, double completion, double center_x, double center_y,
                            bool reverse) {
    params.SetValue(dravelin::kParamCompletion, {dravelin::ToFixed(completion), 0});
    params.SetValue(dravelin::kParamCenter,
                    {dravelin::ToFixed(center_x), dravelin::ToFixed(center_y)});
    params.SetValue(dravelin::kParamReverse, {reverse ? 1 : 0, 0});
}

}  // namespace minihost
