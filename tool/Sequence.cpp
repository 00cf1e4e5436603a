/*
 * Ends the sequence command with a Failure, whatever its options.
 */
#include "tool/Commands.h"
#include "tool/Failure.h"

namespace dravelin::tool {

int RunSequence(const Options&) { throw Failure("Sequence is not built yet"); }

}  // namespace dravelin::tool
