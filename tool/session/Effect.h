// The effect library loaded into the stand-in host, as the host loads it.
#pragma once

#include <memory>
#include <string>

#include "minihost/Host.h"
#include "tool/cli/Options.h"

namespace dravelin::tool {

// The effect library the tool loads unless told otherwise.
std::string DefaultLibraryPath();

// One line naming an effect's error code and its meaning.
std::string EffectError(PF_Err err, const std::string& during);

// The effect library loaded into the stand-in host, as the host loads it.
class Effect {
public:
    // The library beside the tool unless options name one; the host renders
    // on options.threads threads.
    explicit Effect(const Options& options);
    explicit Effect(const std::string& library_path, int threads = 0);
    minihost::Host& host() { return *host_; }
    // A fresh instance whose parameters the effect itself defined; what the
    // effect answered to its set-up goes into *out_data when given.
    minihost::Instance NewInstance(PF_OutData* out_data = nullptr);
    // Threads for frames at once: options.threads, or one when the set-up's
    // answer says the effect renders only one frame at a time.
    unsigned FrameThreads(const PF_OutData& setup) const;

private:
    std::unique_ptr<minihost::Host> host_;
    unsigned threads_ = 0;
};

}  // namespace dravelin::tool
