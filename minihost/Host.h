// The stand-in host: plays the host's side of the effect interface. It fills
// the command blocks, keeps the parameters with their keyframes, offers the
// callbacks and the named suites, and runs iterate on a pool of threads that
// lives as long as the Host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/HostInterface.h"
#include "minihost/EffectLibrary.h"
#include "minihost/ParamStore.h"
#include "minihost/ThreadPool.h"
#include "minihost/World.h"
#include "minihost/sampler/TableStore.h"

namespace minihost {

// What PF_InData carries for one call.
struct RenderSettings {
    int32_t quality = PF_Quality_HI;
    int32_t current_time = 0;
    int32_t time_step = 1;
    uint32_t time_scale = 24;
    PF_RationalScale downsample_x{1, 1};
    PF_RationalScale downsample_y{1, 1};
    PF_RationalScale pixel_aspect_ratio{1, 1};
};

namespace testing {
struct FaultPlan;
struct CallStats;
}  // namespace testing

// One effect applied to one layer: its parameters, and for tests the faults
// its calls meet (minihost/testing/Probe.h), which the caller keeps alive.
struct Instance {
    ParamStore params;
    const testing::FaultPlan* faults = nullptr;
};

class Host;
class Source;

// The area sampler's tables of one input world, for a caller that renders
// many frames from one input it keeps unchanged. Handed to each of those
// renders, it keeps the tiles one render built for the next ones, and
// renders running at the same time on different threads share them.
//
// The caller promises that the world stays where it is and that its pixels
// do not change from the making of this object until it is destroyed, and
// that the object outlives the renders given it and not the host. It serves
// only the world it was made for (the same record, as Source::Matches
// compares them) and only in renders of the host that made it; any other
// world a render samples, its input included, gets the command's own
// tables. For a world the sampler keeps no tables of (floating point, or
// unusable) it serves nothing.
//
// Its tiles come from the host's TableStore and count against the store's
// cap for as long as the object lives; the destructor gives them back. Past
// the cap the sampler sums boxes directly, exact as ever, and a tile once
// refused is not tried again while the object lives.
class InputTables {
public:
    InputTables(Host& host, const World& input);
    ~InputTables();
    InputTables(const InputTables&) = delete;
    InputTables& operator=(const InputTables&) = delete;

    int64_t bytes() const;  // the tiles built so far

private:
    friend class Host;
    const Host* host_;
    std::unique_ptr<const Source> source_;
};

class Host {
public:
    // threads: 0 for all hardware threads.
    explicit Host(const std::string& library_path, int threads = 0);
    explicit Host(PF_MainEntryFunc entry, int threads = 0);
    ~Host();

    PF_MainEntryFunc main_entry() const { return main_entry_; }
    const EffectLibrary* library() const { return library_.get(); }
    ThreadPool& pool() { return *pool_; }
    // The memory of the area sampler's tables, shared by all commands;
    // table_store().set_cap() bounds it.
    TableStore& table_store() { return table_store_; }
    int threads() const;

    // Sends one command with blocks filled from the arguments. For render,
    // params[0] is the input layer and the rest carry their values at the
    // settings' time. extra is passed through.
    // tables: see InputTables; null for tables of the command's own.
    // stats: for tests, what the call did (minihost/testing/Probe.h).
    PF_Err Call(PF_Cmd cmd, Instance& instance, const RenderSettings& settings,
                PF_OutData* out_data, World* input, World* output,
                testing::CallStats* stats = nullptr, void* extra = nullptr,
                const InputTables* tables = nullptr);

    // Global set-up, then parameter set-up (which replaces the instance's
    // parameters). Returns the first error.
    PF_Err Setup(Instance& instance, PF_OutData* out_data = nullptr,
                 testing::CallStats* stats = nullptr);
    PF_Err About(Instance& instance, PF_OutData* out_data, testing::CallStats* stats = nullptr);
    // Renders input into output; output's extent hint says what is written.
    PF_Err Render(Instance& instance, const RenderSettings& settings, World& input, World& output,
                  testing::CallStats* stats = nullptr, const InputTables* tables = nullptr);

private:
    std::unique_ptr<EffectLibrary> library_;
    PF_MainEntryFunc main_entry_ = nullptr;
    std::unique_ptr<ThreadPool> pool_;
    TableStore table_store_;
};

// Meaning of an error code, for messages ("bad callback parameter").
const char* ErrorName(PF_Err err);

}  // namespace minihost
