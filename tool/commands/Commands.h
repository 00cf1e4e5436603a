// The render, sequence, sheet, info and join commands; each returns the exit
// code or throws a Failure.
#pragma once

#include "tool/cli/Options.h"

namespace dravelin::tool {

int RunRender(const Options& options);
int RunSequence(const Options& options);
int RunSheet(const Options& options);
int RunInfo(const Options& options);
int RunJoin(const Options& options);

}  // namespace dravelin::tool
