#pragma once

#include "host/HostInterface.h"

namespace dravelin {

// Sets my_version and ORs the capability flags into what the host put there.
PF_Err GlobalSetup(PF_OutData* out_data);

}  // namespace dravelin
