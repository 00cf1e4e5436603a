// Scoped acquisition of host suites through the basic suite.
#pragma once

#include "host/HostInterface.h"

namespace dravelin {

// Built over a null basic suite it throws PF_Err 516. Find() acquires a suite
// by name and version on first request and keeps it; it answers null, and
// throws nothing, when the host refuses the suite or hands out none (a
// pointer handed out with an error is given back at once). Get() is Find()
// for a suite the caller cannot do without: null throws 516. Every held suite
// is released, by the same name and version, in reverse order when the
// holder leaves scope, also during unwinding.
class SuiteHolder {
public:
    explicit SuiteHolder(SPBasicSuite* basic);
    ~SuiteHolder();
    SuiteHolder(const SuiteHolder&) = delete;
    SuiteHolder& operator=(const SuiteHolder&) = delete;

    const void* Find(const char* name, int32_t version) noexcept;
    const void* Get(const char* name, int32_t version);

    template <typename Suite>
    const Suite* Find(const char* name, int32_t version) noexcept {
        return static_cast<const Suite*>(Find(name, version));
    }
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
