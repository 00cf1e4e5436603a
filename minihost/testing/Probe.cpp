/*
 * Records what a call did and injects planned faults; without stats the counting is skipped, and
 * without a plan a shared empty one is used.
 */
#include "minihost/testing/Probe.h"

#include <new>
#include <stdexcept>

namespace minihost::testing {

namespace {
const FaultPlan kNoFaults;
}

int CallStats::TotalAcquired() const {
    int n = 0;
    for (const auto& [name, count] : acquired) n += count;
    return n;
}

int CallStats::TotalReleased() const {
    int n = 0;
    for (const auto& [name, count] : released) n += count;
    return n;
}

// Both pointers are stored, not copied, so the plan and the stats must outlive the probe.
Probe::Probe(const FaultPlan* faults, CallStats* stats)
    : faults_(faults != nullptr ? faults : &kNoFaults), stats_(stats) {}

PF_Err Probe::EnterAddParam() {
    ++add_param_calls_;
    // Counted before the switch, so a call that throws still shows in the stats.
    Enter(&CallStats::add_params, nullptr);
    switch (faults_->add_param_throws) {
        case FaultPlan::Throw::None:
            break;
        case FaultPlan::Throw::BadAlloc:
            throw std::bad_alloc();
        case FaultPlan::Throw::ErrorCode:
            throw PF_Err{faults_->thrown_code};
        case FaultPlan::Throw::Other:
            throw std::runtime_error("host fault");
    }
    // The counter is already at least 1 here, so a plan of 0 refuses nothing, while 2 refuses just
    // the second call on this probe.
    return faults_->refuse_add_param == add_param_calls_ ? faults_->refuse_error : PF_Err_NONE;
}

void Probe::Acquired(const char* suite) {
    if (stats_ != nullptr) {
        ++stats_->acquired[suite];
    }
}

void Probe::Released(const char* suite) {
    if (stats_ != nullptr) {
        ++stats_->released[suite];
    }
}

void Probe::Sprintf() {
    if (stats_ != nullptr) {
        ++stats_->sprintfs;
    }
}

}  // namespace minihost::testing
