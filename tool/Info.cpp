/*
 * Ends each RunInfo call by throwing a Failure, whatever options it gets.
 */
#include "tool/Commands.h"
#include "tool/Failure.h"

namespace dravelin::tool {

int RunInfo(const Options&) { throw Failure("Info is not built yet"); }

}  // namespace dravelin::tool
