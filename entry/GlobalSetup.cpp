/*
 * Answers the host's global set-up from the identity constants, so version and flags have one
 * source.
 */
#include "entry/GlobalSetup.h"

#include "entry/Identity.h"

namespace dravelin {

PF_Err GlobalSetup(PF_OutData* out_data) {
    out_data->my_version = identity::kVersion;
    out_data->out_flags |= identity::kOutFlags;
    out_data->out_flags2 |= identity::kOutFlags2;
    return PF_Err_NONE;
}

}  // namespace dravelin
