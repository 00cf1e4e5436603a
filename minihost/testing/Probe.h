// What tests attach to the stand-in host: faults for an instance's calls to
// meet, and counts of what one call did. A production host attaches neither;
// its callbacks then pass one null check and nothing else of this.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <type_traits>

#include "host/HostInterface.h"

namespace minihost::testing {

// Ways for tests to make the host misbehave.
struct FaultPlan {
    int refuse_add_param = 0;  // refuse the Nth add_param (1-based); 0: none
    PF_Err refuse_error = PF_Err_BAD_CALLBACK_PARAM;
    bool no_basic_suite = false;
    std::set<std::string> missing_suites;  // by name
    bool world_format_override = false;    // World suite reports world_format
    PF_PixelFormat world_format = PF_PixelFormat_badf;
    PF_Err copy_error = 0;
    PF_Err fill_error = 0;
    PF_Err sample_error = 0;
    PF_Err iterate_error = 0;            // returned by iterate before any pixel
    PF_Err checkout_error = 0;           // returned by checkout_param, definition untouched
    std::set<std::string> empty_suites;  // acquire answers 0 but hands out no suite
    // add_param throws instead of answering: exercises the effect's guard.
    enum class Throw { None, BadAlloc, ErrorCode, Other };
    Throw add_param_throws = Throw::None;
    PF_Err thrown_code = 0;
};

// What one call did.
struct CallStats {
    std::map<std::string, int> acquired;  // successful acquires by suite name
    std::map<std::string, int> released;
    int checkouts = 0;
    int checkins = 0;
    int add_params = 0;
    int copies = 0;
    int fills = 0;
    int iterates = 0;
    std::atomic<int64_t> samples{0};
    std::atomic<int32_t> progress{0};  // rows done in the last iterate
    int32_t progress_final = 0;
    int sprintfs = 0;
    // The area sampler's tables at the end of the call, an InputTables'
    // included (with the tiles other calls built in it).
    int64_t table_bytes = 0;

    int TotalAcquired() const;
    int TotalReleased() const;
};

// One call's faults and stats, either of them possibly absent.
class Probe {
public:
    Probe(const FaultPlan* faults, CallStats* stats);

    const FaultPlan& faults() const { return *faults_; }
    CallStats* stats() const { return stats_; }

    // Counts the call in `count` and answers with the fault injected for it:
    // `fault` is the FaultPlan member that holds it, or nullptr for a
    // callback without one. PF_Err_NONE lets the call go on.
    template <typename Counter, typename Fault>
    PF_Err Enter(Counter CallStats::*count, Fault fault) {
        if (stats_ != nullptr) {
            if constexpr (std::is_integral_v<Counter>) {
                ++(stats_->*count);
            } else {
                (stats_->*count).fetch_add(1, std::memory_order_relaxed);
            }
        }
        if constexpr (std::is_null_pointer_v<Fault>) {
            return PF_Err_NONE;
        } else {
            return faults_->*fault;
        }
    }
    // add_param's entry: counted, then refused or thrown through as planned.
    PF_Err EnterAddParam();

    // The basic suite's view: a suite the plan hides, or hands out empty.
    bool Missing(const char* suite) const { return faults_->missing_suites.count(suite) != 0; }
    bool Empty(const char* suite) const { return faults_->empty_suites.count(suite) != 0; }
    void Acquired(const char* suite);
    void Released(const char* suite);
    void Sprintf();

private:
    const FaultPlan* faults_;  // never null: an empty plan stands for none
    CallStats* stats_;
    int add_param_calls_ = 0;
};

}  // namespace minihost::testing
