// The command entry point: routing, and the one guard that turns every
// exception into a host error code so that none leaves the library.
#include "entry/MainEntry.h"

#include <new>

#include "entry/About.h"
#include "entry/GlobalSetup.h"
#include "host/HostInterface.h"
#include "params/Params.h"
#include "render/RenderContext.h"
#include "render/RenderDriver.h"

namespace {

// The input layer arrives as a parameter, so the array and its input entry are checked before
// either is dereferenced. The context lives for this one frame.
PF_Err Render(PF_InData* in_data, PF_ParamList params, PF_LayerDef* output) {
    if (params == nullptr || params[dravelin::kParamInput] == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    dravelin::RenderContext ctx(in_data, output, &params[dravelin::kParamInput]->u.ld);
    return dravelin::RenderFrame(ctx);
}

PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                PF_LayerDef* output) {
    switch (cmd) {
        case PF_Cmd_ABOUT:
            return dravelin::WriteAboutText(in_data, out_data);
        case PF_Cmd_GLOBAL_SETUP:
            return dravelin::GlobalSetup(out_data);
        case PF_Cmd_PARAMS_SETUP:
            return dravelin::ParamsSetup(in_data, out_data);
        case PF_Cmd_RENDER:
            return Render(in_data, params, output);
        // Commands the effect has no work for succeed, so the host carries on.
        default:
            return PF_Err_NONE;
    }
}

}  // namespace

extern "C" DRAVELIN_EXPORT PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                            PF_ParamList params, PF_LayerDef* output,
                                            void* /*extra*/) {
    // Running out of memory keeps its own code, and a PF_Err thrown from deeper code reaches the
    // host unchanged. Everything else becomes PF_Err_BAD_CALLBACK_PARAM, so code that wants a
    // particular error reported must throw it as a PF_Err.
    try {
        return Dispatch(cmd, in_data, out_data, params, output);
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (PF_Err err) {
        return err;
    } catch (...) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
}
