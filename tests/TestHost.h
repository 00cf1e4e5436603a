// Shared pieces of the tests: the effect library loaded once through the
// stand-in host, as the real host loads it.
#pragma once

#include <string>

#include "minihost/Host.h"

namespace dravelin::test {

// The effect library under test; DRAVELIN_EFFECT in the environment wins.
std::string EffectPath();

// One host for the whole test program, on all hardware threads.
minihost::Host& SharedHost();

// An instance whose parameters were set up by the effect itself.
minihost::Instance SetUpInstance();

// Sets the three parameters to constant values.
void SetParams(minihost::Instance& inst, double completion, double cx, double cy,
               bool reverse);

}  // namespace dravelin::test
