/*
 * Ends each call with a runtime Failure, reading no option.
 */
#include "tool/Commands.h"
#include "tool/Failure.h"

namespace dravelin::tool {

int RunSheet(const Options&) { throw Failure("Sheet is not built yet"); }

}  // namespace dravelin::tool
