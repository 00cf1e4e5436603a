// Scoped acquisition of host suites through the basic suite.
#pragma once

#include "host/HostInterface.h"

namespace dravelin {

// Built over a null basic suite it throws PF_Err 516. Get() acquires a suite
// by name and version on first request and keeps it; a failed or empty
// acquire throws 516. Every held suite is released, by the same name and
// version, when the holder leaves scope, also during unwinding.
class SuiteHolder {
public:
    explicit SuiteHolder(SPBasicSuite* basic);
    ~SuiteHolder();
    SuiteHolder(const SuiteHolder&) = delete;
    SuiteHolder& operator=(const SuiteHolder&) = delete;

    const void* Get(const char* name, int32_t version);

    template <typename Suite>
    const Suite* Get(const char* name, int32_t version) {
        return static_cast<const Suite*>(Get(name, version));
    }

private:
    struct Held {
        const char* name;
        int32_t version;
        const void* suite;
    };
    static constexpr int kCapacity = 4;

    SPBasicSuite* basic_;
    Held held_[kCapacity] = {};
    int count_ = 0;
};

}  // namespace dravelin
