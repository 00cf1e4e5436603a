/*
 * Keeps host suites in a small table, so that repeated lookups of a name and version share one
 * acquisition, which the destructor gives back.
 */
#include "host/SuiteHolder.h"

#include <cstring>

namespace dravelin {

SuiteHolder::SuiteHolder(SPBasicSuite* basic) : basic_(basic) {
    // With both callbacks checked here, Find() and the destructor call them untested.
    if (basic_ == nullptr || basic_->AcquireSuite == nullptr || basic_->ReleaseSuite == nullptr) {
        throw PF_Err{PF_Err_BAD_CALLBACK_PARAM};
    }
}

SuiteHolder::~SuiteHolder() {
    for (int i = count_ - 1; i >= 0; --i) {
        basic_->ReleaseSuite(held_[i].name, held_[i].version);
    }
}

const void* SuiteHolder::Find(const char* name, int32_t version) noexcept {
    for (int i = 0; i < count_; ++i) {
        if (held_[i].version == version && std::strcmp(held_[i].name, name) == 0) {
            return held_[i].suite;
        }
    }
    // With four suites held, a fifth gets null without the host being asked; held ones are still
    // found above.
    if (count_ == kCapacity) {
        return nullptr;
    }
    const void* suite = nullptr;
    const SPErr err = basic_->AcquireSuite(name, version, &suite);
    if (err != 0 || suite == nullptr) {
        if (suite != nullptr) {
            basic_->ReleaseSuite(name, version);
        }
        return nullptr;
    }
    // Only the name's pointer is kept, so the string must outlive the holder. Refusals are not
    // recorded: the next request asks the host again.
    held_[count_++] = Held{name, version, suite};
    return suite;
}

const void* SuiteHolder::Get(const char* name, int32_t version) {
    const void* suite = Find(name, version);
    if (suite == nullptr) {
        throw PF_Err{PF_Err_BAD_CALLBACK_PARAM};
    }
    return suite;
}

}  // namespace dravelin
