// The registration function: the host learns the effect's identity from one
// call of its callback, whose result is returned unchanged.
#include "entry/Identity.h"
#include "host/HostInterface.h"

extern "C" DRAVELIN_EXPORT PF_Err PluginDataEntryFunction2(void* plugin_data,
                                                           PF_PluginDataCB callback,
                                                           void* /*basic_suite*/,
                                                           const char* /*host_name*/,
                                                           const char* /*host_version*/) {
    namespace id = dravelin::identity;
    return callback(plugin_data, id::kName, id::kMatchName, id::kCategory, id::kEntryPoint,
                    id::kKindEffect, id::kApiMajor, id::kApiMinor, id::kRegistrationReservedInfo,
                    id::kSupportUrl);
}
