#pragma once

#include "host/HostInterface.h"

namespace dravelin {

// Writes the about text into out_data->return_msg with the host's sprintf,
// followed by at most 255 characters of what return_msg held before; the
// whole is cut at 255 characters.
PF_Err WriteAboutText(const PF_InData* in_data, PF_OutData* out_data);

}  // namespace dravelin
