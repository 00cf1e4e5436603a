/*
 * Loads the effect library into the host and makes instances of the effect, turning a failed load
 * or an error code from set-up into a Failure. The PF_OutData that NewInstance fills is what a
 * caller hands to FrameThreads to learn how many frames may be rendered at once.
 */
#include "tool/session/Effect.h"

#include <stdexcept>

#include "tool/base/Failure.h"
#include "tool/base/InstallPaths.h"

namespace dravelin::tool {

std::string DefaultLibraryPath() { return CompanionPath("Dravelin.so"); }

std::string EffectError(PF_Err err, const std::string& during) {
    return "the effect returned error " + std::to_string(err) + " (" + minihost::ErrorName(err) +
           ") " + during;
}

Effect::Effect(const Options& options)
    : Effect(options.lib.empty() ? DefaultLibraryPath() : options.lib, options.threads) {}

Effect::Effect(const std::string& library_path, int threads)
    : threads_(static_cast<unsigned>(threads)) {
    try {
        host_ = std::make_unique<minihost::Host>(library_path, threads);
    } catch (const std::runtime_error& e) {
        throw Failure(e.what());
    }
}

minihost::Instance Effect::NewInstance(PF_OutData* out_data) {
    minihost::Instance instance;
    // Takes the set-up's answer when the caller wants none, so that Setup gets a place to write
    // either way.
    PF_OutData local{};
    PF_OutData* out = out_data != nullptr ? out_data : &local;
    if (PF_Err err = host_->Setup(instance, out)) {
        throw Failure(EffectError(err, "during set-up"));
    }
    return instance;
}

unsigned Effect::FrameThreads(const PF_OutData& setup) const {
    return (setup.out_flags2 & PF_OutFlag2_SUPPORTS_THREADED_RENDERING) != 0 ? threads_ : 1;
}

}  // namespace dravelin::tool
