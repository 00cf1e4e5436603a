// dravelin preview; returns the exit code or throws a Failure.
#pragma once

#include "tool/cli/Options.h"

namespace dravelin::tool {

int RunPreview(const Options& options);

}  // namespace dravelin::tool
