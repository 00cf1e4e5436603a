// The frei0r entry points, the same in both plug-ins; kPlugin says which one
// this file is. Nothing here may throw into the host.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "entry/Identity.h"
#include "frei0r/Frei0r.h"
#include "frei0r/Plugin.h"
#include "frei0r/Settings.h"
#include "frei0r/Wiper.h"

#if defined(_WIN32)
#define F0R_EXPORT extern "C" __declspec(dllexport)
#else
// C linkage keeps the names unmangled so the host can look them up, and default visibility exports
// them even when the build hides symbols.
#define F0R_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using dravelin::frei0r::kPlugin;
using dravelin::frei0r::ParamList;

// Null only when the list could not be made (no memory); a later call tries
// again.
const ParamList* Params() {
    try {
        // A local static whose constructor throws stays uninitialised, which is what lets the next
        // call try again. Once made, the list is shared by all instances and is not changed.
        static const ParamList list(dravelin::kSettingRows, kPlugin.settings);
        return &list;
    } catch (...) {
        return nullptr;
    }
}

struct Instance {
    Instance(const ParamList& params, unsigned int width, unsigned int height)
        : settings(params.Defaults()), wiper(width, height), pixels(size_t{width} * height) {}
    dravelin::frei0r::Settings settings;
    dravelin::frei0r::Wiper wiper;
    size_t pixels;
};

Instance* From(f0r_instance_t instance) { return static_cast<Instance*>(instance); }

// Shared by both update calls. A missing instance, first input or output leaves the output frame
// untouched; a missing second input is allowed.
void Update(Instance* inst, const uint32_t* in1, const uint32_t* in2, uint32_t* out) {
    if (inst == nullptr || in1 == nullptr || out == nullptr) {
        return;
    }
    auto* dst = reinterpret_cast<uint8_t*>(out);
    const auto* wiped = reinterpret_cast<const uint8_t*>(in1);
    const uint8_t* under = nullptr;
    // A filter ignores in2 even if the host calls f0r_update2. In a mixer the inputs trade places
    // only when there is a second one, so wiped cannot become null.
    if (kPlugin.plugin_type == F0R_PLUGIN_TYPE_MIXER2) {
        under = reinterpret_cast<const uint8_t*>(in2);
        if (inst->settings.Flag(dravelin::kIdWipeSecond) && under != nullptr) {
            std::swap(wiped, under);
        }
    }
    try {
        inst->wiper.Wipe(inst->settings, wiped, under, dst);
    } catch (...) {
        // Nothing of the wiped frame: transparent, or the second input as it
        // would show through it.
        if (under != nullptr) {
            // The exception may have come after part of dst was written, so the whole frame is
            // replaced, at 4 bytes a pixel. memmove, because the host may pass the same buffer as
            // input and output.
            std::memmove(dst, under, inst->pixels * 4);
        } else {
            std::memset(dst, 0, inst->pixels * 4);
        }
    }
}

}  // namespace

// Nonzero tells the host that it worked. There is nothing to prepare, as the parameter list is
// made on first use.
F0R_EXPORT int f0r_init() { return 1; }

F0R_EXPORT void f0r_deinit() {}

F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) {
        return;
    }
    info->name = kPlugin.name;
    info->author = dravelin::frei0r::kAuthor;
    info->plugin_type = kPlugin.plugin_type;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = dravelin::identity::kMajorVersion;
    info->minor_version = dravelin::identity::kMinorVersion;
    // Counted from the table rather than through Params(), so the answer does not depend on the
    // list having been made.
    info->num_params = dravelin::frei0r::Frei0rParamCount(dravelin::kSettingRows, kPlugin.settings);
    info->explanation = kPlugin.explanation;
}

F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    // Without a list, info is left as the host passed it.
    if (const ParamList* params = Params()) {
        params->Describe(param_index, info);
    }
}

F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    try {
        const ParamList* params = Params();
        // Memory for the instance, its settings or its wiper may run out; the host then gets null,
        // which the other calls taking an instance accept and ignore.
        return params != nullptr ? new Instance(*params, width, height) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

F0R_EXPORT void f0r_destruct(f0r_instance_t instance) { delete From(instance); }

F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    const ParamList* params = Params();
    if (Instance* inst = From(instance); inst != nullptr && params != nullptr) {
        // frei0r passes numbers and booleans alike as a pointer to double, so one cast serves both
        // kinds, here and when reading back.
        params->Set(inst->settings, param_index, static_cast<const double*>(param));
    }
}

F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    const ParamList* params = Params();
    if (const Instance* inst = From(instance); inst != nullptr && params != nullptr) {
        // With no instance or no list nothing is written, and the host's variable keeps its old
        // value.
        params->Get(inst->settings, param_index, static_cast<double*>(param));
    }
}

F0R_EXPORT void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe,
                           uint32_t* outframe) {
    // A mixer called this way has no second input, so its frame is wiped over nothing.
    Update(From(instance), inframe, nullptr, outframe);
}

F0R_EXPORT void f0r_update2(f0r_instance_t instance, double /*time*/, const uint32_t* inframe1,
                            const uint32_t* inframe2, const uint32_t* /*inframe3*/,
                            uint32_t* outframe) {
    Update(From(instance), inframe1, inframe2, outframe);
}
